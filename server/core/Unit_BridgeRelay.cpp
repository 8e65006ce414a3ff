#include "Unit_BridgeRelay.h"

#include "VSCOM2Net.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

#include <type_traits>
#include <utility>

namespace {

// An event holds the arguments of its signal after the bridge's index: a count or a flag in
// value, bytes in data, a text in text (no signal has two of one kind).
template <class E> void Put(E &e, int v) { e.value = v; }
template <class E> void Put(E &e, bool v) { e.value = v; }
template <class E> void Put(E &e, const QByteArray &v) { e.data = v; }
template <class E> void Put(E &e, const QString &v) { e.text = v; }

template <class T, class E>
decltype(auto) Take(const E &e)
{
    if constexpr (std::is_same_v<T, bool>)
        return e.value != 0;
    else if constexpr (std::is_same_v<T, int>)
        return e.value;
    else if constexpr (std::is_same_v<T, QByteArray>)
        return (e.data);
    else {
        static_assert(std::is_same_v<T, QString>);
        return (e.text);
    }
}

template <class E, class... Args>
void CallSink(IBridgeEventSink &sink, void (IBridgeEventSink::*call)(int, Args...), int row, const E &e)
{
    (sink.*call)(row, Take<std::decay_t<Args>>(e)...);
}

template <auto Call, class E>
void DeliverTo(IBridgeEventSink &sink, int row, const E &e)
{
    CallSink(sink, Call, row, e);
}

} // namespace

template <auto Call, class... Args>
void TBridgeRelay::Forward(void (TVSCOM2NetUnit::*Signal)(int, Args...), Kind kind)
{
    // Direct: the lambda runs on the bridge's thread, in the order of its events.
    connect(m_bridge, Signal, this, [this, kind](int, Args... args) { Push<Call>(kind, args...); },
            Qt::DirectConnection);
}

template <auto Call, class... Args>
void TBridgeRelay::Push(Kind kind, const Args &...args)
{
    Event e{};
    e.kind = kind;
    e.deliver = &DeliverTo<Call, Event>;
    (Put(e, args), ...);
    Push(std::move(e));
}

TBridgeRelay::TBridgeRelay(TVSCOM2NetUnit *Bridge, IBridgeEventSink &Sink, QObject *parent)
    : QObject(parent)
    , m_bridge(Bridge)
    , m_sink(&Sink)
{
    m_batchTimer = new QTimer(this);
    m_batchTimer->setSingleShot(true);
    connect(m_batchTimer, &QTimer::timeout, this, &TBridgeRelay::Drain);
    // The bridge's events, each with the sink's call that shows it. The receive events of every
    // packet come by a call (ReceivedFromCOM, ReceivedFromNet); the others through the signals.
    using B = TVSCOM2NetUnit;
    using S = IBridgeEventSink;
    Forward<&S::COMOpenClose>(&B::OnCOMOpenClose, OpenClose);
    Forward<&S::COMParam>(&B::OnCOMParam, COMParam);
    Forward<&S::ClntConnect>(&B::OnClntConnect, ClntConnect);
    Forward<&S::ClntConnecting>(&B::OnClntConnecting, ClntConnecting);
    Forward<&S::ClntDisconnect>(&B::OnClntDisconnect, ClntDisconnect);
    Forward<&S::SvrClientConnect>(&B::OnSvrClientConnect, SvrConnect);
    Forward<&S::SvrClientDisconnect>(&B::OnSvrClientDisconnect, SvrDisconnect);
    Forward<&S::OnUDPSend>(&B::OnUDPSend, UDPSend);
    Forward<&S::OnUDPNoTarget>(&B::OnUDPNoTarget, UDPNoTarget);
    Forward<&S::OnSysSendData>(&B::OnSysSendData, SysSend);
    m_bridge->SetReceiveListener(this);
}

void TBridgeRelay::ReceivedFromCOM(int, int Count, const QByteArray &Data)
{
    if (!TakeBareReceive(COMReceive, Count))
        Push<&IBridgeEventSink::COMReceive>(COMReceive, Count, Data);
}

void TBridgeRelay::ReceivedFromNet(int, int Count, const QByteArray &Data)
{
    if (!TakeBareReceive(NetReceive, Count))
        Push<&IBridgeEventSink::NetReceive>(NetReceive, Count, Data);
}

bool TBridgeRelay::TakeBareReceive(Kind kind, int Count)
{
    // What Push does with a receive event of a port nobody watches, the case of every packet,
    // without building the event first: dropped while a refresh is due, else merged into the
    // last one when that is a bare receive of the same direction.
    if (m_withData.load(std::memory_order_relaxed))
        return false;
    if (s_countersDue.load())
        return true;
    QMutexLocker locker(&m_lock);
    if (!m_sink)
        return true;
    if (m_queue.empty())
        return false;
    Event &last = m_queue.back();
    if (last.kind != kind || !last.data.isEmpty())
        return false;
    last.value = Count;
    return true;
}

void TBridgeRelay::PushNetState(const QString &Text)
{
    Push<&IBridgeEventSink::ShowNetState>(NetState, Text);
}

void TBridgeRelay::PushServerRetry(bool Listening)
{
    Push<&IBridgeEventSink::ServerRetried>(SvrRetry, Listening);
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

void TBridgeRelay::Push(Event e)
{
    const Kind kind = e.kind;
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
            last.value = e.value;
            return;
        }
    }
    if (!keepData)
        e.data = QByteArray();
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
            e.deliver = nullptr;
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
    if (!m_sink || !e.deliver)
        return;
    e.deliver(*m_sink, m_bridge->RowIndex, e);
}
