#pragma once

#include "IBridgeReceiveListener.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>

class QTimer;

class TVSCOM2NetUnit;

// Whoever shows a bridge's events (the main window) takes them through this, on the relay's
// thread; the first argument is the bridge's row at the moment of delivery.
class IBridgeEventSink
{
public:
    virtual void COMOpenClose(int index, bool Opened) = 0;
    virtual void COMReceive(int index, int Count, const QByteArray &Data) = 0;
    virtual void COMParam(int index, int Baudrate, const QString &ParamText) = 0;
    virtual void ClntConnect(int index) = 0;
    virtual void ClntConnecting(int index) = 0;
    virtual void ClntDisconnect(int index) = 0;
    virtual void SvrClientConnect(int index, int Clients) = 0;
    virtual void SvrClientDisconnect(int index, int Clients) = 0;
    virtual void OnUDPSend(int index) = 0;
    virtual void OnUDPNoTarget(int index) = 0;
    virtual void NetReceive(int index, int Count, const QByteArray &Data) = 0;
    virtual void OnSysSendData(int index, const QByteArray &Data) = 0;
    virtual void ShowNetState(int index, const QString &Text) = 0;
    // The periodic retry of a TCP server that was not listening: whether it listens now.
    virtual void ServerRetried(int index, bool Listening) = 0;
    // Received bytes (from the port, or FromNet) that the relay dropped because this side fell
    // too far behind (MaxQueuedData), at their place among the events; the counters hold them.
    virtual void DataNotShown(int index, bool FromNet, qint64 Bytes)
    {
        Q_UNUSED(index);
        Q_UNUSED(FromNet);
        Q_UNUSED(Bytes);
    }

protected:
    ~IBridgeEventSink() = default;
};

// Carries one bridge's events to the thread the relay lives on (the windows'), in the order the
// bridge raised them, however busy that thread is, and hands them to its sink there. In the
// program the bridge runs on one of the I/O threads (Unit_IOThreads.h): its events are queued
// here on that thread and handed on in batches, each with the row the bridge has at the moment
// of delivery, so a row that moved meanwhile is still the right one.
//
// Received bytes only travel along while SetWithData(true) (someone watches this port); else a
// receive event carries no data and consecutive ones are merged, so an unwatched busy port costs
// the windows' thread one event per batch. After a batch that carried bytes the next one waits
// DataBatchMs: every batch wakes the windows' thread, and for a watched port in full flow those
// wake-ups, one per packet or two, cost its byte road more than the bytes themselves. The first
// events after a quiet moment still go at once. Should the receiving thread fall far behind, the
// oldest queued data is dropped beyond MaxQueuedData and the sink told how much at that place
// (DataNotShown); a watcher keeps less than that anyway.
//
// Events of a bridge that has no row yet (RowIndex < 0) wait until it has one and the relay is
// drained again (DeliverPending, or the bridge's next event).
//
// Delete the relay only once its bridge is gone or can no longer raise events nor run a call
// posted with the relay in it; the sink must outlive the relay, or be let go first (Detach).
class TBridgeRelay : public QObject, private IBridgeReceiveListener
{
    Q_OBJECT
public:
    TBridgeRelay(TVSCOM2NetUnit *Bridge, IBridgeEventSink &Sink, QObject *parent = nullptr);

    TVSCOM2NetUnit *Bridge() const { return m_bridge; }
    void SetWithData(bool On);

    // For a bridge that outlives whoever showed its events: from here on the relay hands nothing
    // on (what is queued is dropped, what comes later too) and goes once its bridge is gone,
    // since until then the bridge may still raise events or run a call that uses the relay.
    // On the relay's thread.
    void Detach();

    // Hands on at once what is queued; for a caller that has just waited for the bridge and
    // must see its events before going on.
    void DeliverPending() { Drain(); }

    static constexpr qint64 MaxQueuedData = 16 * 1024 * 1024;
    static constexpr int DataBatchMs = 10;

    // While the windows will read every bridge's live counters shortly anyway (their refresh is
    // due), a receive event without data has nothing to tell and is not queued at all: a busy
    // port then wakes the windows' thread about ten times a second, not once a packet.
    static void SetCountersDue(bool Due);

    // Called on the bridge's thread by one who has just changed the bridge's network side: the
    // row's network state becomes Text at this point among the bridge's events, so that what the
    // new socket reports afterwards is shown over it, and nothing older.
    void PushNetState(const QString &Text);
    // Called on the bridge's thread by the periodic retry of a TCP server that was not
    // listening: whether it listens now.
    void PushServerRetry(bool Listening);

    // Whether the reconnect timer has anything to look at on this bridge. A connected client, a
    // listening server or a UDP port with its target costs the timer nothing at idle: its tick
    // skips them rather than waking their thread. Set on the bridge's thread only: by what may
    // take the network side down (a disconnect, a new network state) and by
    // TBridgeTable::RetryDueNow after the bridge's start, after each TBridgeTable::Call and after
    // each retry. Until the first look a bridge counts as due.
    bool RetryDue() const { return m_retryDue.load(std::memory_order_relaxed); }
    void SetRetryDue(bool Due) { m_retryDue.store(Due, std::memory_order_relaxed); }

private:
    enum Kind : quint8 {
        OpenClose, COMReceive, COMParam, ClntConnect, ClntConnecting, ClntDisconnect,
        SvrConnect, SvrDisconnect, UDPSend, UDPNoTarget, NetReceive, SysSend, NetState, SvrRetry, Dropped
    };
    struct Event;
    // Hands an event to the sink's call that shows it, on the bridge's row.
    using Deliverer = void (*)(IBridgeEventSink &Sink, int Row, const Event &E);
    struct Event
    {
        Kind kind;
        Deliverer deliver = nullptr; // null once the event is Dropped
        int value = 0;
        QString text;
        QByteArray data;
        qint64 dropped = 0; // a Dropped event: the bytes it had
        bool fromNet = false;
    };
    // One of the bridge's events, wired once: what Signal raises on the bridge's thread is queued
    // as kind and reaches the sink's Call, with the same arguments and the row in place of the
    // bridge's index, on the relay's thread.
    template <auto Call, class... Args>
    void Forward(void (TVSCOM2NetUnit::*Signal)(int, Args...), Kind kind);
    // On the bridge's thread.
    template <auto Call, class... Args>
    void Push(Kind kind, const Args &...args);
    void Push(Event e);
    // IBridgeReceiveListener: the bridge's receive events, told by a call.
    void ReceivedFromCOM(int Row, int Count, const QByteArray &Data) override;
    void ReceivedFromNet(int Row, int Count, const QByteArray &Data) override;
    // True when a receive event is dealt with (dropped or merged) without being pushed.
    bool TakeBareReceive(Kind kind, int Count);
    void TrimLocked();
    // On the relay's thread.
    void Drain();
    void Deliver(const Event &e);

    static std::atomic<bool> s_countersDue;

    TVSCOM2NetUnit *m_bridge;
    IBridgeEventSink *m_sink; // null once detached
    std::atomic<bool> m_withData{false};
    std::atomic<bool> m_retryDue{true};
    QMutex m_lock;
    std::deque<Event> m_queue;
    bool m_drainPosted = false;     // a drain is on its way: posted, or the batch timer runs
    QTimer *m_batchTimer = nullptr; // the next drain after a batch that carried bytes
    qint64 m_queuedData = 0;
    size_t m_trimFrom = 0; // entries before this hold no data any more
};
