// The program's ports: making or changing one, the rows it writes, the save of the list.
#include "Unit_PortList.h"

#include "Unit_BridgeRelay.h"
#include "Unit_BridgeTable.h"
#include "Unit_IOThreads.h"
#include "Unit_ProText.h"
#include "Unit_ShowMsg.h"
#include "Unit_lang_Pro.h"
#include "TVSPortAx.h"
#include "VSCOM2Net.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

const QString kTCPClient = QStringLiteral("TCP Client");
const QString kTCPServer = QStringLiteral("TCP Server");
const QString kUDP = QStringLiteral("UDP");

// "com5" and "COM05" (a hand-edited program.ini) are COM5; anything else that is not "COM" and a
// number 1 to 255 is 0: it takes no slot, so it cannot block the port it resembles.
int comNumber(const QString &COMName)
{
    static const QRegularExpression comName(QStringLiteral("^COM0*([1-9][0-9]{0,2})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comName.match(COMName);
    const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
    return n <= 255 ? n : 0;
}

} // namespace

TPortList &PortList()
{
    static TPortList list;
    return list;
}

TPortResult TPortList::MakePort(const TPortFields &Port)
{
    return make(Port, false);
}

TPortResult TPortList::RestorePort(const TPortFields &Port)
{
    return make(Port, true);
}

QList<TRcd_CN> TPortList::PortRows() const
{
    TPortRows *rows = m_rows;
    return rows ? rows->PortRows() : QList<TRcd_CN>();
}

void TPortList::NoteServerListening(const QString &COMName, const QString &LocalPort, bool Listening)
{
    QString line;
    if (!Listening && !m_notListening.contains(COMName)) {
        m_notListening.insert(COMName);
        line = ExtraText("lang_Start_ServerCannotListen").arg(COMName, LocalPort);
    } else if (Listening && m_notListening.remove(COMName)) {
        line = ExtraText("lang_Start_ServerListens").arg(COMName, LocalPort);
    }
    if (!line.isEmpty())
        std::fprintf(stderr, "Corvel-Lumport: %s\n", line.toLocal8Bit().constData());
}

void TPortList::SaveAddedRow(QWidget *BoxParent)
{
    if (!SavePortList())
        ShowIniWriteFailure(BoxParent);
}

TPortResult TPortList::make(const TPortFields &Port, bool OnlyNew)
{
    try {
        TRcd_CN r = Port.Record;
        if (r.RegID.isEmpty())
            r.RegID = QStringLiteral("0");
        const QString mark = Text("lang_Add_xLocal");
        const bool isLocal = !mark.isEmpty() && r.COMName.contains(mark);
        if (isLocal)
            r.COMName.remove(mark);
        const int n = comNumber(r.COMName);
        if (n == 0)
            return TPortResult::NoPortName;
        r.COMName = QStringLiteral("COM%1").arg(n);
        TPortRows *rows = m_rows;
        if (!rows)
            return TPortResult::Error;

        if (!VSCOM2NetArr[n]) {
            if (isLocal) {
                if (ShowMsgBox(rows->BoxParent(), r.COMName + Text("lang_Hint_CoverLocalCOM"), QString(),
                               QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                    != QMessageBox::Yes)
                    return TPortResult::Declined;
            }
            // The buffer size is the process-wide setting as it is when the bridge is made; a
            // bridge keeps its size until it goes.
            TVSCOM2NetUnit *bridge = TBridgeTable::New(Port.TCPClntKeepAlive, Port.TCPSvrKeepAlive, Port.RFC2217,
                                                       Port.StrictBaudrate, Port.PacketTimeOut, ComPktBufferSize,
                                                       r.CloudId, r.CloudPw);
            if (!bridge->VSPort || !bridge->VSPort->IsValid()) {
                // The control is not registered (or its library is broken): no port can be made.
                TIOThreads::Instance().Destroy(bridge);
                return TPortResult::Error;
            }
            VSCOM2NetArr[n] = bridge;
            rows->BindBridge(bridge);
            new TAddCNThread(*this, r.Remarks, r.COMName, r.NetProtocol, r.RemoteIP, r.RemotePort, r.LocalPort,
                             r.RegID, n, VSCOM2NetArr[n]);
            return TPortResult::Done;
        }
        // A second saved entry for a port leaves the first one's port as it is.
        if (OnlyNew)
            return TPortResult::PortTaken;

        TVSCOM2NetUnit *b = VSCOM2NetArr[n];
        if (b->RowIndex < 0) {
            // Still being created: nothing to change.
            return TPortResult::Done;
        }
        // Everything the bridge holds is set on its own thread; the row is written here, except
        // its network state, which takes its place among the bridge's events (a connection made
        // before this call returns must not be overwritten by "Connecting...").
        // A protocol the dialog did not offer (an empty choice) is a TCP client, and the row and
        // the file say so.
        r.NetProtocol = r.NetProtocol == kTCPServer || r.NetProtocol == kUDP ? r.NetProtocol : kTCPClient;
        const QString &protocol = r.NetProtocol;
        struct Redo
        {
            bool failed = false;
            bool recreated = false;
            bool opened = false;
            bool listening = false;
            QString param;
            int localPort = 0;
        };
        const int regId = StrToInt(r.RegID);
        const int serverPort = protocol == kTCPServer ? StrToPort(r.LocalPort) : 0;
        const int udpRemote = protocol == kUDP ? StrToPort(r.RemotePort) : 0;
        const int udpLocal = protocol == kUDP ? StrToPort(r.LocalPort) : 0;
        const int clientPort = protocol == kTCPClient ? StrToPort(r.RemotePort) : 0;
        const QString connecting = Text("lang_Lv_CltConnecting");
        const QString inUse = Text("lang_Hint_PortInUse");
        const QString started = Text(protocol == kTCPServer ? "lang_Lv_SvrListen" : "lang_Lv_UDPCreate");
        TBridgeRelay *relay = rows->Bridges().RelayOf(b);
        const Redo done = rows->Bridges().Call(b, [&]() -> Redo {
            Redo d;
            if (!b->VSPort->PortExists()) {
                // Its row says the port could not be made; try again now, or say it failed.
                if (!b->CreatePort(r.COMName)) {
                    d.failed = true;
                    return d;
                }
                d.recreated = true;
                d.opened = b->RefreshOpened();
                d.param = d.opened ? b->GetParamText() : QString();
            }
            b->TCPClntKeepAlive = Port.TCPClntKeepAlive;
            b->TCPSvrKeepAlive = Port.TCPSvrKeepAlive;
            b->RFC2217 = Port.RFC2217;
            b->SetStrictBaudrate(Port.StrictBaudrate);
            b->SetPacketTimeOut(Port.PacketTimeOut);
            b->RegID = uint16_t(regId);
            b->CloudId = r.CloudId;
            b->CloudPw = r.CloudPw;
            QString state;
            if (protocol == kTCPServer) {
                d.listening = b->StartTCPServer(serverPort);
                state = d.listening ? started : inUse;
            } else if (protocol == kUDP) {
                state = b->StartUDP(r.RemoteIP, udpRemote, udpLocal) ? started : inUse;
            } else {
                // The connection completes on this thread's event loop, which this call holds:
                // whatever the new socket reports comes after this text.
                b->StartTCPClient(r.RemoteIP, clientPort, regId);
                state = connecting;
            }
            if (relay)
                relay->PushNetState(state);
            d.localPort = b->LocalPort;
            return d;
        });
        if (done.failed)
            return TPortResult::Error;
        if (done.recreated)
            rows->WritePortState(b->RowIndex, done.param,
                                 Text(done.opened ? "lang_Lv_COMOpen" : "lang_Lv_COMClose"));

        if (protocol == kTCPServer) {
            NoteServerListening(r.COMName, r.LocalPort, done.listening);
            if (done.localPort > 0)
                r.LocalPort = QString::number(done.localPort); // the port chosen for 0
            r.RemoteIP = r.RemotePort = QStringLiteral("--");
        } else if (protocol == kUDP) {
            if (done.localPort > 0)
                r.LocalPort = QString::number(done.localPort);
        } else {
            r.LocalPort = QStringLiteral("--");
        }
        rows->WriteRow(b->RowIndex, r);
        // The port serves as changed; only the file refused it, and that is what the user learns.
        if (!SavePortList())
            ShowMsgBox(rows->BoxParent(), ExtraText("lang_Add_NotSaved").arg(r.COMName, IniLastError()), QString(),
                       QMessageBox::Critical, QMessageBox::Ok);
        return TPortResult::Done;
    } catch (const std::exception &) {
        return TPortResult::Error;
    }
}

bool IsCOMInList(const QString &COMName)
{
    if (COMName.contains(QLatin1Char('*')))
        return true;
    const QList<TRcd_CN> rows = PortList().PortRows();
    return std::any_of(rows.cbegin(), rows.cend(), [&](const TRcd_CN &r) { return r.COMName == COMName; });
}

void ShowIniWriteFailure(QWidget *Parent)
{
    static quint64 shownAfter = std::numeric_limits<quint64>::max(); // writes done when last said
    if (!IniLastErrorIsNew() || shownAfter == IniWritesDone())
        return;
    shownAfter = IniWritesDone();
    ShowMsgBox(Parent, IniLastError(), QString(), QMessageBox::Critical, QMessageBox::Ok);
}
