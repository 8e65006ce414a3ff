#include "Unit_RowCounters.h"

#include "Unit_BridgeRelay.h"

#include <utility>

TRowCounters::TRowCounters(std::function<void()> Refresh, QObject *parent)
    : QObject(parent)
    , m_refresh(std::move(Refresh))
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % late, past the 100 ms the counters promise.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TRowCounters::Refresh);
}

TRowCounters::~TRowCounters()
{
    TBridgeRelay::SetCountersDue(false);
}

void TRowCounters::Touch()
{
    if (!m_timer.isActive()) {
        m_timer.start();
        TBridgeRelay::SetCountersDue(true);
    }
}

void TRowCounters::Refresh()
{
    // Before the counters are read: a change from now on marks them again.
    TBridgeRelay::SetCountersDue(false);
    ++m_refreshes;
    if (m_refresh)
        m_refresh();
}
