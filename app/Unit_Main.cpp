#include "Unit_Main.h"
#include "ui_Unit_Main.h"
#include "ui_Unit_Add.h"

#include "Unit_About.h"
#include "Unit_Add.h"
#include "Unit_BridgeRelay.h"
#include "Unit_ProgramDeviceHost.h"
#include "Unit_IOThreads.h"
#include "Unit_FitText.h"
#include "Unit_FlowLayout.h"
#include "Unit_Icons.h"
#include "Unit_Monitor.h"
#include "Unit_MsgBox.h"
#include "Unit_Pro.h"
#include "Unit_ProSys.h"
#include "Unit_ProText.h"
#include "Unit_QtTr.h"
#include "Unit_RowCounters.h"
#include "Unit_StartChecks.h"
#include "Unit_Thread.h"
#include "Unit_Version.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"

#include "Unit_AirbayScann.h"
#include "Unit_Auto.h"
#include "Unit_Q58.h"
#include "Unit_Scan_Set.h"
#include "Unit_Scann.h"
#include "frmLog.h"
#include "frmUpgrade.h"

#include "LumportPaths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QtMath>
#include <QSessionManager>
#include <QShortcut>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <limits>

Tfrm_Main *frm_Main = nullptr;

namespace {

// Only the remark (column 0) is edited in place; the other columns belong to the program.
class TRemarkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (index.column() != colRemarks)
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

// Captions come from lang.txt, which the user may edit: a caption too long for any screen is cut
// with an ellipsis (the time-out item from the middle, so that its value stays in sight).
constexpr int kToolCaptionWidth = 120;

QString FitCaption(const QString &Caption, int Width, Qt::TextElideMode Mode)
{
    QString flat = Caption;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics fm(QApplication::font("QMenu"));
    if (fm.horizontalAdvance(flat) <= Width)
        return flat;
    return fm.elidedText(flat, Mode, Width);
}

QString FitMenu(const QString &Caption, Qt::TextElideMode Mode = Qt::ElideRight)
{
    return FitCaption(Caption, 420, Mode);
}

QString FitMenuBar(const QString &Caption)
{
    return FitCaption(Caption, 160, Qt::ElideRight);
}

constexpr int kColumnWidths[colCount] = {90, 75, 90, 75, 85, 100, 85, 75, 100, 95, 100, 55, 140, 0};

const QScreen *screenOf(const QWidget *w)
{
    return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

void ShowWriteError(QWidget *Parent, bool Ok)
{
    if (!Ok && IniLastErrorIsNew())
        ShowMsgBox(Parent, IniLastError(), QString(), QMessageBox::Critical, QMessageBox::Ok);
}

} // namespace

Tfrm_Main::Tfrm_Main(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Tfrm_Main)
    , m_bridges([this](int Row) { return Cell(Row, colCOMName); }, *this, this)
{
    frm_Main = this;
    ui->setupUi(this);
    setObjectName(QStringLiteral("frm_Main"));
    setWindowIcon(ProgramIcon());

    lv1 = ui->lv1;
    lv1->setColumnCount(colCount);
    for (int c = 0; c < colCount; ++c)
        lv1->setColumnWidth(c, kColumnWidths[c]);
    lv1->hideColumn(colCloudPw);
    lv1->setHeaderLabels({QStringLiteral("lang_Lv_Remarks"), QStringLiteral("lang_Lv_COMName"), QString(), QString(),
                          QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                          QStringLiteral("CloudID"), QStringLiteral("CloudPw")});
    lv1->setItemDelegate(new TRemarkDelegate(lv1));
    lv1->header()->setStretchLastSection(false);
    connect(lv1, &QTreeWidget::itemDoubleClicked, this, [this] { lv1DblClick(); });

    // Tool bar: pictures above captions.
    const struct {
        QToolButton *button;
        TToolPicture picture;
        bool tools;
    } buttons[] = {
        {ui->btn_Add, TToolPicture::Add, false},
        {ui->btn_Del, TToolPicture::Delete, false},
        {ui->btn_Connect, TToolPicture::Reconnect, false},
        {ui->btn_ReCount, TToolPicture::ResetCount, false},
        {ui->btn_Monitor, TToolPicture::Monitor, true},
        {ui->btn_Scan, TToolPicture::Search, true},
        {ui->btn_Auto, TToolPicture::Auto, true},
        {ui->btn_Exit, TToolPicture::Quit, false},
    };
    for (const auto &b : buttons) {
        b.button->setIcon(ToolIcon(b.picture));
        b.button->setIconSize(QSize(48, 48));
        b.button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        if (b.tools)
            connect(b.button, &QToolButton::clicked, this, &Tfrm_Main::ToolsClick);
        else
            connect(b.button, &QToolButton::clicked, this, &Tfrm_Main::DeviceClick);
    }

    // A window narrower than the tool bar wraps the buttons into a second row rather than
    // squeezing their captions; the window never has to grow past the screen for them.
    {
        QLayout *row = ui->ToolBar1->layout();
        auto *flow = new TFlowLayout(nullptr, row->spacing());
        while (QLayoutItem *item = row->takeAt(0)) {
            if (item->widget())
                flow->addWidget(item->widget());
            delete item;
        }
        delete row;
        ui->lay_ToolBar = nullptr;
        ui->ToolBar1->setLayout(flow);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        ui->ToolBar1->setSizePolicy(policy);
    }

    // Menus of the menu bar.
    for (QAction *a : {ui->mni_AddCOM, ui->mni_DelCOM, ui->mni_DelAllCOM, ui->mni_ReConnect, ui->mni_ReConnectAll,
                       ui->mni_ResetCount, ui->mni_ResetAllCount, ui->mni_Quit})
        connect(a, &QAction::triggered, this, &Tfrm_Main::DeviceClick);
    for (QAction *a : {ui->mni_Monitor, ui->mni_Auto})
        connect(a, &QAction::triggered, this, &Tfrm_Main::ToolsClick);
    ui->mni_Scan->menuAction()->setProperty("Tag", 2);
    auto *scanKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    connect(scanKey, &QShortcut::activated, this, [this] { ToolsCommand(2); });
    for (QAction *a : {ui->mniCorvelWirebayX1, ui->mni_ScanQ58, ui->mni_ScanWIFI})
        connect(a, &QAction::triggered, this, &Tfrm_Main::mniCorvelWirebayX1Click);
    for (QAction *a : {ui->N38, ui->CPClient1, ui->CPServer1, ui->N7, ui->RFC22171, ui->N_hide,
                       ui->N_Options_ComPacketTimeOut, ui->N_StrictBaudrate})
        connect(a, &QAction::triggered, this, &Tfrm_Main::Options1Click);
    ui->N_Options_ComPacketTimeOut->setCheckable(false);
    // The tray option explains itself where the desktop has no notification area, which may
    // also come or go while the program runs.
    ui->Options1->setToolTipsVisible(true);
    // With "Custom" the Help menu ends in the separator below About, which stays in sight.
    ui->Help1->setSeparatorsCollapsible(false);
    connect(ui->Options1, &QMenu::aboutToShow, this, &Tfrm_Main::UpdateTrayHint);
    // The options' defaults, in case program.ini cannot be read at all.
    for (QAction *a : {ui->N38, ui->CPClient1, ui->CPServer1, ui->RFC22171})
        a->setChecked(true);
    connect(ui->English2, &QAction::triggered, this, &Tfrm_Main::LangClick);
    for (QAction *a : {ui->mni_About, ui->mni_WebSite, ui->mni_UsersGuide, ui->mni_Version})
        connect(a, &QAction::triggered, this, &Tfrm_Main::N17Click);

    auto addItem = [this](QMenu *menu, const char *name, int tag, void (Tfrm_Main::*slot)()) {
        QAction *a = menu->addAction(QString::fromLatin1(name));
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("Tag", tag);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };

    // The list's popup: the same entries as the Device menu.
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    addItem(pm1, "pm1_AddCOM", 1, &Tfrm_Main::DeviceClick);
    addItem(pm1, "pm1_DelCOM", 2, &Tfrm_Main::DeviceClick);
    addItem(pm1, "pm1_DelAllCOM", 3, &Tfrm_Main::DeviceClick);
    pm1->addSeparator();
    addItem(pm1, "pm1_ReConnect", 5, &Tfrm_Main::DeviceClick);
    addItem(pm1, "pm1_ReConnectAll", 6, &Tfrm_Main::DeviceClick);
    pm1->addSeparator();
    addItem(pm1, "pm1_ResetCount", 7, &Tfrm_Main::DeviceClick);
    addItem(pm1, "pm1_ResetAllCount", 8, &Tfrm_Main::DeviceClick);
    pm1->addSeparator();
    addItem(pm1, "pm1_Quit", 9, &Tfrm_Main::DeviceClick);
    connect(lv1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pm1->popup(lv1->viewport()->mapToGlobal(pos)); });

