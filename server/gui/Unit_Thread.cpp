/*
 * Worker threads that create or delete a bridge's port away from the GUI thread. TAddCNThread
 * starts itself when constructed and creates the port in run. It then blocks while SyncAddRow runs
 * on frm_Main's thread, starting the network side, inserting the list row in creation order and
 * saving the port list; when finished the thread object deletes itself. s_running counts threads
 * still working, and s_lastOrder hands each thread a larger Order. TDelCNThread only calls
 * DeletePort on its slot's bridge.
 */
#include "Unit_Thread.h"

#include "Unit_Ini.h"
#include "Unit_Main.h"
#include "Unit_ProText.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"

#include <QMetaObject>

// Atomic because the constructing thread increments it while each worker thread decrements it at
// the end of run.
std::atomic<int> TAddCNThread::s_running{0};
// Incremented without a lock in the constructor, so Order values stay unique only while threads
// are constructed from one thread.
qint64 TAddCNThread::s_lastOrder = 0;

// Discards the text, so errors caught in run leave no trace.
void WriteLog(const QString &Text)
{
    Q_UNUSED(Text);
}

TAddCNThread::TAddCNThread(const QString &Remarks_, const QString &COMName_,
                           const QString &NetProtocol_, const QString &RemoteIP_,
                           const QString &RemotePort_, const QString &LocalPort_,
                           const QString &RegID_, int COMNo_, TVSCOM2NetUnit *&Slot_)
    : Slot(Slot_)
    , Remarks(Remarks_)
    , COMName(COMName_)
    , NetProtocol(NetProtocol_)
    , RemoteIP(RemoteIP_)
    , RemotePort(RemotePort_)
    , LocalPort(LocalPort_)
    , RegID(RegID_)
    , COMNo(COMNo_)
    , Order(++s_lastOrder)
{
    // Counted before start, so Running includes a thread whose run has not begun.
    ++s_running;
    // The object deletes itself once finished, so a caller must not use its pointer afterwards.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start(QThread::HighPriority);
}

TAddCNThread::~TAddCNThread()
{
    wait();
}

int TAddCNThread::Running()
{
    return s_running.load();
}

void TAddCNThread::run()
{
    TVSCOM2NetUnit *bridge = Slot;
    try {
        if (bridge && bridge->CreatePort(COMName)) {
            const QString text = bridge->GetParamText();
            const bool opened = bridge->RefreshOpened();
            // A port that did not open shows no parameters in its row.
            ParamText = opened ? text : QString();
            COMState = GetLangText(opened ? QStringLiteral("lang_Lv_COMOpen") : QStringLiteral("lang_Lv_COMClose"));
            if (frm_Main)
                QMetaObject::invokeMethod(frm_Main, [this] { SyncAddRow(); }, Qt::BlockingQueuedConnection);
        }
    } catch (const std::exception &e) {
        WriteLog(QString::fromLocal8Bit(e.what()));
    }
    // Also reached when CreatePort fails or a std::exception was caught, so the count still falls.
    --s_running;
}

void TAddCNThread::SyncAddRow()
{
    TVSCOM2NetUnit *bridge = Slot;
    if (!bridge || !frm_Main)
        return;
    // A port or ID that is no whole number (a hand-edited program.ini) opens no socket; the row
    // still appears and says why.
    try {
        if (NetProtocol == QLatin1String("TCP Client")) {
            // A conversion error jumps to the catch before the Start call, leaving the input-error
            // text as NetState.
            const int port = StrToPort(RemotePort);
            const int reg = StrToInt(RegID);
            bridge->StartTCPClient(RemoteIP, port, reg);
            NetState = GetLangText(QStringLiteral("lang_Lv_CltConnecting"));
        } else if (NetProtocol == QLatin1String("TCP Server")) {
            const bool ok = bridge->StartTCPServer(StrToPort(LocalPort));
            NetState = GetLangText(ok ? QStringLiteral("lang_Lv_SvrListen") : QStringLiteral("lang_Hint_PortInUse"));
        } else if (NetProtocol == QLatin1String("UDP")) {
            const int remote = StrToPort(RemotePort);
            const int local = StrToPort(LocalPort);
            const bool ok = bridge->StartUDP(RemoteIP, remote, local);
            NetState = GetLangText(ok ? QStringLiteral("lang_Lv_UDPCreate") : QStringLiteral("lang_Hint_PortInUse"));
        }
    } catch (const EConvertError &) {
        NetState = GetLangText(QStringLiteral("lang_Hint_InputErr"));
    }
    // Columns that do not apply to the protocol show "--". This is set after the start calls,
    // which needed the real values.
    if (NetProtocol == QLatin1String("TCP Client")) {
        LocalPort = QStringLiteral("--");
    } else if (NetProtocol == QLatin1String("TCP Server")) {
        RemoteIP = QStringLiteral("--");
        RemotePort = QStringLiteral("--");
    }

    // The row is placed by Order, so rows keep creation order even when threads finish out of
    // order. The row index is stored in the bridge below so later updates find its row.
    const int row = frm_Main->InsertRowInOrder(Order, {Remarks, COMName, ParamText, COMState, NetProtocol, RemoteIP, RemotePort,
                                         LocalPort, QStringLiteral("0"), QStringLiteral("0"), NetState, RegID,
                                         bridge->CloudId, bridge->CloudPw});
    bridge->RowIndex = row;
    bridge->COMNo = COMNo;
    frm_Main->BindBridge(bridge);
    // The list is saved again after every added row.
    SavePortList();
}

TDelCNThread::TDelCNThread(TVSCOM2NetUnit *&Slot_)
    : Slot(Slot_)
{
    start(QThread::TimeCriticalPriority);
}

void TDelCNThread::run()
{
    // Does nothing when the slot holds no bridge.
    if (Slot)
        Slot->DeletePort();
}
