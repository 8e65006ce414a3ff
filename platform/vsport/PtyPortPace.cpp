// The pacing of both byte directions at the application's baud rate when emulation is on.
#include "PtyPort.h"

#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

// The byte rate of the application's current settings; zero or less means no pacing, which
// schedulePaceLocked and onPaceTimer both test.
double TPtyPort::byteRateLocked() const
{
    return PtyCharacterRate(m_settings);
}

// Both directions' allowances grow from one clock reading at the same rate, so neither gains on
// the other.
void TPtyPort::refillLocked()
{
    const qint64 now = m_paceClock.nsecsElapsed();
    const double rate = byteRateLocked();
    m_rxPace.refill(rate, now);
    m_txPace.refill(rate, now);
}

// Starts both allowances afresh from now, so no allowance earned under an earlier rate or session
// carries over.
void TPtyPort::resetPaceLocked()
{
    const qint64 now = m_paceClock.nsecsElapsed();
    const double rate = byteRateLocked();
    m_rxPace.reset(rate, now);
    m_txPace.reset(rate, now);
}

// Arms the shared timer for whichever paced direction is due sooner, e.g. receive due in 3 ms and
// send in 8 ms gives 3 ms; onPaceTimer schedules the later one again.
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

// The timer is only ever brought forward: with 2 ms left, a request for 5 ms keeps it at 2 ms.
// Other threads queue the start to the owner's thread, where the timer lives.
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
    // A handler raised below may delete the port, so the master is read only if the port still
    // exists.
    const QPointer<TPtyPort> alive(this);
    raise(std::move(p));
    if (readNow && alive)
        onReadable();
}

// Both allowances restart and both paced flags clear, so nothing waits on a wake computed under
// the old mode. The queue is flushed here only on the owner's thread. Always returns true.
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
