#include "PtyPort.h"

#include "PtyWatcher.h"

#include <QMutexLocker>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr qsizetype ChunkSize = 64 * 1024;
// Bytes one port reads per turn of its thread's loop, whatever called the read (its notifier, a
// pace wake or a close's drain). A read of the master brings at most 4 KiB, so a flooded port
// gives the other ports of its thread, and every call waiting for that thread, their turn after
// 64 reads; what is left is read on the next turn, as the notifier stays readable. The pty
// itself holds far less than this, so only an application that keeps writing meets the limit,
// and it costs one poll() per 64 reads, nothing per read.
constexpr qsizetype ReadBudget = 256 * 1024;
// A pass whose first read of the master brings less than this is an application that wrote a
// small piece (a command, a keystroke) and waits for the answer: the pass ends there instead of
// paying a read that finds nothing, one system call per packet; should more follow, the notifier
// reports it. A stream is read on to the end of the budget, since there the first read of a pass
// brings more, and ending it early would cost a poll and a smaller chunk per few KiB instead.
constexpr qsizetype SmallPiece = 256;
// The receive queue keeps a block of up to this size between reads: enough for one read pass.
constexpr qsizetype RxKeptCapacity = ReadBudget + 2 * ChunkSize;

} // namespace

TPtyPort::TPtyPort()
{
    m_paceTimer = new QTimer(this);
    m_paceTimer->setSingleShot(true);
    m_paceTimer->setTimerType(Qt::PreciseTimer);
    connect(m_paceTimer, &QTimer::timeout, this, &TPtyPort::onPaceTimer);
    m_recheckTimer = new QTimer(this);
    m_recheckTimer->setSingleShot(true);
    m_recheckTimer->setTimerType(Qt::PreciseTimer);
    connect(m_recheckTimer, &QTimer::timeout, this, &TPtyPort::onRecheck);
    m_paceClock.start();
}

TPtyPort::~TPtyPort()
{
    {
        QMutexLocker locker(&m_lock);
        m_events = nullptr;
        closeResourcesLocked();
    }
    reapRetired();
}

bool TPtyPort::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

bool TPtyPort::IsValidPortName(const QString &Name)
{
    if (Name.size() < 4 || Name.size() > 6 || !Name.startsWith(QLatin1String("COM")))
        return false;
    int number = 0;
    for (qsizetype i = 3; i < Name.size(); ++i) {
        const QChar c = Name.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        if (i == 3 && c == QLatin1Char('0'))
            return false;
        number = number * 10 + (c.unicode() - '0');
    }
    return number >= 1 && number <= 255;
}

bool TPtyPort::CreatePortByName(const QString &Name)
{
    return createPort(Name, false);
}

bool TPtyPort::CreatePortByNameEx(const QString &Name)
{
    return createPort(Name, true);
}

bool TPtyPort::createPort(const QString &Name, bool takeOver)
{
    if (!IsValidPortName(Name))
        return false;
    if (onOwnerThread())
        reapRetired();

    QMutexLocker locker(&m_lock);
    if (m_master >= 0)
        return false;

    if (!m_portLink.claim(Name, takeOver))
        return false;
    auto fail = [this](int master) {
        if (master >= 0)
            ::close(master);
        m_portLink.release();
        return false;
    };

    QByteArray slaveName;
    const int master = PtyOpenMaster(slaveName);
    if (master < 0)
        return fail(-1);
    if (!PtySetSlaveAccess(slaveName.constData()))
        return fail(master);

    // Termios calls on the master act on the slave: the application starts from raw mode, and
    // EXTPROC makes each of its tcsetattr calls show up on the master as a status byte.
    struct termios tio {};
    if (tcgetattr(master, &tio) != 0)
        return fail(master);
    cfmakeraw(&tio);
    tio.c_lflag |= EXTPROC;
    tio.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(master, TCSANOW, &tio) != 0)
        return fail(master);
    int one = 1;
    if (ioctl(master, TIOCPKT, &one) != 0)
        return fail(master);
    // A fresh pty reports no hang-up until its slave has been opened once.
    const int slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        return fail(master);
    ::close(slave);

    if (!m_portLink.publish(slaveName))
        return fail(master);

    m_master = master;
    m_slavePath = slaveName;
    m_opened = false;
    m_masterEof = false;
    m_setupDone = false;
    m_rx.clear();
    m_rxHead = 0;
    m_expectOwnSet = false;
    m_deferLine = false;
    m_lineSeen = false;
    m_holders = 0;
    m_openAhead = 0;
    m_fallPending = false;
    PtyReadLineSettings(master, m_settings);
    const quint64 gen = ++m_gen;
    locker.unlock();

    // Notifiers belong to this object's thread; from another thread (a port thread) the set-up
    // is only queued, never waited for, since the owner may be waiting for the caller.
    if (onOwnerThread())
        setupOnOwner(gen);
    else
        QMetaObject::invokeMethod(this, [this, gen] { setupOnOwner(gen); }, Qt::QueuedConnection);
    return true;
}

