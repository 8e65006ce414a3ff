// The main window's construction and wiring, its settings-host side, and the program's windows.
#include "Unit_Main.h"
#include "ui_Unit_Main.h"
#include "Unit_MainPrivate.h"

#include "Unit_About.h"
#include "Unit_Add.h"
#include "Unit_ProgramDeviceHost.h"
#include "Unit_FlowLayout.h"
#include "Unit_IOThreads.h"
#include "Unit_Icons.h"
#include "Unit_Monitor.h"
#include "Unit_MsgBox.h"
#include "Unit_ProSys.h"
#include "Unit_ProText.h"
#include "Unit_RowCounters.h"
#include "Unit_StartChecks.h"
#include "Unit_Tag.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"

#include "Unit_AirbayScann.h"
#include "Unit_Auto.h"
#include "Unit_Q58.h"
#include "Unit_Scan_Set.h"
#include "Unit_Scann.h"
#include "frmLog.h"
#include "frmUpgrade.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QShortcut>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>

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

} // namespace

Tfrm_Main::Tfrm_Main(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Tfrm_Main)
    , m_bridges([this](int Row) { return Cell(Row, colCOMName); }, *this, this)
{
    frm_Main = this;
    PortList().SetRows(this);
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
    SetTag(ui->mni_Scan->menuAction(), 2);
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
        SetTag(a, tag);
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
    SetTag(traySearch->menuAction(), 2);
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
    if (PortList().Rows() == this)
        PortList().SetRows(nullptr);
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
            NoteStartFailure(ExtraText("lang_Hint_UnknownError"));
        }
    };
    ForgetStartFailures();
    step([] { InitLock(); });
    step([] { LoadLangList(); });
    step([] { ReadLocalCOMList(); });
    step([this] { LoadIni(this, &PortList()); });
    // A program.ini that cannot be used or changed is said once, with the other start problems.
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

void Tfrm_Main::ProcessEvents()
{
    QCoreApplication::processEvents();
}

QWidget *Tfrm_Main::BoxParent() const
{
    if (frm_Add && frm_Add->isVisible())
        return frm_Add;
    return const_cast<Tfrm_Main *>(this);
}

QList<TRcd_CN> Tfrm_Main::PortRows() const
{
    QList<TRcd_CN> rows;
    for (int r = 0; r < RowCount(); ++r)
        rows.append(RowRecord(r));
    return rows;
}


// --- the program's windows --------------------------------------------------------------------

void CreateAllForms()
{
    new Tfrm_Main;
    new Tfrm_Add(frm_Main);
    auto *monitor = new Tfrm_Monitor(frm_Main);
    // frm_Main is cleared as the window's destructor begins; the connection lasts a little longer.
    QObject::connect(monitor, &Tfrm_Monitor::WatchedPortChanged, frm_Main, [] {
        if (frm_Main)
            frm_Main->UpdateWatchedPort();
    });
    new Tfrm_About(frm_Main);
    new Tfrm_WirebayScan(DeviceHost(), frm_Main);
    new Tfrm_Scan_Set(frm_Main);
    new Tfrm_MsgBox(frm_Main);
    // The quit box's Minimize: the window hides itself (no balloon) and the icon shows.
    QObject::connect(frm_MsgBox, &Tfrm_MsgBox::MinimizeRequested, frm_Main, [] { frm_Main->HideToTray(false); });
    new Tfrm_AirbayScann(DeviceHost(), frm_Main);
    new Tfrm_Q58Main(DeviceHost(), frm_Main);
    new Tfrm_Q58Upgrade(frm_Main);
    frm_Q58Upgrade->SetDecipherQuery(
        [] { return frm_Q58Main && Q58FirmwareDeciphered(frm_Q58Main->SelectedReply()); });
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
