#include "Unit_Thread.h"

#include "Unit_BridgeTable.h"
#include "Unit_Ini.h"
#include "Unit_PortRows.h"
#include "Unit_ProText.h"
#include "Unit_lang_Pro.h"
#include "TVSPortAx.h"
#include "VSCOM2Net.h"


#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QSemaphore>

#include <memory>
#include <mutex>

std::atomic<int> TAddCNThread::s_running{0};
qint64 TAddCNThread::s_lastOrder = 0;

namespace {

// The add and delete threads take no events: what they hand on goes to other threads' loops. Qt
// still gives every thread an event loop when it starts, and that loop's wake-up needs a
// descriptor; while a flooded TCP server holds every one, GLib would end the program the moment
// a port is added or the ports are closed. This loop needs none.
class TNoEventsDispatcher final : public QAbstractEventDispatcher
{
public:
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier *) override { qWarning("TNoEventsDispatcher: no notifiers here"); }
    void unregisterSocketNotifier(QSocketNotifier *) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject *) override { qWarning("TNoEventsDispatcher: no timers here"); }
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject *) override { return false; }
    QList<TimerInfo> registeredTimers(QObject *) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
};

// The bridges the add threads hold. A close that gives up waiting starts a new generation: the
// threads of the older ones are abandoned.
std::mutex s_holdLock;
QSet<TVSCOM2NetUnit *> s_held;
quint64 s_generation = 0;
} // namespace

QSet<TVSCOM2NetUnit *> TAddCNThread::Abandon()
{
    std::lock_guard<std::mutex> guard(s_holdLock);
    ++s_generation;
    return s_held;
}

bool TAddCNThread::abandoned() const
{
    std::lock_guard<std::mutex> guard(s_holdLock);
    return m_generation != s_generation;
}