void TPtyPort::setupOnOwner(quint64 gen)
{
    Pending p;
    {
        QMutexLocker locker(&m_lock);
        if (gen != m_gen || m_master < 0 || m_setupDone)
            return;
        m_readN = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        m_readN->setEnabled(false);
        connect(m_readN, &QSocketNotifier::activated, this, &TPtyPort::onReadable);
        m_writeN = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
        m_writeN->setEnabled(false);
        connect(m_writeN, &QSocketNotifier::activated, this, &TPtyPort::onWritable);
        m_wd = PtyWatcher::instance()->addWatch(m_slavePath, this);
        m_setupDone = true;
        // An application may have found the link before the watch was there.
        checkStateLocked(QByteArray(), p);
    }
    raise(std::move(p));
}

bool TPtyPort::DeleteCurrentPort()
{
    if (onOwnerThread())
        reapRetired();
    QMutexLocker locker(&m_lock);
    if (m_master < 0)
        return true; // nothing left to delete
    if (!masterHungUpLocked())
        return false; // an application holds the port
    closeResourcesLocked();
    return true;
}

void TPtyPort::closeResourcesLocked()
{
    if (m_master < 0)
        return;
    ++m_gen;
    if (m_wd >= 0)
        PtyWatcher::instance()->removeWatch(m_wd);
    m_wd = -1;
    m_portLink.release();

    if (onOwnerThread()) {
        if (m_readN) {
            m_readN->setEnabled(false);
            m_readN->deleteLater();
        }
        if (m_writeN) {
            m_writeN->setEnabled(false);
            m_writeN->deleteLater();
        }
        ::close(m_master);
        m_paceTimer->stop();
    } else {
        // The owner may be blocked waiting for this very call (program exit), so nothing here
        // waits for it: the master and its notifiers are closed when the owner next runs.
        m_retired.push_back({m_master, m_readN, m_writeN});
        QMetaObject::invokeMethod(this, [this] { reapRetired(); }, Qt::QueuedConnection);
    }
    m_readN = nullptr;
    m_writeN = nullptr;
    m_master = -1;
    m_setupDone = false;
    m_opened = false;
    m_masterEof = false;
    m_rx.clear();
    m_rxHead = 0;
    m_tx.clear();
    m_txHead = 0;
    m_txBytes = 0;
    m_txFull = false;
    m_rxPaced = m_txPaced = false;
    m_lineSeen = false;
    m_holders = 0;
    m_openAhead = 0;
    m_fallPending = false;
    m_slavePath.clear();
}

void TPtyPort::reapRetired()
{
    std::vector<Retired> retired;
    {
        QMutexLocker locker(&m_lock);
        retired.swap(m_retired);
    }
    for (Retired &r : retired) {
        // Closed ports were out of the poll set already; disable anyway before the fd goes.
        if (r.readN) {
            r.readN->setEnabled(false);
            r.readN->deleteLater();
        }
        if (r.writeN) {
            r.writeN->setEnabled(false);
            r.writeN->deleteLater();
        }
        ::close(r.fd);
    }
}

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
    m_wd = watcher->addWatch(m_slavePath, this);
    // Without a descriptor to be had (the process at its limit) the master reaches the same
    // buffers. Its echo on the master is left to be reported as any other change: after the
    // next open, or not at all.
    if (slave < 0)
        PtyFlushSlaveInput(m_master);
}