    // The search drop-down of the tool bar.
    pm_Scan = new QMenu(this);
    pm_Scan->setObjectName(QStringLiteral("pm_Scan"));
    addItem(pm_Scan, "pmScan_M17", 1, &Tfrm_Main::mniCorvelWirebayX1Click);
    addItem(pm_Scan, "pmScan_Q58", 2, &Tfrm_Main::mniCorvelWirebayX1Click);
    addItem(pm_Scan, "pmScan_WIFI", 3, &Tfrm_Main::mniCorvelWirebayX1Click);
    ui->btn_Scan->setMenu(pm_Scan);

    // The notification-area menu.
    // A menu of its own, not the window's: the window may be blocked by one of its modal
    // dialogs, and the icon's menu opens all the same, as any notification-area menu does.
    pm_Tray = new QMenu;
    pm_Tray->setObjectName(QStringLiteral("pm_Tray"));
    addItem(pm_Tray, "pmTray_ShowWindow", 1, &Tfrm_Main::N21Click);
    QMenu *traySearch = pm_Tray->addMenu(QStringLiteral("pmTray_Scan"));
    traySearch->setObjectName(QStringLiteral("pmTray_Scan"));
    traySearch->menuAction()->setProperty("Tag", 2);
    addItem(traySearch, "pmTray_M17", 1, &Tfrm_Main::mniCorvelWirebayX1Click);
    addItem(traySearch, "pmTray_Q58", 2, &Tfrm_Main::mniCorvelWirebayX1Click);
    addItem(traySearch, "pmTray_WIFI", 3, &Tfrm_Main::mniCorvelWirebayX1Click);
    pm_Tray->addSeparator();
    addItem(pm_Tray, "pmTray_Lang", 3, &Tfrm_Main::N21Click);
    addItem(pm_Tray, "pmTray_About", 4, &Tfrm_Main::N21Click);
    pm_Tray->addSeparator();
    addItem(pm_Tray, "pmTray_Quit", 5, &Tfrm_Main::N21Click);

    TrayIcon1 = new QSystemTrayIcon(ProgramIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setContextMenu(pm_Tray);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            TrayIcon1Click();
    });

    auto *panel = new QLabel(this);
    panel->setObjectName(QStringLiteral("stat_Main_Panel0"));
    panel->setFixedWidth(50);
    ui->stat_Main->addWidget(panel);

    tmr_ReConnect = new QTimer(this);
    tmr_ReConnect->setObjectName(QStringLiteral("tmr_ReConnect"));
    tmr_ReConnect->setInterval(5000);
    connect(tmr_ReConnect, &QTimer::timeout, this, &Tfrm_Main::tmr_ReConnectTimer);
    tmr_ReConnect->start();
    m_rowCounters = new TRowCounters([this] { RefreshCounters(); }, this);

    // The end of the desktop session needs no confirmation: the quit box is not asked.
    if (auto *gapp = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gapp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { m_sessionEnding = true; });
    }

    FormCreate();
    // Centred on the screen, and never larger than it.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // Wide enough for every column where the screen allows.
        const int want = qMax(1000, ColumnsWidth() + 2 * lv1->frameWidth() + lv1->verticalScrollBar()->sizeHint().width() + 4);
        resize(qMin(want, avail.width()), qMin(480, avail.height()));
        move(avail.center() - QPoint(width() / 2, height() / 2));
    } else {
        resize(1000, 480);
    }
}

Tfrm_Main::~Tfrm_Main()
{
    if (!m_closed)
        FormClose();
    for (TVSCOM2NetUnit *&slot : VSCOM2NetArr) {
        if (!m_abandoned.contains(slot))
            m_bridges.Release(slot);
        else
            m_bridges.Abandon(slot);
        slot = nullptr;
    }
    if (frm_Main == this)
        frm_Main = nullptr;
    delete TrayIcon1;
    TrayIcon1 = nullptr;
    delete pm_Tray;
    delete ui;
}