TAddCNThread::TAddCNThread(TAddCNHost &Host, const QString &Remarks_, const QString &COMName_,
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
    , m_host(Host)
{
    ++s_running;
    // Held from here, before the thread runs, so that a close cannot miss it.
    m_held = Slot;
    {
        std::lock_guard<std::mutex> guard(s_holdLock);
        if (m_held)
            s_held.insert(m_held);
        m_generation = s_generation;
    }
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    setEventDispatcher(new TNoEventsDispatcher);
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
    // Only the control is asked here; the bridge's fields, the texts and the window belong to the
    // main thread, which applies what was found in SyncAddRow.
    TVSCOM2NetUnit *bridge = m_held;
    try {
        if (bridge && !abandoned()) {
            Created = bridge->CreatePort(COMName);
            if (Created) {
                ParamText = bridge->GetParamText();
                Opened = bridge->VSPort->PortOpened();
            }
            // A port that cannot be made now still gets its row, so that it stays in the saved
            // list and shows what went wrong.
            syncOnMainThread();
        }
    } catch (const std::exception &) {
        // The port has no row then; the bridge stays in its slot as one the control refused.
    }
    if (bridge) {
        std::lock_guard<std::mutex> guard(s_holdLock);
        s_held.remove(bridge);
    }
    --s_running;
}

void TAddCNThread::syncOnMainThread()
{
    QSemaphore done;
    {
        // Under the lock, so that the close either sees this thread gone past here or the
        // window still there: the window is destroyed only after the close has abandoned us.
        std::lock_guard<std::mutex> guard(s_holdLock);
        TPortRows *rows = m_host.Rows();
        if (m_generation != s_generation || !rows)
            return;
        // Released when the call has run, or when it is dropped with the window.
        std::shared_ptr<void> signal(nullptr, [&done](void *) { done.release(); });
        QMetaObject::invokeMethod(rows->StepContext(), [this, signal] { SyncAddRow(); }, Qt::QueuedConnection);
    }
    done.acquire();
}

void TAddCNThread::SyncAddRow()
{
    TVSCOM2NetUnit *bridge = Slot;
    TPortRows *rows = m_host.Rows();
    // After the close gave up on this thread, the window's list is no longer ours to change.
    if (!bridge || !rows || abandoned())
        return;
    if (!Created) {
        ParamText.clear();
        // The port is missing, not a connection: a refused port folder, or a name another holds.
        COMState = ExtraText("lang_Lv_COMNotMade");
        NetState.clear();
        if (NetProtocol == QLatin1String("TCP Client"))
            LocalPort = QStringLiteral("--");
        else if (NetProtocol == QLatin1String("TCP Server"))
            RemoteIP = RemotePort = QStringLiteral("--");
        addRow(rows, bridge);
        return;
    }
    // Read again here: the port may have been opened since the thread looked. The bridge is
    // asked on its own thread, and what it reported meanwhile reaches the row before the texts
    // below are written.
    // A port or ID that is no whole number (a hand-edited program.ini) opens no socket; the row
    // still appears and says why.
    enum { None, Client, Server, UDP } kind = None;
    int remote = 0, local = 0, reg = 0;
    bool convertible = true;
    try {
        if (NetProtocol == QLatin1String("TCP Client")) {
            remote = StrToPort(RemotePort);
            reg = StrToInt(RegID);
            kind = Client;
        } else if (NetProtocol == QLatin1String("TCP Server")) {
            local = StrToPort(LocalPort);
            kind = Server;
        } else if (NetProtocol == QLatin1String("UDP")) {
            remote = StrToPort(RemotePort);
            local = StrToPort(LocalPort);
            kind = UDP;
        }
    } catch (const EConvertError &) {
        convertible = false;
    }
    // No far end listens on port 0: it is not taken for some other port.
    if ((kind == Client || kind == UDP) && remote == 0)
        convertible = false;
    bool ok = true;
    int chosenPort = 0;
    const QString host = RemoteIP;
    Opened = rows->Bridges().Call(bridge, [&] {
        const bool opened = bridge->RefreshOpened();
        if (convertible) {
            if (kind == Client)
                bridge->StartTCPClient(host, remote, reg);
            else if (kind == Server)
                ok = bridge->StartTCPServer(local);
            else if (kind == UDP)
                ok = bridge->StartUDP(host, remote, local);
            chosenPort = bridge->LocalPort;
        }
        return opened;
    });
    if (!Opened)
        ParamText.clear();
    COMState = GetLangText(Opened ? QStringLiteral("lang_Lv_COMOpen") : QStringLiteral("lang_Lv_COMClose"));
    if (!convertible) {
        NetState = GetLangText(QStringLiteral("lang_Hint_InputErr"));
    } else if (kind == Client) {
        NetState = GetLangText(QStringLiteral("lang_Lv_CltConnecting"));
    } else if (kind == Server) {
        m_host.NoteServerListening(COMName, LocalPort, ok);
        NetState = GetLangText(ok ? QStringLiteral("lang_Lv_SvrListen") : QStringLiteral("lang_Hint_PortInUse"));
        if (ok)
            LocalPort = QString::number(chosenPort); // the port chosen for 0
    } else if (kind == UDP) {
        NetState = GetLangText(ok ? QStringLiteral("lang_Lv_UDPCreate") : QStringLiteral("lang_Hint_PortInUse"));
        if (ok)
            LocalPort = QString::number(chosenPort);
    }
    if (NetProtocol == QLatin1String("TCP Client")) {
        LocalPort = QStringLiteral("--");
    } else if (NetProtocol == QLatin1String("TCP Server")) {
        RemoteIP = QStringLiteral("--");
        RemotePort = QStringLiteral("--");
    }
    addRow(rows, bridge);
}

void TAddCNThread::addRow(TPortRows *rows, TVSCOM2NetUnit *bridge)
{
    QString cloudId, cloudPw;
    rows->Bridges().Call(bridge, [&] {
        bridge->COMNo = COMNo;
        cloudId = bridge->CloudId;
        cloudPw = bridge->CloudPw;
    });
    const int row = rows->InsertRowInOrder(Order, {Remarks, COMName, ParamText, COMState, NetProtocol, RemoteIP, RemotePort,
                                         LocalPort, QStringLiteral("0"), QStringLiteral("0"), NetState, RegID,
                                         cloudId, cloudPw});
    bridge->RowIndex = row;
    rows->BindBridge(bridge);
    rows->UpdateWatchedPort();
    // What the bridge reported before its row existed, on top of the texts just written.
    rows->Bridges().DeliverPending(bridge);
    // A port the user sees must not be missing from the file unnoticed. Ports made together (at
    // start, by an automatic creation) each save the list: a file that refuses them is said once.
    m_host.SaveAddedRow(rows->BoxParent());
}

TDelCNThread::TDelCNThread(TVSCOM2NetUnit *&Slot_)
    : Slot(Slot_)
{
    setEventDispatcher(new TNoEventsDispatcher);
    start(QThread::TimeCriticalPriority);
}

void TDelCNThread::run()
{
    if (Slot)
        Slot->DeletePort();
}
