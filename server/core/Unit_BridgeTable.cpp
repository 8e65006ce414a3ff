#include "Unit_BridgeTable.h"

#include "Unit_BridgeRelay.h"
#include "Unit_ProText.h"

#include <algorithm>

TBridgeTable::TBridgeTable(std::function<QString(int Row)> RowCOMName, IBridgeEventSink &Sink,
                           QObject *RelayParent)
    : m_rowCOMName(std::move(RowCOMName))
    , m_sink(Sink)
    , m_relayParent(RelayParent)
{
}

TVSCOM2NetUnit *TBridgeTable::New(bool TCPClntKeepAlive, bool TCPSvrKeepAlive, bool RFC2217,
                                  bool StrictBaudrate, int PacketTimeOut, int PacketBufferSize,
                                  const QString &CloudId, const QString &CloudPw)
{
    return TIOThreads::Instance().Create([&] {
        return new TVSCOM2NetUnit(nullptr, TCPClntKeepAlive, TCPSvrKeepAlive, RFC2217, StrictBaudrate,
                                  PacketTimeOut, PacketBufferSize, CloudId, CloudPw);
    });
}

TVSCOM2NetUnit *&TBridgeTable::SlotOf(int COMNo)
{
    static TVSCOM2NetUnit *none = nullptr;
    none = nullptr;
    return COMNo >= 0 && COMNo < 256 ? VSCOM2NetArr[COMNo] : none;
}

TVSCOM2NetUnit *TBridgeTable::BridgeOfRow(int Row) const
{
    // A row's name is "COMn", with the mark of a local port in the middle for some; a name that
    // was hand-edited into something else has no bridge.
    try {
        return BridgeOf(GetCOMNo(m_rowCOMName(Row)));
    } catch (const EConvertError &) {
        return nullptr;
    }
}

TBridgeRelay *TBridgeTable::Bind(TVSCOM2NetUnit *Bridge)
{
    if (!Bridge || m_relays.contains(Bridge))
        return nullptr;
    auto *r = new TBridgeRelay(Bridge, m_sink, m_relayParent);
    m_relays.insert(Bridge, r);
    // Its start is over: whether the reconnect timer needs it is known now, rather than at the
    // first tick waking every port at once.
    Post(Bridge, [r, Bridge] { NoteRetryDue(r, Bridge); });
    return r;
}

void TBridgeTable::Release(TVSCOM2NetUnit *Bridge)
{
    if (!Bridge)
        return;
    TBridgeRelay *r = m_relays.take(Bridge);
    // The bridge first: once it is gone it raises nothing more, and deleting the relay then
    // drops whatever it still held.
    TIOThreads::Instance().Destroy(Bridge);
    delete r;
}

void TBridgeTable::Abandon(TVSCOM2NetUnit *Bridge)
{
    // The bridge still holds the relay: its events are connected to it directly, and calls
    // posted to it (the start's look at its retry, the reconnect tick's) carry its pointer.
    if (TBridgeRelay *r = m_relays.take(Bridge))
        r->Detach();
}

void TBridgeTable::DeliverPending(TVSCOM2NetUnit *Bridge)
{
    if (TBridgeRelay *r = m_relays.value(Bridge))
        r->DeliverPending();
}

bool TBridgeTable::RetryDueNow(const TVSCOM2NetUnit *Bridge)
{
    switch (Bridge->Mode) {
    case 1:
        // A connection under way is not: should it fail, its disconnect marks the bridge.
        return !Bridge->ClientConnected() && !Bridge->ClientConnecting();
    case 2:
        return !Bridge->ServerListening();
    case 3:
        return Bridge->UDPTargetPending();
    default:
        return false;
    }
}

void TBridgeTable::NoteRetryDue(TBridgeRelay *R, const TVSCOM2NetUnit *Bridge)
{
    if (R)
        R->SetRetryDue(RetryDueNow(Bridge));
}

std::vector<std::pair<TVSCOM2NetUnit *, TBridgeRelay *>> TBridgeTable::RetryDue() const
{
    std::vector<std::pair<TVSCOM2NetUnit *, TBridgeRelay *>> due;
    for (auto it = m_relays.cbegin(); it != m_relays.cend(); ++it) {
        TVSCOM2NetUnit *b = it.key();
        // Only a bridge that is its row's: one whose row is gone or not there yet is left alone.
        if (it.value()->RetryDue() && b->RowIndex >= 0 && BridgeOfRow(b->RowIndex) == b)
            due.emplace_back(b, it.value());
    }
    std::sort(due.begin(), due.end(), [](const auto &x, const auto &y) { return x.first->RowIndex < y.first->RowIndex; });
    return due;
}

void TBridgeTable::SetWithData(const std::function<bool(int Row)> &Watched)
{
    for (auto it = m_relays.cbegin(); it != m_relays.cend(); ++it)
        it.value()->SetWithData(Watched(it.key()->RowIndex));
}