void TPtyPort::onReadable()
{
    Pending p;
    bool lineSeen = false;
    {
        QMutexLocker locker(&m_lock);
        if (m_master < 0 || !m_opened)
            return;
        m_deferLine = true;
        readMasterLocked(p, false);
        m_deferLine = false;
        lineSeen = m_lineSeen;
        // The slave went away: look now rather than wait for the watcher, whose close may have
        // been taken for a second handle while the slave was being let go.
        if (m_masterEof)
            checkStateLocked(QByteArray(), p);
        updateNotifiersLocked();
    }
    if (!lineSeen) {
        raise(std::move(p));
        return;
    }
    // The settings change may come from an application that opened after the one we think holds
    // the port had left: the watcher holds both events by now, so they are handled first and the
    // change is reported after them.
    const QPointer<TPtyPort> alive(this);
    raise(std::move(p));
    if (!alive)
        return;
    PtyWatcher::instance()->pump();
    slaveEvent();
    if (!alive)
        return;
    Pending line;
    {
        QMutexLocker locker(&m_lock);
        if (!m_lineSeen)
            return;
        m_lineSeen = false;
        if (m_master < 0 || !m_opened)
            return;
        m_reported = m_settings;
        line.push_back({Event::Line, false, m_settings});
    }
    raise(std::move(line));
}

void TPtyPort::readMasterLocked(Pending &p, bool draining)
{
    const double rate = m_emulate && !draining ? byteRateLocked() : 0.0;
    // A drain reads past RxLimit (the leaving application's bytes must all be collected), but
    // within the same budget: what the pty held at the close is far less.
    qsizetype budget = ReadBudget;
    bool got = false;
    while (budget > 0) {
        qsizetype want = ChunkSize;
        if (rate > 0) {
            refillLocked();
            want = std::min<qsizetype>(want, qsizetype(m_rxPace.allowance()));
            if (want <= 0) {
                m_rxPaced = true;
                schedulePaceLocked();
                break;
            }
        }
        if (!draining && rxWaitingLocked() >= RxLimit)
            break;
        if (rxWaitingLocked() == 0)
            resetRxLocked();
        // Packet mode: the first byte of every read says whether data or a status follows. The
        // read lands in the queue itself, its header byte on the last byte already queued (put
        // back afterwards) or, in an empty queue, on a slot that then counts as consumed.
        const qsizetype base = m_rx.size();
        const qsizetype at = base > 0 ? base - 1 : 0;
        reserveRxLocked(at + want + 1);
        m_rx.resize(at + want + 1);
        char *dst = m_rx.data() + at;
        const char kept = base > 0 ? *dst : 0;
        const ssize_t n = ::read(m_master, dst, size_t(want) + 1);
        const int readError = n < 0 ? errno : 0;
        const unsigned char header = n > 0 ? static_cast<unsigned char>(*dst) : 0;
        if (base > 0)
            *dst = kept;
        const qsizetype added = n > 1 && header == TIOCPKT_DATA ? qsizetype(n - 1) : 0;
        if (base == 0 && added > 0) {
            m_rx.resize(added + 1);
            m_rxHead = 1;
        } else {
            m_rx.resize(base + added);
        }
        if (n < 0) {
            if (readError == EINTR)
                continue;
            if (readError == EIO)
                m_masterEof = true;
            break;
        }
        if (n == 0)
            break;
        if (header == TIOCPKT_DATA) {
            // A drain must find the end itself: nothing reports what is left once it is over.
            const bool smallPiece = !draining && !got && added < std::min(want, SmallPiece);
            if (added > 0) {
                got = true;
                budget -= added;
                if (rate > 0)
                    m_rxPace.take(added);
            }
            if (smallPiece)
                break;
        } else if (header & TIOCPKT_IOCTL) {
            if (got) {
                p.push_back({Event::Rx, false, {}});
                got = false;
            }
            lineChangedLocked(p);
            // A change kept back is reported before what was written after it, which waits on
            // the master for the next read.
            if (m_lineSeen && !draining)
                break;
        }
    }
    if (got)
        p.push_back({Event::Rx, false, {}});
}

