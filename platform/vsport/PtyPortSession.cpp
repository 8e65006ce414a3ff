// The application's session on a port: its open and close seen, its line settings in order.
#include "PtyPort.h"

#include "PtyWatcher.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

bool TPtyPort::masterHungUpLocked() const
{
    struct pollfd pfd { m_master, POLLIN, 0 };
    while (poll(&pfd, 1, 0) < 0) {
        if (errno != EINTR)
            return true;
    }
    return (pfd.revents & POLLHUP) != 0;
}

void TPtyPort::slaveEvent()
{
    Pending p;
    {
        QMutexLocker locker(&m_lock);
        QByteArray seq;
        if (m_master < 0 || !m_setupDone || !PtyWatcher::instance()->take(m_wd, seq))
            return;
        checkStateLocked(seq, p);
    }
    raise(std::move(p));
}

void TPtyPort::onRecheck()
{
    Pending p;
    {
        QMutexLocker locker(&m_lock);
        if (m_master < 0 || !m_setupDone || !m_fallPending)
            return;
        checkStateLocked(QByteArray(), p, true);
    }
    raise(std::move(p));
}

void TPtyPort::checkStateLocked(const QByteArray &seq, Pending &p, bool recheck)
{
    // The master only shows whether somebody holds the slave now; the watcher's opens and closes
    // show whether the holders went down to none on the way: one application leaving, even when
    // the next one holds the port by now. Two opens in a row merge into one event, and a close
    // is queued a moment before the slave is let go, so a count that falls to none while the
    // slave is still held ends the session only when an open follows; otherwise the slave is
    // looked at again shortly, and if it stays held a second handle is taken to be left.
    const bool pending = std::exchange(m_fallPending, false);
    bool fellToNone = pending && (recheck || (!seq.isEmpty() && seq.at(0) == 'O'));
    bool reopened = false;
    for (const char c : seq) {
        if (c == 'O') {
            if (m_openAhead > 0)
                --m_openAhead;
            else
                ++m_holders;
            reopened = reopened || fellToNone;
        } else if (m_holders > 0 && --m_holders == 0) {
            fellToNone = true;
        } else {
            fellToNone = false;
        }
    }
    bool held = !masterHungUpLocked();
    bool closed = false;
    if (m_opened) {
        if (reopened || !held || m_masterEof) {
            closed = true;
            handleClosedLocked(p);
            held = !masterHungUpLocked();
            if (held)
                reportOpenedLocked(p);
        }
    } else if (held) {
        reportOpenedLocked(p);
    } else if (!seq.isEmpty() && (seq.contains('O') || strayDataLocked())) {
        // A whole session passed between two looks (its open may have come while the watch was
        // off for a flush, which only what it left on the master shows): report it, and collect
        // what it wrote.
        p.push_back({Event::OpenClose, true, {}});
        m_opened = true;
        closed = true;
        handleClosedLocked(p);
        held = !masterHungUpLocked();
        if (held)
            reportOpenedLocked(p);
    }
    m_rechecks = pending ? m_rechecks : 0;
    if (!held) {
        m_holders = 0;
        m_openAhead = 0;
        m_lineSeen = false; // it was the settings of an application that has gone
    } else if (fellToNone && !reopened && !closed && m_rechecks < MaxRechecks) {
        m_holders = 1;
        m_fallPending = true;
        // The closing application may be held up between the two steps for a while on a busy
        // machine, so the looks grow further apart.
        const int ms = std::min(100, 1 << std::min(m_rechecks, 7));
        ++m_rechecks;
        if (onOwnerThread())
            m_recheckTimer->start(ms);
        else
            QMetaObject::invokeMethod(m_recheckTimer, [this, ms] { m_recheckTimer->start(ms); },
                                      Qt::QueuedConnection);
    } else if (m_holders == 0) {
        // Held, but its open is not among the events yet (or came while the watch was off).
        m_holders = 1;
        ++m_openAhead;
    }
    updateNotifiersLocked();
}

bool TPtyPort::strayDataLocked() const
{
    int waiting = 0;
    return rxWaitingLocked() > 0 || (ioctl(m_master, FIONREAD, &waiting) == 0 && waiting > 0);
}

