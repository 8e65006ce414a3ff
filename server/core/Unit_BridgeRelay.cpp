#include "Unit_BridgeRelay.h"

#include "VSCOM2Net.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

#include <utility>

TBridgeRelay::TBridgeRelay(TVSCOM2NetUnit *Bridge, IBridgeEventSink &Sink, QObject *parent)
    : QObject(parent)
    , m_bridge(Bridge)
    , m_sink(&Sink)
{
    m_batchTimer = new QTimer(this);
    m_batchTimer->setSingleShot(true);
    connect(m_batchTimer, &QTimer::timeout, this, &TBridgeRelay::Drain);
    // Direct connections: the lambdas run on the bridge's thread, in the order of its events.
    const auto direct = Qt::DirectConnection;
    using B = TVSCOM2NetUnit;
    connect(Bridge, &B::OnCOMOpenClose, this, [this](int, bool o) { Push(OpenClose, o); }, direct);
    connect(Bridge, &B::OnCOMReceive, this,
            [this](int, int n, const QByteArray &d) { Push(COMReceive, n, d); }, direct);
    connect(Bridge, &B::OnCOMParam, this,
            [this](int, int baud, const QString &t) { Push(COMParam, baud, QByteArray(), t); }, direct);
    connect(Bridge, &B::OnClntConnect, this, [this](int) { Push(ClntConnect); }, direct);
    connect(Bridge, &B::OnClntConnecting, this, [this](int) { Push(ClntConnecting); }, direct);
    connect(Bridge, &B::OnClntDisconnect, this, [this](int) { Push(ClntDisconnect); }, direct);
    connect(Bridge, &B::OnSvrClientConnect, this, [this](int, int n) { Push(SvrConnect, n); }, direct);
    connect(Bridge, &B::OnSvrClientDisconnect, this, [this](int, int n) { Push(SvrDisconnect, n); }, direct);
    connect(Bridge, &B::OnUDPSend, this, [this](int) { Push(UDPSend); }, direct);
    connect(Bridge, &B::OnUDPNoTarget, this, [this](int) { Push(UDPNoTarget); }, direct);
    connect(Bridge, &B::OnNetReceive, this,
            [this](int, int n, const QByteArray &d) { Push(NetReceive, n, d); }, direct);
    connect(Bridge, &B::OnSysSendData, this,
            [this](int, const QByteArray &p) { Push(SysSend, 0, p); }, direct);
}

void TBridgeRelay::Detach()
{
    {
        QMutexLocker locker(&m_lock);
        m_sink = nullptr;
        m_queue.clear();
        m_queuedData = 0;
        m_trimFrom = 0;
    }
    m_batchTimer->stop();
    setParent(nullptr);
    // Queued: the bridge's thread says it is gone, and the relay goes after it on this one.
    connect(m_bridge, &QObject::destroyed, this, &QObject::deleteLater, Qt::QueuedConnection);
}

std::atomic<bool> TBridgeRelay::s_countersDue{false};

void TBridgeRelay::SetCountersDue(bool Due)
{
    s_countersDue.store(Due);
}

void TBridgeRelay::SetWithData(bool On)
{
    m_withData.store(On, std::memory_order_relaxed);
}

void TBridgeRelay::Push(Kind kind, int value, const QByteArray &data, const QString &text)
{
    if (kind == ClntDisconnect || kind == SvrDisconnect || kind == UDPNoTarget || kind == NetState)
        SetRetryDue(true);
    const bool isReceive = kind == COMReceive || kind == NetReceive;
    const bool keepData = !isReceive || m_withData.load(std::memory_order_relaxed);
    // The bridge counted the bytes before it raised the event; the refresh that is due reads the
    // counters after clearing the flag, so it shows them.
    if (isReceive && !keepData && s_countersDue.load())
        return;
    QMutexLocker locker(&m_lock);
    if (!m_sink)
        return;
    if (!m_queue.empty()) {
        // Repeats that change nothing on the row are one event: a receive without data only
        // moves the counter, a second "sent" or "no target" shows the same text again.
        Event &last = m_queue.back();
        const bool bare = (isReceive && !keepData && last.data.isEmpty()) || kind == UDPSend || kind == UDPNoTarget;
        if (bare && last.kind == kind) {
            last.value = value;
            return;
        }
    }
    Event e{kind, value, text, keepData ? data : QByteArray()};
    m_queuedData += e.data.size();
    m_queue.push_back(std::move(e));
    if (m_queuedData > MaxQueuedData)
        TrimLocked();
    if (!m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, &TBridgeRelay::Drain, Qt::QueuedConnection);
    }
}

