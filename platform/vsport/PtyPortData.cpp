// The port's two byte directions, application to owner and back, with their notifiers.
#include "PtyPort.h"

#include "PtyWatcher.h"

#include <QMutexLocker>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr qsizetype ChunkSize = 64 * 1024;
// Bytes one port reads per turn of its thread's loop, whatever called the read (its notifier, a
// pace wake or a close's drain). A read of the master brings at most 4 KiB, and a read that finds
// the master empty waits for the kernel's worker to move what the application wrote since, so a
// long pass holds the thread while the application keeps writing. After 16 reads the port gives
// the other ports of its thread, and every call waiting for that thread, their turn; what is left
// is read on the next turn, as the notifier stays readable. Only an application that keeps
// writing meets the limit; a larger pass (256 KiB) moved no more for one port and less for 32
// busy ones.
constexpr qsizetype ReadBudget = 64 * 1024;
// A pass whose first read of the master brings less than this is an application that wrote a
// small piece (a command, a keystroke) and waits for the answer: the pass ends there instead of
// paying a read that finds nothing, one system call per packet; should more follow, the notifier
// reports it. A stream is read on to the end of the budget, since there the first read of a pass
// brings more, and ending it early would cost a poll and a smaller chunk per few KiB instead.
constexpr qsizetype SmallPiece = 256;
// The receive queue keeps a block of up to this size between reads: enough for one read pass.
constexpr qsizetype RxKeptCapacity = ReadBudget + 2 * ChunkSize;

} // namespace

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
        // Mostly ReadBytes has taken the last piece and reset the queue already.
        if (rxWaitingLocked() == 0 && !m_rx.isEmpty())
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
        // Taken whole by the pty, the bytes leave the notifiers as they were: nothing was queued
        // (so the write notifier stays off), and the read side is not touched here.
        if (done < Count)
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