void TPtyPort::reportOpenedLocked(Pending &p)
{
    handleOpenedLocked();
    p.push_back({Event::OpenClose, true, {}});
    if (m_lineSeen) {
        // The new application changed the settings before its open was known.
        m_lineSeen = false;
        PtyLineSettings s = m_settings;
        PtyReadLineSettings(m_master, s);
        m_settings = s;
        m_reported = s;
        p.push_back({Event::Line, false, s});
    }
}

void TPtyPort::handleOpenedLocked()
{
    m_opened = true;
    m_masterEof = false;
    m_rxPaced = m_txPaced = false;
    m_expectOwnSet = false;
    PtyReadLineSettings(m_master, m_settings);
    resetPaceLocked();
}

void TPtyPort::handleClosedLocked(Pending &p)
{
    // What the application wrote just before closing still reaches the owner, and so does every
    // settings change it made, in its place among those bytes. While nobody holds the slave, all
    // the master holds is the leaving application's; otherwise a change may already be the next
    // application's and is kept until the close has been reported.
    m_masterEof = false;
    const auto reportKept = [this, &p] {
        m_lineSeen = false;
        m_reported = m_settings;
        p.push_back({Event::Line, false, m_settings});
    };
    const bool nobody = masterHungUpLocked();
    // A change kept back from an earlier read came before anything read now.
    if (nobody && m_lineSeen)
        reportKept();
    m_deferLine = !nobody;
    const size_t from = p.size();
    readMasterLocked(p, true);
    const bool reported = std::any_of(p.begin() + from, p.end(),
                                      [](const Event &e) { return e.kind == Event::Line; });
    if (masterHungUpLocked()) {
        // Still nobody: a kept change was the leaving application's too.
        if (m_lineSeen)
            reportKept();
    } else if (reported) {
        // The next application came in while it was being read, and the change may have been
        // its own: it is reported again after that open.
        m_lineSeen = true;
    }
    m_deferLine = true;
    clearQueueLocked(p);
    flushSlaveInputLocked();
    // The next application may be writing already; its bytes are kept, in their order.
    readMasterLocked(p, true);
    m_deferLine = false;
    m_opened = false;
    m_masterEof = false;
    m_rxPaced = m_txPaced = false;
    m_expectOwnSet = false;
    p.push_back({Event::OpenClose, false, {}});
}

void TPtyPort::flushSlaveInputLocked()
{
    // Data the closed application left unread waits on its way to the slave and in the slave's
    // line discipline. Only the input side is flushed: the other side may already hold what the
    // next application wrote. What is on its way goes first (from the master), or it would reach
    // the slave's buffer a moment after that is flushed. The slave's own buffer is flushed from
    // the slave, opened for that moment with the watch off so that our own open and close
    // report nothing.
    tcflush(m_master, TCOFLUSH);
    PtyWatcher *watcher = PtyWatcher::instance();
    if (m_wd >= 0)
        watcher->removeWatch(m_wd);
    const int slave = ::open(m_slavePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
    m_wd = watcher->addWatch(m_slavePath, this, [this] { slaveEvent(); });
    // Without a descriptor to be had (the process at its limit) the master reaches the same
    // buffers. Its echo on the master is left to be reported as any other change: after the
    // next open, or not at all.
    if (slave < 0)
        PtyFlushSlaveInput(m_master);
}

void TPtyPort::lineChangedLocked(Pending &p)
{
    PtyLineSettings s = m_settings;
    if (!PtyReadLineSettings(m_master, s))
        return;
    const bool echoOfOwnSet = m_expectOwnSet;
    m_expectOwnSet = false;
    if (!s.Extproc) {
        // Without EXTPROC the next change of the application would go unseen.
        if (PtySetExtproc(m_master))
            m_expectOwnSet = true;
        s.Extproc = true;
    }
    m_settings = s;
    if (echoOfOwnSet && s.sameLine(m_reported))
        return;
    if (m_deferLine) {
        m_lineSeen = true;
        return;
    }
    m_reported = s;
    p.push_back({Event::Line, false, s});
}
