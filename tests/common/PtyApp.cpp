/*
 * Wraps a non-blocking descriptor on a terminal device. open and close own the descriptor. setLine
 * and currentBaud hand it to the termios2 helpers, while hangUp uses plain termios. writeAll, read
 * and readFor retry their non-blocking calls, turning the Qt event loop and polling for 2 ms
 * between tries until a deadline passes.
 */
#include "PtyApp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Both return the ioctl result or -1, so 0 means success.
int ptyAppSetLine(int fd, int baud, int dataBits, char parity, int stopBits);
int ptyAppBaud(int fd);

namespace {

void turnEvents()
{
    // Events are processed for at most 5 ms, and only when an application object exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

bool PtyApp::open(const QString &path, bool configure)
{
    // Closing first keeps a reopen from holding on to the earlier descriptor.
    close();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    // If configuring fails the descriptor is closed again, so isOpen reports false.
    if (configure && !setLine(9600)) {
        close();
        return false;
    }
    return true;
}

void PtyApp::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting to -1 lets close run twice, including from the destructor after an explicit close.
    m_fd = -1;
}

bool PtyApp::setLine(int baud, int dataBits, char parity, int stopBits)
{
    return m_fd >= 0 && ptyAppSetLine(m_fd, baud, dataBits, parity, stopBits) == 0;
}

bool PtyApp::hangUp()
{
    // tcgetattr fills in the current settings, so only the output speed changes.
    struct termios t {};
    if (m_fd < 0 || tcgetattr(m_fd, &t) != 0)
        return false;
    // B0 as the output speed is the termios request to hang up.
    cfsetospeed(&t, B0);
    return tcsetattr(m_fd, TCSANOW, &t) == 0;
}

int PtyApp::currentBaud() const
{
    return m_fd >= 0 ? ptyAppBaud(m_fd) : -1;
}

bool PtyApp::writeAll(const QByteArray &data, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    // Partial writes advance done; for example, 100 bytes may go out as 60 and then 40.
    while (done < data.size()) {
        const ssize_t n = ::write(m_fd, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // EAGAIN means the buffer is full and EINTR means an interrupted call, so both are
        // retried; any other error gives up at once.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The deadline is checked only after a call that made no progress, so a stream of steady
        // partial writes is never cut off.
        if (deadline.hasExpired())
            return false;
        turnEvents();
        struct pollfd pfd { m_fd, POLLOUT, 0 };
        // The poll result is ignored: the loop simply retries after at most 2 ms.
        poll(&pfd, 1, 2);
    }
    return true;
}

QByteArray PtyApp::read(qsizetype count, int timeoutMs)
{
    QByteArray out;
    if (m_fd < 0)
        return out;
    QDeadlineTimer deadline(timeoutMs);
    char buf[65536];
    while (out.size() < count) {
        // Asks for no more than is still missing; with count 10 and 7 bytes held, at most 3 are
        // read.
        const ssize_t n = ::read(m_fd, buf, size_t(qMin<qsizetype>(sizeof buf, count - out.size())));
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        // On an error or time-out the bytes so far are returned, so callers compare the size with
        // count.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (deadline.hasExpired())
            break;
        turnEvents();
        struct pollfd pfd { m_fd, POLLIN, 0 };
        poll(&pfd, 1, 2);
    }
    return out;
}

QByteArray PtyApp::readFor(int waitMs)
{
    QByteArray out;
    if (m_fd < 0)
        return out;
    QDeadlineTimer deadline(waitMs);
    char buf[65536];
    for (;;) {
        // Unlike read, this drains everything until the deadline, even after data came, and treats
        // any error like "nothing yet".
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        if (deadline.hasExpired())
            break;
        turnEvents();
        struct pollfd pfd { m_fd, POLLIN, 0 };
        poll(&pfd, 1, 2);
    }
    return out;
}

int PtyApp::openFdCount()
{
    // Counts the entries under /proc/self/fd.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}
