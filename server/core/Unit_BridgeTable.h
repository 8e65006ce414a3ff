#pragma once

#include "Unit_IOThreads.h"
#include "VSCOM2Net.h"

#include <QHash>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QObject;
class IBridgeEventSink;
class TBridgeRelay;

// The program's bridges as the windows see them: the slot of each COM number (VSCOM2NetArr), the
// relay that brings each bridge's events to the windows' thread, and the two ways to reach a
// bridge on its own thread. Call waits for the answer, for the few places that go on with it
// (a port's start, the add and edit dialog, a command the user gave); Post does not, for
// everything periodic, whose outcome comes back among the bridge's events.
//
// Used on the windows' thread only. A bridge is destroyed only by Release, on that thread, once
// no other thread holds it: an add thread inside the control's create call holds its bridge
// until it ends, and the close leaves such a bridge alone (TAddCNThread::Abandon).
class TBridgeTable
{
public:
    // RowCOMName: the COM name cell of a row of the port list; Sink takes every relay's events.
    TBridgeTable(std::function<QString(int Row)> RowCOMName, IBridgeEventSink &Sink, QObject *RelayParent);
    TBridgeTable(const TBridgeTable &) = delete;
    TBridgeTable &operator=(const TBridgeTable &) = delete;

    // Makes a bridge on one of the I/O threads.
    static TVSCOM2NetUnit *New(bool TCPClntKeepAlive, bool TCPSvrKeepAlive, bool RFC2217,
                               bool StrictBaudrate, int PacketTimeOut, int PacketBufferSize,
                               const QString &CloudId, const QString &CloudPw);
    // The slot of a COM number; for a number out of range, an empty slot of its own.
    static TVSCOM2NetUnit *&SlotOf(int COMNo);
    static TVSCOM2NetUnit *BridgeOf(int COMNo) { return SlotOf(COMNo); }
    // The bridge of a row; null for a row without one or whose name is no COM name.
    TVSCOM2NetUnit *BridgeOfRow(int Row) const;

    // Makes the bridge's relay; null when it has one already.
    TBridgeRelay *Bind(TVSCOM2NetUnit *Bridge);
    // The relay of a bound bridge, else null.
    TBridgeRelay *RelayOf(TVSCOM2NetUnit *Bridge) const { return m_relays.value(Bridge); }
    // Destroys a bridge on its thread, then its relay; its pending events go with it.
    void Release(TVSCOM2NetUnit *Bridge);
    // For a bridge that stays alive when the table's owner goes (held by an add thread the close
    // gave up on): its relay no longer reaches the sink and lives on until the bridge is gone.
    void Abandon(TVSCOM2NetUnit *Bridge);
    // Hands on what the bridge's relay holds (see TBridgeRelay::DeliverPending).
    void DeliverPending(TVSCOM2NetUnit *Bridge);
    // The bridges whose relay has a retry due (TBridgeRelay::RetryDue), in the order of their
    // rows; the others are not looked at, so that a tick over ports that are all up costs next
    // to nothing.
    std::vector<std::pair<TVSCOM2NetUnit *, TBridgeRelay *>> RetryDue() const;
    // Tells every relay whether the monitor wants its bridge's bytes.
    void SetWithData(const std::function<bool(int Row)> &Watched);

    // Runs Fn on the bridge's thread and waits for it. What the bridge reported meanwhile reaches
    // the windows before this returns, as it would if the bridge ran on this thread, so that what
    // the caller writes into the row afterwards is not overwritten by an older event.
    template <class F>
    auto Call(TVSCOM2NetUnit *Bridge, F &&Fn) -> decltype(Fn())
    {
        struct Deliver
        {
            TBridgeTable *t;
            TVSCOM2NetUnit *b;
            ~Deliver() { t->DeliverPending(b); }
        } deliver{this, Bridge};
        // Fn may have changed the network side (a new mode, address or port): what the
        // reconnect timer has to do is looked at again, after Fn, on the bridge's thread.
        TBridgeRelay *r = RelayOf(Bridge);
        return RunOn(Bridge, [&]() -> decltype(Fn()) {
            struct Look
            {
                TBridgeRelay *r;
                TVSCOM2NetUnit *b;
                ~Look() { NoteRetryDue(r, b); }
            } look{r, Bridge};
            return Fn();
        });
    }
    // Runs Fn on the bridge's thread later and returns at once, for a change whose outcome
    // comes back among the bridge's events; what the reconnect timer has to do is looked at
    // again after it, as after Call. Dropped should the bridge go first.
    template <class F>
    void Apply(TVSCOM2NetUnit *Bridge, F &&Fn)
    {
        // The relay outlives every call posted to its bridge (Release, Abandon).
        TBridgeRelay *r = RelayOf(Bridge);
        PostTo(Bridge, [r, Bridge, Fn = std::forward<F>(Fn)]() mutable {
            Fn();
            NoteRetryDue(r, Bridge);
        });
    }
    // Runs Fn on the bridge's thread later and returns at once; dropped should the bridge go
    // first.
    template <class F>
    static void Post(TVSCOM2NetUnit *Bridge, F &&Fn)
    {
        PostTo(Bridge, std::forward<F>(Fn));
    }

    // On the bridge's thread: whether the reconnect timer has anything to do for it (a client
    // neither connected nor connecting, a server not listening, a UDP remote name unresolved).
    static bool RetryDueNow(const TVSCOM2NetUnit *Bridge);

private:
    // On the bridge's thread; R may be null.
    static void NoteRetryDue(TBridgeRelay *R, const TVSCOM2NetUnit *Bridge);

    std::function<QString(int)> m_rowCOMName;
    IBridgeEventSink &m_sink;
    QObject *m_relayParent;
    QHash<TVSCOM2NetUnit *, TBridgeRelay *> m_relays;
};