void TBridgeRelay::TrimLocked()
{
    // Only received bytes are dropped; the states and the line settings all get through.
    for (; m_trimFrom < m_queue.size() && m_queuedData > MaxQueuedData / 2; ++m_trimFrom) {
        Event &e = m_queue[m_trimFrom];
        if ((e.kind == COMReceive || e.kind == NetReceive) && !e.data.isEmpty()) {
            m_queuedData -= e.data.size();
            e.dropped = e.data.size();
            e.fromNet = e.kind == NetReceive;
            e.data = QByteArray();
            e.kind = Dropped;
        }
    }
}

void TBridgeRelay::Drain()
{
    std::deque<Event> batch;
    bool carriedData = false;
    {
        QMutexLocker locker(&m_lock);
        if (!m_sink) {
            m_drainPosted = false;
            return;
        }
        // A bridge whose row does not exist yet keeps its events until the row is there: a
        // connection made in the meantime must still show on it.
        if (m_bridge->RowIndex < 0) {
            m_drainPosted = false;
            return;
        }
        // A batch with bytes holds the next drain back (the timer posts it); after one without,
        // or an empty one that ends such a wait, the next event posts it at once again.
        carriedData = m_queuedData > 0;
        m_drainPosted = carriedData;
        batch.swap(m_queue);
        m_queuedData = 0;
        m_trimFrom = 0;
    }
    if (carriedData)
        m_batchTimer->start(DataBatchMs);
    // A run of dropped chunks of one direction is one gap, told where it was.
    qint64 gap = 0;
    bool gapFromNet = false;
    auto tellGap = [&] {
        if (gap > 0 && m_sink)
            m_sink->DataNotShown(m_bridge->RowIndex, gapFromNet, gap);
        gap = 0;
    };
    for (const Event &e : batch) {
        if (e.kind == Dropped) {
            if (gap > 0 && e.fromNet != gapFromNet)
                tellGap();
            gap += e.dropped;
            gapFromNet = e.fromNet;
            continue;
        }
        tellGap();
        Deliver(e);
    }
    tellGap();
}

void TBridgeRelay::Deliver(const Event &e)
{
    // A sink that let go while a batch was being handed on takes no more of it.
    if (!m_sink)
        return;
    const int row = m_bridge->RowIndex;
    switch (e.kind) {
    case OpenClose:
        m_sink->COMOpenClose(row, e.value != 0);
        break;
    case COMReceive:
        m_sink->COMReceive(row, e.value, e.data);
        break;
    case COMParam:
        m_sink->COMParam(row, e.value, e.text);
        break;
    case ClntConnect:
        m_sink->ClntConnect(row);
        break;
    case ClntConnecting:
        m_sink->ClntConnecting(row);
        break;
    case ClntDisconnect:
        m_sink->ClntDisconnect(row);
        break;
    case SvrConnect:
        m_sink->SvrClientConnect(row, e.value);
        break;
    case SvrDisconnect:
        m_sink->SvrClientDisconnect(row, e.value);
        break;
    case UDPSend:
        m_sink->OnUDPSend(row);
        break;
    case UDPNoTarget:
        m_sink->OnUDPNoTarget(row);
        break;
    case NetReceive:
        m_sink->NetReceive(row, e.value, e.data);
        break;
    case SysSend:
        m_sink->OnSysSendData(row, e.data);
        break;
    case NetState:
        m_sink->ShowNetState(row, e.text);
        break;
    case SvrRetry:
        m_sink->ServerRetried(row, e.value != 0);
        break;
    case Dropped:
        break;
    }
}