void Tfrm_Main::FormCreate()
{
    // A failed step is said with the other start problems (on the terminal too, and in a box
    // that does not hold the start up: without a display nobody could close a modal one), and
    // the program goes on with what it has: built-in texts, default options, the ports that
    // could be restored.
    auto step = [](auto &&fn) {
        try {
            fn();
        } catch (const std::exception &e) {
            NoteStartFailure(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            NoteStartFailure(LangPick(QStringLiteral("Unknown error"), QStringLiteral("未知错误")));
        }
    };
    ForgetStartFailures();
    step([] { InitLock(); });
    step([] { LoadLangList(); });
    step([] { ReadLocalCOMList(); });
    step([this] { LoadIni(this); });
    // A program.ini that cannot be used or changed is said once, with the other start problems.
}

// --- rows -------------------------------------------------------------------------------------

int Tfrm_Main::RowCount() const
{
    return lv1->topLevelItemCount();
}

QString Tfrm_Main::Cell(int Row, int Col) const
{
    QTreeWidgetItem *it = lv1->topLevelItem(Row);
    return it ? it->text(Col) : QString();
}

void Tfrm_Main::SetCell(int Row, int Col, const QString &Text)
{
    if (QTreeWidgetItem *it = lv1->topLevelItem(Row))
        it->setText(Col, Text);
}

int Tfrm_Main::SelectedRow() const
{
    const QList<QTreeWidgetItem *> sel = lv1->selectedItems();
    return sel.isEmpty() ? -1 : lv1->indexOfTopLevelItem(sel.first());
}

void Tfrm_Main::SelectRow(int Row)
{
    if (QTreeWidgetItem *it = lv1->topLevelItem(Row)) {
        lv1->setCurrentItem(it);
        it->setSelected(true);
    }
}

int Tfrm_Main::AppendRow(const QStringList &Columns)
{
    return InsertRowInOrder(std::numeric_limits<qint64>::max(), Columns);
}

namespace {
// The order key of a row, kept in its first cell.
constexpr int kOrderRole = Qt::UserRole + 1;
} // namespace

int Tfrm_Main::InsertRowInOrder(qint64 Order, const QStringList &Columns)
{
    auto *it = new QTreeWidgetItem(Columns);
    it->setFlags(it->flags() | Qt::ItemIsEditable);
    it->setData(colRemarks, kOrderRole, Order);
    // The port threads finish in any order; the row goes before the first row with a later key.
    int row = RowCount();
    for (int r = 0; r < RowCount(); ++r) {
        if (lv1->topLevelItem(r)->data(colRemarks, kOrderRole).toLongLong() > Order) {
            row = r;
            break;
        }
    }
    // The bridges of the rows below move down by one, so that row indexes stay dense.
    for (int r = row; r < RowCount(); ++r) {
        if (TVSCOM2NetUnit *b = BridgeOfRow(r))
            if (b->RowIndex == r)
                b->RowIndex = r + 1;
    }
    if (MonitorPort.Row >= row && row < RowCount())
        MonitorPort.Row++;
    lv1->insertTopLevelItem(row, it);
    UpdateWatchedPort();
    return row;
}

void Tfrm_Main::RemoveRow(int Row)
{
    delete lv1->takeTopLevelItem(Row);
}

void Tfrm_Main::BindBridge(TVSCOM2NetUnit *b)
{
    // The bridge runs on an I/O thread; the relay brings its events here in their order.
    TBridgeRelay *r = m_bridges.Bind(b);
    if (!r)
        return;
    r->SetWithData(Watched(b->RowIndex));
}

void Tfrm_Main::UpdateWatchedPort()
{
    m_bridges.SetWithData([this](int Row) { return Watched(Row); });
}

// --- sinks ------------------------------------------------------------------------------------

void Tfrm_Main::ShowNetState(int index, const QString &Text)
{
    SetCell(index, colNetState, Text);
}

void Tfrm_Main::ServerRetried(int index, bool Listening)
{
    SetCell(index, colNetState, ::Text(Listening ? "lang_Lv_SvrListen" : "lang_Hint_PortInUse"));
}

bool Tfrm_Main::Watched(int index) const
{
    return frm_Monitor && MonitorPort.Active && MonitorPort.Row == index;
}

void Tfrm_Main::COMParam(int index, int Baudrate, const QString &ParamText)
{
    SetCell(index, colParam, QString::number(Baudrate) + QLatin1Char(',') + ParamText);
}

void Tfrm_Main::COMOpenClose(int index, bool Opened)
{
    if (!Opened)
        SetCell(index, colParam, QString());
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(Opened ? QStringLiteral("Com1") : QStringLiteral("Com0"), QByteArray());
    SetCell(index, colCOMState, PickStr(Opened, Text("lang_Lv_COMOpen"), Text("lang_Lv_COMClose")));
}

// The counters reach their cells through m_rowCounters: Count is the bridge's running total,
// which the refresh reads from the bridge itself.
void Tfrm_Main::COMReceive(int index, int Count, const QByteArray &Data)
{
    Q_UNUSED(Count);
    m_rowCounters->Touch();
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(QStringLiteral("COM"), Data);
}

void Tfrm_Main::NetReceive(int index, int Count, const QByteArray &Data)
{
    Q_UNUSED(Count);
    m_rowCounters->Touch();
    // No bytes: a datagram was refused, which only the counters show.
    if (Watched(index) && !Data.isEmpty())
        frm_Monitor->AddToLvMonitor(QStringLiteral("NET"), Data);
}

void Tfrm_Main::DataNotShown(int index, bool FromNet, qint64 Bytes)
{
    m_rowCounters->Touch();
    if (Watched(index))
        frm_Monitor->AddGapToLvMonitor(FromNet ? QStringLiteral("NET") : QStringLiteral("COM"), Bytes);
}

void Tfrm_Main::RefreshCounters()
{
    for (TVSCOM2NetUnit *b : VSCOM2NetArr) {
        if (!b || b->RowIndex < 0)
            continue;
        QTreeWidgetItem *it = lv1->topLevelItem(b->RowIndex);
        if (!it)
            continue;
        // An unchanged text is not written again: each write makes the list redo the row.
        const int dropped = b->UDPDropped;
        // Datagrams that found the UDP socket's queue full are missing at the far end.
        const QString com = dropped > 0 ? UDPDroppedText(b->COMReceived, dropped) : QString::number(b->COMReceived);
        if (it->text(colCOMReceived) != com) {
            it->setText(colCOMReceived, com);
            if (dropped > 0) {
                it->setToolTip(colCOMReceived, LangPick(QStringLiteral("%1 datagrams dropped: the network took them more slowly than the port wrote them"),
                                                        QStringLiteral("已丢弃 %1 个数据报：网络发送慢于串口写入")).arg(dropped));
                const int want = lv1->fontMetrics().horizontalAdvance(com) + 16;
                if (lv1->columnWidth(colCOMReceived) < want)
                    lv1->setColumnWidth(colCOMReceived, want);
            }
        }
        const int refused = b->UDPRefused;
        // Datagrams from any address but the remote one are turned away; a device that answers
        // from another address would otherwise look dead.
        const QString net = refused > 0 ? UDPRefusedText(b->NetReceived, refused) : QString::number(b->NetReceived);
        if (it->text(colNetReceived) != net) {
            it->setText(colNetReceived, net);
            if (refused > 0) {
                it->setToolTip(colNetReceived, LangPick(QStringLiteral("%1 datagrams refused: they came from an address other than the remote address"),
                                                        QStringLiteral("已拒收 %1 个数据报：其来源不是目标地址")).arg(refused));
                const int want = lv1->fontMetrics().horizontalAdvance(net) + 16;
                if (lv1->columnWidth(colNetReceived) < want)
                    lv1->setColumnWidth(colNetReceived, want);
            }
        }
    }
}

QString UDPDroppedText(int Sent, int Dropped)
{
    return LangPick(QStringLiteral("%1 (%2 dropped)"), QStringLiteral("%1（丢弃 %2）")).arg(Sent).arg(Dropped);
}

QString UDPRefusedText(int Received, int Refused)
{
    return LangPick(QStringLiteral("%1 (%2 refused)"), QStringLiteral("%1（拒收 %2）")).arg(Received).arg(Refused);
}

void Tfrm_Main::ClntConnecting(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_CltConnecting"));
}

void Tfrm_Main::ClntConnect(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_CltConnected"));
}

void Tfrm_Main::ClntDisconnect(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_CltConnectionFailed"));
}

void Tfrm_Main::SvrClientConnect(int index, int Clients)
{
    if (Clients != 0)
        SetCell(index, colNetState, Text("lang_Lv_SvrConnected") + QLatin1Char('(') + QString::number(Clients) + QLatin1Char(')'));
    else
        SetCell(index, colNetState, Text("lang_Lv_SvrListen"));
}

void Tfrm_Main::SvrClientDisconnect(int index, int Clients)
{
    SvrClientConnect(index, Clients);
}

void Tfrm_Main::OnUDPSend(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_UDPPSend"));
}

void Tfrm_Main::OnUDPNoTarget(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_UDPNoTarget"));
}

void Tfrm_Main::OnSysSendData(int index, const QByteArray &Data)
{
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(QStringLiteral("Sys"), Data);
}

void Tfrm_Main::tmr_ReConnectTimer()
{
    // Posted, never waited for: a port whose thread is busy (a flood, a close draining its
    // port) delays its own retry only, not this thread nor the other rows. What a retry changes
    // comes back among the bridge's events. The mode, too, is the bridge's and looked at there.
    // A port with nothing to retry is not looked at (TBridgeRelay::RetryDue): at idle its
    // thread sleeps through the tick, and this one walks no rows.
    for (const auto &due : m_bridges.RetryDue()) {
        TVSCOM2NetUnit *b = due.first;
        TBridgeRelay *r = due.second;
        // The relay outlives the bridge (TBridgeTable::Release), and the call dies with the bridge.
        TBridgeTable::Post(b, [b, r] {
            switch (b->Mode) {
            case 1:
                if (!b->ClientConnected() && !b->ClientConnecting())
                    b->Reconnect();
                break;
            case 2:
                if (!b->ServerListening())
                    r->PushServerRetry(b->OpenServer());
                break;
            case 3:
                b->RetryUDPTarget();
                break;
            default:
                break;
            }
            r->SetRetryDue(TBridgeTable::RetryDueNow(b));
        });
    }
}

// --- commands ---------------------------------------------------------------------------------

int Tfrm_Main::TagOf(QObject *Sender)
{
    return Sender ? Sender->property("Tag").toInt() : 0;
}

void Tfrm_Main::DeviceClick()
{
    DeviceCommand(TagOf(sender()));
}

void Tfrm_Main::DeviceCommand(int Tag)
{
    int n = -1;
    try {
        n = GetRowCOMNo(SelectedRow());
    } catch (const std::exception &) {
        n = -1;
    }
    auto selectOne = [this] { ShowMessage(this, Text("lang_Hint_SelectOne")); };
    switch (Tag) {
    case 1:
        ShowFrmAdd();
        break;
    case 2:
        if (n == -1)
            selectOne();
        else
            DelCOM(n);
        break;
    case 3:
        DelAllCOM();
        break;
    case 5:
        if (n == -1) {
            selectOne();
        } else if (TVSCOM2NetUnit *b = TBridgeTable::BridgeOf(n)) {
            m_bridges.Call(b, [b] {
                if (b->Mode == 1)
                    b->Reconnect();
            });
        }
        break;
    case 6:
        ReConnectAll();
        break;
    case 7:
        if (n == -1)
            selectOne();
        else
            ResetCount(n);
        break;
    case 8:
        ResetAllCount();
        break;
    case 9:
        close();
        break;
    default:
        break;
    }
}

void Tfrm_Main::ToolsClick()
{
    ToolsCommand(TagOf(sender()));
}

void Tfrm_Main::ToolsCommand(int Tag)
{
    switch (Tag) {
    case 1:
        if (RowCount() > 0 && SelectedRow() >= 0) {
            MonitorPort.Row = SelectedRow();
            UpdateWatchedPort();
            if (frm_Monitor)
                ExecWindowModal(frm_Monitor);
        } else {
            ShowMessage(this, Text("lang_Hint_SelectOne"));
        }
        break;
    case 2:
        pm_Scan->popup(ui->btn_Scan->mapToGlobal(QPoint(0, ui->btn_Scan->height())));
        break;
    case 3:
        if (frm_Auto)
            ExecWindowModal(frm_Auto);
        break;
    default:
        break;
    }
}

void Tfrm_Main::mniCorvelWirebayX1Click()
{
    ScanCommand(TagOf(sender()));
}

void Tfrm_Main::ScanCommand(int Tag)
{
    auto modalOrFront = [](QDialog *w) {
        if (!w)
            return;
        if (w->isVisible()) {
            w->raise();
            w->activateWindow();
        } else {
            ExecWindowModal(w);
        }
    };
    switch (Tag) {
    case 1:
        modalOrFront(frm_WirebayScan);
        break;
    case 2:
        if (frm_Q58Main) {
            frm_Q58Main->show();
            frm_Q58Main->raise();
            frm_Q58Main->activateWindow();
        }
        break;
    case 3:
        modalOrFront(frm_AirbayScann);
        break;
    default:
        break;
    }
}

QAction *Tfrm_Main::OptionAction(TIniOption Option) const
{
    switch (Option) {
    case TIniOption::N38: return ui->N38;
    case TIniOption::CPClient1: return ui->CPClient1;
    case TIniOption::CPServer1: return ui->CPServer1;
    case TIniOption::N7: return ui->N7;
    case TIniOption::RFC22171: return ui->RFC22171;
    case TIniOption::N_StrictBaudrate: return ui->N_StrictBaudrate;
    }
    return nullptr;
}

void Tfrm_Main::Options1Click()
{
    // The menu has already toggled the check mark of the item.
    OptionsApply(TagOf(sender()));
}

void Tfrm_Main::OptionsCommand(int Tag)
{
    static const char *const names[] = {nullptr, "N38", "CPClient1", "CPServer1", "N7", "RFC22171", "N_hide", nullptr, "N_StrictBaudrate"};
    if (Tag >= 1 && Tag <= 8 && names[Tag]) {
        if (QAction *a = findChild<QAction *>(QString::fromLatin1(names[Tag])))
            a->setChecked(!a->isChecked());
    }
    OptionsApply(Tag);
}

void Tfrm_Main::OptionsApply(int Tag)
{
    // Every bridge, from the last row to the first.
    auto forEachBridge = [this](auto &&fn) {
        for (int row = RowCount() - 1; row >= 0; --row) {
            if (TVSCOM2NetUnit *b = BridgeOfRow(row))
                fn(b);
        }
    };
    try {
        switch (Tag) {
        case 1:
            ShowWriteError(this, SaveAutoRun());
            break;
        // The options are posted to each bridge, none waited for: a port whose thread is busy
        // holds up neither this thread nor the other ports. What a change brings (a client
        // reconnecting, a server listening again or not) comes back among the bridge's events.
        case 2: {
            const bool on = ui->CPClient1->isChecked();
            forEachBridge([this, on](TVSCOM2NetUnit *b) { m_bridges.Apply(b, [b, on] { b->SetClntKeepAlive(on); }); });
            ShowWriteError(this, SaveKeepAlive());
            break;
        }
        case 3: {
            const bool on = ui->CPServer1->isChecked();
            const QString listening = Text("lang_Lv_SvrListen");
            const QString inUse = Text("lang_Hint_PortInUse");
            forEachBridge([this, on, listening, inUse](TVSCOM2NetUnit *b) {
                TBridgeRelay *r = m_bridges.RelayOf(b);
                m_bridges.Apply(b, [b, r, on, listening, inUse] {
                    const bool ok = b->SetSvrKeepAlive(on);
                    // The server's new state, in its place after the disconnect it reported.
                    if (b->Mode == 2 && r)
                        r->PushNetState(ok ? listening : inUse);
                });
            });
            ShowWriteError(this, SaveKeepAlive());
            break;
        }
        case 4:
            ShowWriteError(this, SaveFormMini());
            if (ui->N7->isChecked())
                HideToTray(true);
            UpdateTrayHint();
            break;
        case 5: {
            const bool on = ui->RFC22171->isChecked();
            forEachBridge([this, on](TVSCOM2NetUnit *b) { m_bridges.Apply(b, [b, on] { b->RFC2217 = on; }); });
            ShowWriteError(this, SaveRFC2217());
            break;
        }
        case 6:
            ui->N_hide->setChecked(false);
            ShowMessage(this, Text("lang_Hint_HideForm"));
            hide();
            TrayIcon1->hide();
            break;
        case 7: {
            QInputDialog box(this);
            box.setObjectName(QStringLiteral("InputQuery"));
            box.setWindowModality(Qt::WindowModal);
            box.setInputMode(QInputDialog::TextInput);
            box.setWindowTitle(Text("lang_Hint_InQryComPktTitle"));
            box.setLabelText(FitTextToBox(box.font(), Text("lang_Hint_InQryComPktValue"), 360, 3));
            box.setTextValue(QString::number(ComPktTimeOut));
            // The title is the only place that names the range (0~1000): the box is made wide
            // enough for the window manager to show it whole, beside its buttons.
            {
                QFont titleFont = box.font();
                titleFont.setBold(true);
                const int want = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 160;
                const QScreen *screen = screenOf(this);
                const int width = qMin(want, screen ? screen->availableGeometry().width() - 40 : want);
                // The box sizes itself to its layout, so the edit field carries the width.
                if (auto *edit = box.findChild<QLineEdit *>())
                    edit->setMinimumWidth(width - 2 * box.style()->pixelMetric(QStyle::PM_LayoutLeftMargin) - 4);
            }
            if (box.exec() != QDialog::Accepted)
                break;
            const QString t = box.textValue();
            int v = -1;
            try {
                v = StrToInt(t);
            } catch (const EConvertError &) {
                v = -1;
            }
            if (v < 0 || v > MaxComPktTimeOut) {
                ShowMessage(this, Text("lang_Hint_ComPktNotInt"));
                break;
            }
            ComPktTimeOut = v;
            ui->N_Options_ComPacketTimeOut->setText(FitMenu(Text("lang_Menu_ComPacketTimeOut") + t, Qt::ElideMiddle));
            forEachBridge([this](TVSCOM2NetUnit *b) {
                const int ms = ComPktTimeOut;
                m_bridges.Apply(b, [b, ms] { b->SetPacketTimeOut(ms); });
            });
            ShowWriteError(this, SaveComPacketTimeOut());
            break;
        }
        case 8: {
            const bool on = ui->N_StrictBaudrate->isChecked();
            forEachBridge([this, on](TVSCOM2NetUnit *b) {
                const int ms = ComPktTimeOut;
                m_bridges.Apply(b, [b, on, ms] {
                    b->SetStrictBaudrate(on);
                    if (b->StrictBaudrate)
                        b->ApplyStrictTimeOut();
                    else
                        b->SetPacketTimeOut(ms);
                });
            });
            ShowWriteError(this, SaveStrictBaudrate());
            break;
        }
        default:
            break;
        }
    } catch (const std::exception &e) {
        ShowMsgBox(this, QString::fromLocal8Bit(e.what()), QString(), QMessageBox::Critical, QMessageBox::Ok);
    }
}

void Tfrm_Main::LangClick()
{
    if (LangList)
        LangList->IsChinese = !LangList->IsChinese;
    SetLang_All();
    ShowWriteError(this, SaveLanguage());
}

void Tfrm_Main::N17Click()
{
    HelpCommand(TagOf(sender()));
}

void Tfrm_Main::HelpCommand(int Tag)
{
    switch (Tag) {
    case 1:
        if (frm_About) {
            if (frm_About->isVisible()) {
                frm_About->raise();
                frm_About->activateWindow();
            } else {
                ExecWindowModal(frm_About);
            }
        }
        break;
    case 2:
        QDesktopServices::openUrl(QUrl(Text("lang_About_Website")));
        break;
    case 3: {
        const QString path = LumportPaths::ProgramDir() + QLatin1Char('/') + Text("lang_Hint_PDFName");
        if (QFileInfo::exists(path))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        else
            ShowMessage(this, Text("lang_Hint_PDFNoFound"));
        break;
    }
    case 4:
        QDesktopServices::openUrl(QUrl(Text("lang_About_LastVersion")));
        break;
    default:
        break;
    }
}

void Tfrm_Main::N21Click()
{
    TrayCommand(TagOf(sender()));
}

void Tfrm_Main::TrayCommand(int Tag)
{
    switch (Tag) {
    case 1:
        ShowFromTray();
        break;
    case 3:
        if (LangList)
            LangList->IsChinese = !LangList->IsChinese;
        SetLang_All();
        break;
    case 4:
        if (frm_About) {
            frm_About->show();
            frm_About->raise();
            frm_About->activateWindow();
        }
        break;
    case 5:
        close();
        break;
    default:
        break;
    }
}

void Tfrm_Main::TrayIcon1Click()
{
    ShowFromTray();
}

void Tfrm_Main::lv1DblClick()
{
    const int row = SelectedRow();
    if (row < 0 || !frm_Add)
        return;
    int n = -1;
    try {
        n = GetCOMNo(Cell(row, colCOMName));
    } catch (const std::exception &) {
        return;
    }
    Ui::Tfrm_Add *a = frm_Add->ui;
    a->cbb_COM->setCurrentIndex(n - 1);
    a->edt_Remarks->setText(Cell(row, colRemarks));
    TVSCOM2NetUnit *b = TBridgeTable::BridgeOf(n);
    // A port the control refused has no network side yet (Mode 0): its row still holds the
    // protocol it was saved with, so that OK with nothing changed tries it again as it was.
    const int mode = b ? m_bridges.Call(b, [b] { return int(b->Mode); }) : 0;
    a->cbb_NetProtocol->setCurrentIndex(mode >= 1 && mode <= 3 ? mode - 1
                                                               : qMax(0, a->cbb_NetProtocol->findText(Cell(row, colNetProtocol))));
    a->edt_ReIp->setText(Cell(row, colRemoteIP));
    a->edt_RePort->setText(Cell(row, colRemotePort));
    a->edt_LoPort->setText(Cell(row, colLocalPort));
    a->edt_RegID->setText(Cell(row, colRegID));
    frm_Add->Change_COMboxEnable(false);
    a->lbledtCloudId->setText(Cell(row, colCloudID));
    a->lbledtCommunicationCode->setText(Cell(row, colCloudPw));
    ExecWindowModal(frm_Add);
}

// --- the window's states ----------------------------------------------------------------------

void Tfrm_Main::ShowTrayBalloon()
{
    TrayIcon1->showMessage(Text("lang_Hint_TrayHint"), Text("lang_Hint_TrayInfo"), QSystemTrayIcon::Information, 10000);
}

bool Tfrm_Main::TrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QString Tfrm_Main::NoTrayText()
{
    // Not a text of the table: it explains the desktop, not a command.
    return LangList && LangList->IsChinese
        ? QStringLiteral("此桌面没有通知区域：窗口改为最小化到任务栏。")
        : QStringLiteral("No notification area on this desktop: the window is minimised to the task bar instead.");
}

void Tfrm_Main::UpdateTrayHint()
{
    const bool tray = TrayAvailable();
    ui->N7->setToolTip(tray ? QString() : NoTrayText());
    if (!tray && ui->N7->isChecked())
        statusBar()->showMessage(NoTrayText());
    else if (m_trayHintShown)
        statusBar()->clearMessage();
    m_trayHintShown = !tray && ui->N7->isChecked();
}

void Tfrm_Main::HideToTray(bool Balloon)
{
    if (!TrayAvailable()) {
        // Hidden without an icon the window could only come back through a second start.
        UpdateTrayHint();
        m_quietMinimize = true;
        showMinimized();
        m_quietMinimize = false;
        return;
    }
    // Hidden straight away, without asking the window manager to iconify first: a window that
    // Qt believes minimised comes back minimised again when it is next shown.
    TrayIcon1->show();
    hide();
    if (Balloon) {
        ShowTrayBalloon();
        m_balloonCount++;
    }
}

void Tfrm_Main::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || m_closing || m_quietMinimize)
        return;
    if (!TrayAvailable()) {
        UpdateTrayHint();
        return;
    }
    // The user minimised the window: into the notification area.
    TrayIcon1->show();
    ShowTrayBalloon();
    m_balloonCount++;
    QTimer::singleShot(0, this, [this] {
        if (isMinimized())
            hide();
    });
}

