/*
 * Provides single-instance messaging over an abstract-namespace Unix socket and turns SIGTERM and
 * SIGINT into a Qt signal. A second start calls NotifyRunning, which connects with plain socket
 * calls and writes "SHOW". The running instance's Listen server gathers bytes for each connection
 * until they contain "SHOW", then emits ShowRequested. TQuitSignals uses a self-pipe: the handler
 * only writes the signal number, and a QSocketNotifier on the read end emits QuitRequested from
 * the event loop. Both pipe ends live in one global shared by the handler and the object.
 */
#include "Unit_Single.h"

#include <QFile>
#include <QVariant>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kShow = QByteArrayLiteral("SHOW");
// Index 0 is the read end watched by the notifier and index 1 the write end used by the handler;
// -1 means closed.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it only calls write and touches errno. It restores errno so the
// interrupted code never sees it changed. The number is kept as one byte: SIGTERM is 15 and SIGINT
// is 2.
void onQuitSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    // With no pipe open the signal is dropped. On the non-blocking pipe, a full buffer makes write
    // fail instead of blocking the handler.
    if (g_signalPipe[1] >= 0) {
        ssize_t r = ::write(g_signalPipe[1], &b, 1);
        (void)r;
    }
    errno = saved;
}

} // namespace

TSingleInstance::TSingleInstance(QObject *parent)
    : QObject(parent)
{
}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::NotifyRunning(const QString &Name)
{
    // The address of an abstract-namespace socket is a NUL byte and the name, with no terminator;
    // QLocalServer's AbstractNamespaceOption uses the same form.
    const QByteArray name = QFile::encodeName(Name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The leading NUL plus the name must fit in sun_path, which is 108 bytes on Linux: a 107-byte
    // name fits, a 108-byte one is refused.
    if (name.size() + 1 > int(sizeof(addr.sun_path)))
        return false;
    memcpy(addr.sun_path + 1, name.constData(), size_t(name.size()));
    // The length stops at the name's last byte, because a trailing NUL would become part of the
    // abstract name. For "abc" it is 2 + 1 + 3 = 6.
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The result reflects only the connect; a failed send below does not change it.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0;
    if (ok) {
        const char *p = kShow.constData();
        size_t left = size_t(kShow.size());
        while (left > 0) {
            // MSG_NOSIGNAL makes a peer that already closed give EPIPE instead of raising SIGPIPE
            // in this process.
            const ssize_t w = ::send(fd, p, left, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            p += w;
            left -= size_t(w);
        }
    }
    ::close(fd);
    return ok;
}

bool TSingleInstance::Listen(const QString &Name)
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    // Fails when another process holds the name; an abstract name has no file that could be
    // removed and retried.
    if (!m_server->listen(Name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            // Each socket deletes itself once disconnected, including after disconnectFromServer
            // below.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // A few bytes are enough; anything else on the socket is not ours to read.
                QByteArray got = s->property("got").toByteArray() + s->read(16);
                s->setProperty("got", got);
                if (got.contains(kShow)) {
                    s->setProperty("got", QByteArray());
                    s->disconnectFromServer();
                    emit ShowRequested();
                } else if (got.size() > 64) {
                    s->abort();
                }
            });
        }
    });
    return true;
}

TQuitSignals::TQuitSignals(QObject *parent)
    : QObject(parent)
{
    // If the pipe cannot be made, no notifier or handler is installed and both signals keep their
    // default action. O_NONBLOCK keeps the handler from blocking and lets the read loop stop once
    // the pipe is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char b = 0;
        // Drains every queued byte, so several signals arriving before the event loop runs each
        // emit once.
        while (::read(g_signalPipe[0], &b, 1) == 1)
            emit QuitRequested(int(b));
    });
    struct sigaction sa{};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls that these signals interrupt restart instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

TQuitSignals::~TQuitSignals()
{
    // Default handling comes back before the pipe is closed, so no handler writes while the
    // descriptors are going away.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
