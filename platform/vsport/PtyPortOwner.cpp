// What the owner sees of a port: the events raised on its thread and the properties it reads.
#include "PtyPort.h"

#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <climits>

void TPtyPort::raise(Pending p)
{
    if (p.empty())
        return;
    if (!onOwnerThread()) {
        QMetaObject::invokeMethod(this, [this, p] { raise(p); }, Qt::QueuedConnection);
        return;
    }
    // The one event of a read needs no guard: nothing of the port is used after its handler.
    if (p.size() == 1) {
        raiseOne(p.front());
        return;
    }
    // A handler may end this port's owner (a nested event loop that deletes the port).
    const QPointer<TPtyPort> alive(this);
    for (const Event &e : p) {
        if (!alive)
            return;
        raiseOne(e);
    }
}

void TPtyPort::raiseOne(const Event &e)
{
    IVSPortAxEvents *events = nullptr;
    int rx = 0;
    {
        QMutexLocker locker(&m_lock);
        events = m_events;
        rx = int(rxWaitingLocked());
    }
    if (!events)
        return;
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

PtyLineSettings TPtyPort::currentLineSettings() const
{
    QMutexLocker locker(&m_lock);
    PtyLineSettings s = m_settings;
    if (m_master >= 0)
        PtyReadLineSettings(m_master, s);
    return s;
}

int TPtyPort::Baudrate() const
{
    return currentLineSettings().Baudrate;
}

int TPtyPort::Databits() const
{
    return currentLineSettings().Databits;
}

int TPtyPort::Parity() const
{
    return currentLineSettings().Parity;
}

int TPtyPort::StopBits() const
{
    return currentLineSettings().StopBits;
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