void Tfrm_Main::ShowAtStart()
{
    UpdateTrayHint();
    if (m_startMinimized) {
        // Straight into the notification area, without the balloon; the window is not shown
        // until the icon asks for it.
        HideToTray(false);
    } else {
        show();
    }
}

void Tfrm_Main::ShowFromTray()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Tfrm_Main::OnShowRequest()
{
    ShowFromTray();
    // Without a notification area (the offscreen platform among them) Qt's stand-in icon needs a
    // window system that is not there.
    if (TrayAvailable())
        TrayIcon1->show();
}

void Tfrm_Main::SetMinimized(bool Minimized)
{
    m_startMinimized = Minimized;
    if (isVisible()) {
        if (Minimized)
            HideToTray(false);
        else if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
    }
}

// --- closing ----------------------------------------------------------------------------------

bool Tfrm_Main::FormCloseQuery()
{
    if (!frm_MsgBox)
        return true;
    ExecWindowModal(frm_MsgBox);
    return MsgBoxResult;
}

void Tfrm_Main::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!m_closeWithoutAsking && !m_sessionEnding && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void Tfrm_Main::CloseWithoutAsking()
{
    if (m_closed)
        return;
    m_closeWithoutAsking = true;
    // A modal window may be open; its loop ends with the application's.
    FormClose();
    hide();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void Tfrm_Main::FormClose()
{
    if (m_closed || m_closing)
        return;
    m_closing = true;
    // A port that is still being created would get its bridge after its slot was passed; let
    // those threads finish first (they only wait for the control's create call and for us).
    // Each thread ends with an event for this thread (its row, its deletion), which wakes the wait.
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(100);
    while (TAddCNThread::Running() > 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    // A thread still stuck in the control keeps its bridge: its port is neither deleted nor its
    // bridge destroyed under it (here or in the destructor), and it no longer touches the window.
    // It may still read the text table and the settings when it comes back: those stay, too.
    m_abandoned = TAddCNThread::Abandon();
    const bool threadsLeft = TAddCNThread::Running() > 0;

    for (int i = 0; i < 256; ++i) {
        if (VSCOM2NetArr[i] && !m_abandoned.contains(VSCOM2NetArr[i])) {
            TDelCNThread del(VSCOM2NetArr[i]);
            del.wait();
        }
        QCoreApplication::processEvents();
    }
    LocalCOMList.clear();
    if (!threadsLeft) {
        FreeIni();
        FreeLangList();
        DoneLock();
    }
    m_closed = true;
}

// --- settings host ----------------------------------------------------------------------------

bool Tfrm_Main::OptionChecked(TIniOption Option) const
{
    QAction *a = OptionAction(Option);
    return a && a->isChecked();
}

void Tfrm_Main::SetOptionChecked(TIniOption Option, bool Checked)
{
    if (QAction *a = OptionAction(Option))
        a->setChecked(Checked);
}

void Tfrm_Main::SetAutoRun()
{
    ::SetAutoRun();
}

void Tfrm_Main::DelAutoRun()
{
    ::DelAutoRun();
}

void Tfrm_Main::SetComPacketTimeOutCaption(const QString &Caption)
{
    ui->N_Options_ComPacketTimeOut->setText(FitMenu(Caption, Qt::ElideMiddle));
}

void Tfrm_Main::SetLang_frm_Main()
{
    ApplyQtTranslations(LangList && LangList->IsChinese);
    setWindowTitle(Text("lang_Main_Title") + QStringLiteral(" V") + GetVersionText());
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(Text("lang_Main_AppTitle"));
    TrayIcon1->setToolTip(Text("lang_Main_AppTitle"));

    ui->Device1->setTitle(FitMenuBar(Text("lang_Menu_Dev")));
    ui->mni_AddCOM->setText(FitMenu(Text("lang_Menu_AddCOM")));
    ui->mni_DelCOM->setText(FitMenu(Text("lang_Menu_DelCOM")));
    ui->mni_DelAllCOM->setText(FitMenu(Text("lang_Menu_DelAllCOM")));
    ui->mni_ReConnect->setText(FitMenu(Text("lang_Menu_ReConnect")));
    ui->mni_ReConnectAll->setText(FitMenu(Text("lang_Menu_ReConnectAll")));
    ui->mni_ResetCount->setText(FitMenu(Text("lang_Menu_ResetCount")));
    ui->mni_ResetAllCount->setText(FitMenu(Text("lang_Menu_ResetAllCount")));
    ui->mni_Quit->setText(FitMenu(Text("lang_Menu_Quit")));
    ui->Tools1->setTitle(FitMenuBar(Text("lang_Menu_Tools")));
    ui->mni_Monitor->setText(FitMenu(Text("lang_Menu_Monitor")));
    // A submenu cannot carry the shortcut itself (the window's own Ctrl+F does the search);
    // it is shown beside the caption as a menu item's shortcut is.
    ui->mni_Scan->setTitle(FitMenuBar(Text("lang_Menu_Scan")) + u'\t'
                           + QKeySequence(QStringLiteral("Ctrl+F")).toString(QKeySequence::NativeText));
    ui->mniCorvelWirebayX1->setText(FitMenu(Text("lang_pm_M17")));
    ui->mni_ScanQ58->setText(FitMenu(Text("lang_pm_Q58")));
    ui->mni_ScanWIFI->setText(FitMenu(Text("lang_pm_WIFI")));
    ui->mni_Auto->setText(FitMenu(Text("lang_Menu_Auto")));
    ui->Options1->setTitle(FitMenuBar(Text("lang_Menu_Options")));
    ui->N38->setText(FitMenu(Text("lang_Menu_AutoRun")));
    ui->KeepAlive1->setTitle(FitMenuBar(Text("lang_Menu_KeepAlive")));
    ui->CPClient1->setText(FitMenu(Text("lang_Menu_TCPClntKAlive")));
    ui->CPServer1->setText(FitMenu(Text("lang_Menu_TCPSvrKAlive")));
    ui->N7->setText(FitMenu(Text("lang_Menu_FormMini")));
    ui->RFC22171->setText(FitMenu(Text("lang_Menu_RFC2217")));
    ui->N_hide->setText(FitMenu(Text("lang_Menu_FormBackground")));
    ui->N_Options_ComPacketTimeOut->setText(
        FitMenu(Text("lang_Menu_ComPacketTimeOut") + QString::number(ComPktTimeOut), Qt::ElideMiddle));
    ui->N_StrictBaudrate->setText(FitMenu(Text("lang_Menu_StrictBaudrate")));
    ui->English2->setText(FitMenu(Text("lang_Menu_lang")));
    ui->Help1->setTitle(FitMenuBar(Text("lang_Menu_Help")));
    ui->mni_About->setText(FitMenu(Text("lang_Menu_About")));
    if (IsCustom) {
        ui->mni_WebSite->setVisible(false);
        ui->mni_UsersGuide->setVisible(false);
        ui->mni_Version->setVisible(false);
    } else {
        ui->mni_WebSite->setText(FitMenu(Text("lang_Menu_WebSite")));
        ui->mni_UsersGuide->setText(FitMenu(Text("lang_Menu_UsersGuide")));
        ui->mni_Version->setText(FitMenu(Text("lang_Menu_Version")));
    }

    const QList<QAction *> tray = pm_Tray->actions();
    tray.at(0)->setText(FitMenu(Text("lang_PmTray_ShowWindow")));
    tray.at(1)->setText(FitMenu(Text("lang_PmTray_Scan")));
    const QList<QAction *> traySearch = tray.at(1)->menu()->actions();
    traySearch.at(0)->setText(FitMenu(Text("lang_pm_M17")));
    traySearch.at(1)->setText(FitMenu(Text("lang_pm_Q58")));
    traySearch.at(2)->setText(FitMenu(Text("lang_pm_WIFI")));
    tray.at(3)->setText(FitMenu(Text("lang_PmTray_Lang")));
    tray.at(4)->setText(FitMenu(Text("lang_PmTray_About")));
    tray.at(6)->setText(FitMenu(Text("lang_PmTray_Quit")));

    const QList<QAction *> scan = pm_Scan->actions();
    scan.at(0)->setText(FitMenu(Text("lang_pm_M17")));
    scan.at(1)->setText(FitMenu(Text("lang_pm_Q58")));
    scan.at(2)->setText(FitMenu(Text("lang_pm_WIFI")));

    SetFittedText(ui->btn_Add, Text("lang_Btn_AddCOM"), kToolCaptionWidth);
    SetFittedText(ui->btn_Del, Text("lang_Btn_DelCOM"), kToolCaptionWidth);
    SetFittedText(ui->btn_Connect, Text("lang_Btn_ReConnect"), kToolCaptionWidth);
    SetFittedText(ui->btn_ReCount, Text("lang_Btn_ResetCount"), kToolCaptionWidth);
    SetFittedText(ui->btn_Monitor, Text("lang_Btn_Monitor"), kToolCaptionWidth);
    SetFittedText(ui->btn_Scan, Text("lang_Btn_Scan"), kToolCaptionWidth);
    SetFittedText(ui->btn_Auto, Text("lang_Btn_Auto"), kToolCaptionWidth);
    SetFittedText(ui->btn_Exit, Text("lang_Btn_Quit"), kToolCaptionWidth);

    const QList<QAction *> pop = pm1->actions();
    const char *const popKeys[] = {"lang_Menu_AddCOM", "lang_Menu_DelCOM", "lang_Menu_DelAllCOM", nullptr,
                                   "lang_Menu_ReConnect", "lang_Menu_ReConnectAll", nullptr,
                                   "lang_Menu_ResetCount", "lang_Menu_ResetAllCount", nullptr, "lang_Menu_Quit"};
    for (int i = 0; i < pop.size() && i < 11; ++i) {
        if (popKeys[i])
            pop.at(i)->setText(FitMenu(Text(popKeys[i])));
    }

    const char *const titles[] = {"lang_Lv_Remarks", "lang_Lv_COMName", "lang_Lv_Param", "lang_Lv_COMState",
                                  "lang_Lv_NetProtocol", "lang_Lv_RemoteIP", "lang_Lv_RemotePort",
                                  "lang_Lv_LocalPort", "lang_Lv_COMReceived", "lang_Lv_NetReceived",
                                  "lang_Lv_NetState", "lang_Lv_RegID"};
    QTreeWidgetItem *header = lv1->headerItem();
    for (int c = 0; c < 12; ++c)
        header->setText(c, Text(titles[c]));
    header->setText(colCloudID, QStringLiteral("CloudID"));
    header->setText(colCloudPw, QStringLiteral("CloudPw"));

    UpdateTrayHint();

    for (int row = 0; row < RowCount(); ++row) {
        SetCell(row, colCOMState, GetLangText(Cell(row, colCOMState)));
        const QString state = Cell(row, colNetState);
        const int paren = state.indexOf(QLatin1Char('('));
        if (paren >= 0)
            SetCell(row, colNetState, GetLangText(state.left(paren)) + state.mid(paren));
        else
            SetCell(row, colNetState, GetLangText(state));
    }
    FitColumns();
}

void Tfrm_Main::FitColumns()
{
    // The widths above are the least; a column grows to show its title and the longest text it
    // can hold in the current language and font (the state texts, an address, a count).
    auto texts = [](std::initializer_list<const char *> keys) {
        QStringList out;
        for (const char *k : keys)
            out << Text(k);
        return out;
    };
    QStringList content[colCount];
    content[colCOMName] = {QStringLiteral("COM255")};
    content[colParam] = {QStringLiteral("921600,O,8,1.5")};
    content[colCOMState] = texts({"lang_Lv_COMOpen", "lang_Lv_COMClose"});
    content[colNetProtocol] = {QStringLiteral("TCP Client"), QStringLiteral("TCP Server")};
    content[colRemoteIP] = {QStringLiteral("255.255.255.255")};
    content[colRemotePort] = content[colLocalPort] = content[colRegID] = {QStringLiteral("65535")};
    content[colCOMReceived] = content[colNetReceived] = {QStringLiteral("2147483647")};
    content[colNetState] = texts({"lang_Lv_UDPCreate", "lang_Lv_UDPPSend", "lang_Lv_UDPNoTarget",
                                  "lang_Lv_CltConnecting", "lang_Lv_CltConnectionFailed", "lang_Lv_CltConnected",
                                  "lang_Lv_SvrListen", "lang_Hint_PortInUse", "lang_Hint_InputErr"});
    content[colNetState] << Text("lang_Lv_SvrConnected") + QStringLiteral("(99)");
    content[colCloudID] = {QStringLiteral("0123456789ABCDEFGHIJ")};

    const QFontMetrics fm(lv1->font());
    // The room a cell keeps around its text (the style's focus frame margins), plus a little air.
    const int pad = 2 * (lv1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lv1) + 1) + 6;
    // A text from lang.txt may be of any length: no column grows past this.
    const int widest = 360;
    for (int c = 0; c < colCount; ++c) {
        if (c == colCloudPw)
            continue;
        int need = qMax(kColumnWidths[c], lv1->header()->sectionSizeHint(c));
        for (const QString &t : std::as_const(content[c]))
            need = qMax(need, fm.horizontalAdvance(t) + pad);
        need = qMin(need, qMax(widest, kColumnWidths[c]));
        if (lv1->columnWidth(c) < need)
            lv1->setColumnWidth(c, need);
    }
}

int Tfrm_Main::ColumnsWidth() const
{
    int w = 0;
    for (int c = 0; c < colCount; ++c)
        if (!lv1->isColumnHidden(c))
            w += lv1->columnWidth(c);
    return w;
}

void Tfrm_Main::ProcessEvents()
{
    QCoreApplication::processEvents();
}

int Tfrm_Main::Add_VSCOM2Net(bool TCPClntKeepAlive, bool TCPSvrKeepAlive, bool RFC2217, bool StrictBaudrate,
                             const QString &Remarks, const QString &COMName, const QString &NetProtocol,
                             const QString &RemoteIP, const QString &RemotePort, const QString &LocalPort,
                             const QString &RegID, int PacketTimeOut, const QString &CloudId,
                             const QString &CloudPw)
{
    return Tfrm_Add::Add_VSCOM2Net(TCPClntKeepAlive, TCPSvrKeepAlive, RFC2217, StrictBaudrate, Remarks, COMName,
                                   NetProtocol, RemoteIP, RemotePort, LocalPort, RegID, PacketTimeOut, CloudId,
                                   CloudPw);
}

QList<TRcd_CN> Tfrm_Main::PortRows() const
{
    QList<TRcd_CN> rows;
    for (int r = 0; r < RowCount(); ++r) {
        rows.append({Cell(r, colRemarks), Cell(r, colCOMName), Cell(r, colNetProtocol), Cell(r, colRemoteIP),
                     Cell(r, colRemotePort), Cell(r, colLocalPort), Cell(r, colRegID), Cell(r, colCloudID),
                     Cell(r, colCloudPw)});
    }
    return rows;
}

void SetLang_frm_Main()
{
    if (frm_Main)
        frm_Main->SetLang_frm_Main();
}

// --- the program's windows --------------------------------------------------------------------

void CreateAllForms()
{
    new Tfrm_Main;
    new Tfrm_Add(frm_Main);
    new Tfrm_Monitor(frm_Main);
    new Tfrm_About(frm_Main);
    new Tfrm_WirebayScan(DeviceHost(), frm_Main);
    new Tfrm_Scan_Set(frm_Main);
    new Tfrm_MsgBox(frm_Main);
    // The quit box's Minimize: the window hides itself (no balloon) and the icon shows.
    QObject::connect(frm_MsgBox, &Tfrm_MsgBox::MinimizeRequested, frm_Main, [] { frm_Main->HideToTray(false); });
    new Tfrm_AirbayScann(DeviceHost(), frm_Main);
    new Tfrm_Q58Main(DeviceHost(), frm_Main);
    new Tfrm_Q58Upgrade(frm_Main);
    new Tfrm_Q58Log(frm_Main);
    new Tfrm_Auto(DeviceHost(), frm_Main);
}

void DestroyAllForms()
{
    delete frm_Main;
    // The bridges went with the main window, their owner; their threads end after them.
    for (TVSCOM2NetUnit *&slot : VSCOM2NetArr)
        slot = nullptr;
    TIOThreads::Instance().Shutdown();
    LoadingPortList = false;
    MonitorPort = TMonitorPort();
}