void TPtyPort::reserveRxLocked(qsizetype need)
{
    if (need <= m_rx.capacity())
        return;
    // Doubling keeps a burst from copying the queue on every read; up to the size one read pass
    // needs, no more is taken than that.
    qsizetype cap = std::max(need, 2 * m_rx.capacity());
    if (need <= RxKeptCapacity)
        cap = std::min(cap, RxKeptCapacity);
    m_rx.reserve(cap);
}

void TPtyPort::resetRxLocked()
{
    // An emptied queue keeps its block for the next reads, unless a burst made it large.
    if (m_rx.capacity() > RxKeptCapacity)
        m_rx = QByteArray();
    else
        m_rx.resize(0);
    m_rxHead = 0;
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

int TPtyPort::WriteBytes(const char *Data, int Count)
{
    if (!Data || Count <= 0)
        return 0;
    Pending p;
    {
        QMutexLocker locker(&m_lock);
        if (m_master < 0)
            return 0;
        if (!m_opened) {
            // An application that has just opened the port can be sent data before the watcher's
            // event is here: the master tells now whether somebody holds the slave. Otherwise
            // the pty would keep the data for a closed port and hand it to the next opener.
            if (!m_setupDone || masterHungUpLocked())
                return 0;
            checkStateLocked(QByteArray(), p);
            if (!m_opened) {
                locker.unlock();
                raise(std::move(p));
                return 0;
            }
        }
        qsizetype done = 0;
        const bool paced = m_emulate && byteRateLocked() > 0;
        if (m_txBytes == 0 && !paced && !m_masterEof) {
            while (done < Count) {
                const ssize_t w = ::write(m_master, Data + done, size_t(Count - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                done += w;
                // The pty took what room it had: asking again would only find it full, the
                // write notifier says when the application has read.
                if (w < Count - (done - w))
                    break;
            }
        }
        if (done < Count) {
            // Nothing is dropped while the port is open, even above the high-water mark: the
            // feeder is told to stop by OnWriteQueueFull and owns the decision to drop.
            const qsizetype rest = Count - done;
            if (!m_tx.empty() && m_tx.back().size() + rest <= 4 * ChunkSize)
                m_tx.back().append(Data + done, rest);
            else
                m_tx.emplace_back(Data + done, rest);
            m_txBytes += rest;
            if (paced)
                flushQueueLocked(p);
        }
        if (!m_txFull && m_txBytes > HighWater) {
            m_txFull = true;
            p.push_back({Event::QueueFull, true, {}});
        }
        updateNotifiersLocked();
    }
    raise(std::move(p));
    return Count;
}

void TPtyPort::onWritable()
{
    Pending p;
    {
        QMutexLocker locker(&m_lock);
        if (m_master < 0 || !m_opened)
            return;
        flushQueueLocked(p);
        updateNotifiersLocked();
    }
    raise(std::move(p));
}

void TPtyPort::flushQueueLocked(Pending &p)
{
    const double rate = m_emulate ? byteRateLocked() : 0.0;
    while (m_txBytes > 0 && !m_masterEof) {
        QByteArray &front = m_tx.front();
        qsizetype len = front.size() - m_txHead;
        if (rate > 0) {
            refillLocked();
            const qsizetype allow = qsizetype(m_txPace.allowance());
            if (allow <= 0) {
                m_txPaced = true;
                schedulePaceLocked();
                break;
            }
            len = std::min(len, allow);
        }
        const ssize_t w = ::write(m_master, front.constData() + m_txHead, size_t(len));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                m_masterEof = true;
            break;
        }
        m_txHead += w;
        m_txBytes -= w;
        if (rate > 0)
            m_txPace.take(w);
        if (m_txHead == front.size()) {
            m_tx.pop_front();
            m_txHead = 0;
        }
        if (w < len)
            break; // the pty is full (see WriteBytes)
    }
    if (m_txFull && m_txBytes <= LowWater) {
        m_txFull = false;
        p.push_back({Event::QueueFull, false, {}});
    }
}

void TPtyPort::clearQueueLocked(Pending &p)
{
    m_tx.clear();
    m_txHead = 0;
    m_txBytes = 0;
    if (m_txFull) {
        m_txFull = false;
        p.push_back({Event::QueueFull, false, {}});
    }
}

int TPtyPort::ReadBytes(char *Buffer, int &Count)
{
    QMutexLocker locker(&m_lock);
    if (!Buffer || Count <= 0) {
        Count = 0;
        return 0;
    }
    const bool wasAtLimit = rxWaitingLocked() >= RxLimit;
    const qsizetype n = std::min<qsizetype>(Count, rxWaitingLocked());
    if (n > 0)
        std::memcpy(Buffer, m_rx.constData() + m_rxHead, size_t(n));
    m_rxHead += n;
    if (m_rxHead == m_rx.size()) {
        resetRxLocked();
    } else if (m_rxHead >= ChunkSize && m_rxHead * 2 >= m_rx.size()) {
        // Moved by hand: the queue's block stays as it is, with its data at the start.
        const qsizetype left = m_rx.size() - m_rxHead;
        std::memmove(m_rx.data(), m_rx.constData() + m_rxHead, size_t(left));
        m_rx.resize(left);
        m_rxHead = 0;
    }
    if (wasAtLimit && rxWaitingLocked() < RxLimit)
        updateNotifiersLocked();
    Count = int(n);
    return int(n);
}

void TPtyPort::updateNotifiersLocked()
{
    if (!onOwnerThread()) {
        QMetaObject::invokeMethod(this, [this] {
            QMutexLocker locker(&m_lock);
            updateNotifiersLocked();
        }, Qt::QueuedConnection);
        return;
    }
    // A hung-up master is always readable: it stays out of the poll set while no application
    // holds the port, or idle ports would spin.
    const bool live = m_master >= 0 && m_setupDone && m_opened && !m_masterEof;
    const bool wantRead = live && !m_rxPaced && rxWaitingLocked() < RxLimit;
    const bool wantWrite = live && !m_txPaced && m_txBytes > 0;
    if (m_readN && m_readN->isEnabled() != wantRead)
        m_readN->setEnabled(wantRead);
    if (m_writeN && m_writeN->isEnabled() != wantWrite)
        m_writeN->setEnabled(wantWrite);
}

double TPtyPort::byteRateLocked() const
{
    return PtyCharacterRate(m_settings);
}

void TPtyPort::refillLocked()
{
    const qint64 now = m_paceClock.nsecsElapsed();
    const double rate = byteRateLocked();
    m_rxPace.refill(rate, now);
    m_txPace.refill(rate, now);
}

void TPtyPort::resetPaceLocked()
{
    const qint64 now = m_paceClock.nsecsElapsed();
    const double rate = byteRateLocked();
    m_rxPace.reset(rate, now);
    m_txPace.reset(rate, now);
}

void TPtyPort::schedulePaceLocked()
{
    const double rate = byteRateLocked();
    if (rate <= 0 || (!m_rxPaced && !m_txPaced))
        return;
    int ms = INT_MAX;
    if (m_rxPaced)
        ms = std::min(ms, m_rxPace.wakeMs(rate));
    if (m_txPaced)
        ms = std::min(ms, m_txPace.wakeMs(rate));
    startPaceTimer(ms);
}

void TPtyPort::startPaceTimer(int ms)
{
    if (onOwnerThread()) {
        if (!m_paceTimer->isActive() || m_paceTimer->remainingTime() > ms)
            m_paceTimer->start(ms);
    } else {
        QMetaObject::invokeMethod(this, [this, ms] {
            if (!m_paceTimer->isActive() || m_paceTimer->remainingTime() > ms)
                m_paceTimer->start(ms);
        }, Qt::QueuedConnection);
    }
}

void TPtyPort::onPaceTimer()
{
    Pending p;
    bool readNow = false;
    {
        QMutexLocker locker(&m_lock);
        if (m_master < 0 || !m_opened)
            return;
        refillLocked();
        const bool paced = m_emulate && byteRateLocked() > 0;
        // The master is read right after the wake rather than on a later turn of the loop.
        if (m_rxPaced && (!paced || m_rxPace.allowance() > 0)) {
            m_rxPaced = false;
            readNow = true;
        }
        if (m_txPaced && (!paced || m_txPace.allowance() > 0)) {
            m_txPaced = false;
            flushQueueLocked(p);
        }
        // The timer serves both directions: the one not yet due waits on.
        schedulePaceLocked();
        updateNotifiersLocked();
    }
    const QPointer<TPtyPort> alive(this);
    raise(std::move(p));
    if (readNow && alive)
        onReadable();
}

bool TPtyPort::EmulateBaudrate(bool On)
{
    Pending p;
    {
        QMutexLocker locker(&m_lock);
        m_emulate = On;
        resetPaceLocked();
        m_rxPaced = m_txPaced = false;
        if (m_master >= 0 && m_opened) {
            if (onOwnerThread())
                flushQueueLocked(p);
            updateNotifiersLocked();
        }
    }
    raise(std::move(p));
    return true;
}

void TPtyPort::raise(Pending p)
{
    if (p.empty())
        return;
    if (!onOwnerThread()) {
        QMetaObject::invokeMethod(this, [this, p] { raise(p); }, Qt::QueuedConnection);
        return;
    }
    // A handler may end this port's owner (a nested event loop that deletes the port).
    const QPointer<TPtyPort> alive(this);
    for (const Event &e : p) {
        if (!alive)
            return;
        IVSPortAxEvents *events = nullptr;
        int rx = 0;
        {
            QMutexLocker locker(&m_lock);
            events = m_events;
            rx = int(rxWaitingLocked());
        }
        if (!events)
            continue;
        switch (e.kind) {
        case Event::Rx:
            if (rx > 0)
                events->OnRxChar(rx);
            break;
        case Event::OpenClose:
            events->OnOpenClose(e.flag);
            break;
        case Event::Line:
            if (!e.settings.HangUp)
                events->OnBaudRate(e.settings.Baudrate);
            events->OnLineControl(e.settings.StopBits, e.settings.Parity, e.settings.Databits);
            break;
        case Event::QueueFull:
            events->OnWriteQueueFull(e.flag);
            break;
        }
    }
}

bool TPtyPort::PortOpened() const
{
    QMutexLocker locker(&m_lock);
    return m_master >= 0 && !masterHungUpLocked();
}

int TPtyPort::RxCount() const
{
    QMutexLocker locker(&m_lock);
    return int(std::min<qsizetype>(rxWaitingLocked(), INT_MAX));
}

bool TPtyPort::PortExists() const
{
    QMutexLocker locker(&m_lock);
    return m_master >= 0;
}

int TPtyPort::Baudrate() const
{
    QMutexLocker locker(&m_lock);
    PtyLineSettings s = m_settings;
    if (m_master >= 0)
        PtyReadLineSettings(m_master, s);
    return s.Baudrate;
}

int TPtyPort::Databits() const
{
    QMutexLocker locker(&m_lock);
    PtyLineSettings s = m_settings;
    if (m_master >= 0)
        PtyReadLineSettings(m_master, s);
    return s.Databits;
}

int TPtyPort::Parity() const
{
    QMutexLocker locker(&m_lock);
    PtyLineSettings s = m_settings;
    if (m_master >= 0)
        PtyReadLineSettings(m_master, s);
    return s.Parity;
}

int TPtyPort::StopBits() const
{
    QMutexLocker locker(&m_lock);
    PtyLineSettings s = m_settings;
    if (m_master >= 0)
        PtyReadLineSettings(m_master, s);
    return s.StopBits;
}

int TPtyPort::WriteQueued() const
{
    QMutexLocker locker(&m_lock);
    return int(std::min<qsizetype>(m_txBytes, INT_MAX));
}

bool TPtyPort::WriteQueueFull() const
{
    QMutexLocker locker(&m_lock);
    return m_txFull;
}

QString TPtyPort::LinkPath() const
{
    QMutexLocker locker(&m_lock);
    return m_portLink.path();
}

void TPtyPort::SetEvents(IVSPortAxEvents *Events)
{
    QMutexLocker locker(&m_lock);
    m_events = Events;
}
