/*
 * Finds single-port devices on the local networks and lists their replies. Search binds the UDP
 * component to every local address, broadcasts the probe and clears the list; each reply that
 * M17ReplyRow parses becomes one row, up to MaxRows. Each button goes through ButtonCommand,
 * chosen by the sender's tag. From the selected row the window fills the settings dialog, or hands
 * the device to the host's add dialog. Each show the program asks for starts a search, and every
 * way of closing clears the list and closes the UDP component.
 */
#include "Unit_Scann.h"
#include "Unit_Tag.h"
#include "Unit_DevFit.h"
#include "ui_Unit_Scann.h"

#include "Unit_DeviceHost.h"
#include "Unit_FitText.h"
#include "Unit_ShowMsg.h"
#include "Unit_Scan_Set.h"
#include "Unit_lang_Pro.h"
#include "untM17.h"
#include "untPublic.h"
#include "untUDPServer.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>

// The one live instance, set by the constructor; the settings dialog and the language code reach
// the window through it.
Tfrm_WirebayScan *frm_WirebayScan = nullptr;

namespace {

constexpr int kButtonCaptionWidth = 220;

// Header titles by column, in the order that the enum below and the settings dialog's row writes
// use.
const char *const kColumnKeys[] = {
    "lang_Scan_DeviceIP", "lang_Scan_MAC",      "lang_Scan_RemoteIP",    "lang_Scan_RemotePort",
    "lang_Scan_DevicePort", "lang_Scan_Gateway", "lang_Scan_NetProtocol", "lang_Scan_BaudRate",
    "lang_Scan_COMParameter", "lang_Scan_ID",   "lang_Scan_SubnetMask",  "lang_Scan_Version",
};
// Start widths for the first 11 columns only; the last column, the version, stretches to fill the
// rest.
const int kColumnWidths[] = {95, 115, 95, 71, 68, 95, 73, 60, 85, 60, 95};

// Column indexes into a row, matching kColumnKeys.
enum { colDeviceIP, colMAC, colRemoteIP, colRemotePort, colDevicePort, colGateway, colNetProtocol,
       colBaudRate, colCOMParameter, colID, colSubnetMask, colVersion };

} // namespace

Tfrm_WirebayScan::Tfrm_WirebayScan(TDeviceHost *Host, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_WirebayScan)
    , m_host(Host)
{
    ui->setupUi(this);
    frm_WirebayScan = this;
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    lv_Scan = ui->lv_Scan;
    // Only the columns with a listed width; more would read past kColumnWidths.
    for (int c = 0; c < 11; ++c)
        lv_Scan->setColumnWidth(c, kColumnWidths[c]);
    lv_Scan->header()->setStretchLastSection(true);
    // A column widens to the widest value and title it holds, so that nothing shows cut.
    FitColumnsOnNewRows(lv_Scan);
    // The selection stays visible when the list loses the focus.
    QPalette pal = lv_Scan->palette();
    // The inactive highlight is copied from the active one.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    lv_Scan->setPalette(pal);

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    // Menu entries carry tags: 1 opens the settings dialog, 2 does what the add button does. Both
    // go through N1Click.
    N1 = pm1->addAction(QString());
    N1->setObjectName(QStringLiteral("N1"));
    SetTag(N1, 1);
    N2 = pm1->addAction(QString());
    N2->setObjectName(QStringLiteral("N2"));
    SetTag(N2, 2);
    connect(N1, &QAction::triggered, this, &Tfrm_WirebayScan::N1Click);
    connect(N2, &QAction::triggered, this, &Tfrm_WirebayScan::N1Click);
    connect(lv_Scan, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pm1->popup(lv_Scan->viewport()->mapToGlobal(pos)); });
    // A double click anywhere in the list counts, on a row or below the last one.
    lv_Scan->viewport()->installEventFilter(this);

    const QStyle::StandardPixmap pictures[] = {QStyle::SP_BrowserReload, QStyle::SP_DialogApplyButton,
                                               QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogResetButton,
                                               QStyle::SP_DialogCloseButton};
    QPushButton *buttons[] = {ui->btn_Start, ui->btn_Add, ui->btn_Set, ui->btn_Clear, ui->btn_Close};
    // Buttons and pictures pair up by index, and every button goes through btn_StartClick.
    for (int i = 0; i < 5; ++i) {
        buttons[i]->setIcon(style()->standardIcon(pictures[i], nullptr, this));
        connect(buttons[i], &QPushButton::clicked, this, &Tfrm_WirebayScan::btn_StartClick);
    }

    // Owned by the window. It also carries the settings dialog's packets, which reach it through
    // SetSearchTarget.
    idpsrvr1 = new TUDPServer(this);
    idpsrvr1->setObjectName(QStringLiteral("idpsrvr1"));
    idpsrvr1->BroadcastEnabled = true;
    connect(idpsrvr1, &TUDPServer::UDPRead, this, &Tfrm_WirebayScan::idpsrvr1UDPRead);

    FormCreate();
}

Tfrm_WirebayScan::~Tfrm_WirebayScan()
{
    if (frm_WirebayScan == this)
        frm_WirebayScan = nullptr;
    delete ui;
}

void Tfrm_WirebayScan::FormCreate()
{
    SetLang_frm_WirebayScan();
}

void Tfrm_WirebayScan::ApplyTexts()
{
    setWindowTitle(Text("lang_Scan_Title"));
    SetFittedText(ui->btn_Start, Text("lang_Scan_ScanDevice"), kButtonCaptionWidth);
    SetFittedText(ui->btn_Add, Text("lang_Scan_AddVSCOM"), kButtonCaptionWidth);
    SetFittedText(ui->btn_Set, Text("lang_Scan_SetDevice"), kButtonCaptionWidth);
    SetFittedText(ui->btn_Clear, Text("lang_Scan_Clear"), kButtonCaptionWidth);
    SetFittedText(ui->btn_Close, Text("lang_Scan_Close"), kButtonCaptionWidth);
    QStringList titles;
    for (const char *key : kColumnKeys)
        titles << Text(key);
    lv_Scan->setHeaderLabels(titles);
    // A 60 is appended for the version column, so the list has one width for each of the 12
    // columns.
    FitColumns(lv_Scan, QList<int>(std::begin(kColumnWidths), std::end(kColumnWidths)) << 60);
    N1->setText(FitCaption(Text("lang_Scan_SetDevice"), 420));
    N2->setText(FitCaption(Text("lang_Scan_ConnectVirtualCOM"), 420));
}

void SetLang_frm_WirebayScan()
{
    if (frm_WirebayScan)
        frm_WirebayScan->ApplyTexts();
}

void Tfrm_WirebayScan::showEvent(QShowEvent *event)
{
    // Only the first show the program asks for sets the size; restoring from the window system
    // does not count.
    if (!event->spontaneous() && !m_placed) {
        // 999 x 462 and centred when first shown; later showings keep what the user made of it.
        m_placed = true;
        const int wide = ListWidthForColumns(lv_Scan);
        const QScreen *s = screen();
        // Wider where the columns need it, as far as the screen allows.
        const int room = s ? s->availableGeometry().width() : wide;
        // For example, columns needing 1300 on a 1920-wide screen give 1300, on a 1024-wide screen
        // 1024, and columns needing 800 give 999. With no screen known, the columns decide.
        resize(qMax(999, qMin(wide, room)), 462);
        CenterOnScreen(this);
    }
    QDialog::showEvent(event);
    // Every show the program asks for, not just the first, starts a new search.
    if (!event->spontaneous())
        FormShow();
}

void Tfrm_WirebayScan::FormShow()
{
    ui->btn_Start->click();
}

// Accept, reject and close all pass through done, so each one clears the list and closes the UDP
// component.
void Tfrm_WirebayScan::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void Tfrm_WirebayScan::FormClose()
{
    lv_Scan->clear();
    idpsrvr1->Close();
}

void Tfrm_WirebayScan::btn_StartClick()
{
    // The sender's tag picks the action; a call without a sender goes straight to ButtonCommand.
    ButtonCommand(TagOf(sender()));
}

void Tfrm_WirebayScan::ButtonCommand(int Tag)
{
    switch (Tag) {
    case 1:
        Search();
        break;
    case 2:
        HandOver();
        break;
    case 3:
        // The focus goes to the list first, so the selected row shows.
        lv_Scan->setFocus();
        lv_Scan2FrmScan();
        break;
    case 4:
        lv_Scan->clear();
        break;
    case 5:
        close();
        break;
    default:
        break;
    }
}

void Tfrm_WirebayScan::N1Click()
{
    const int tag = TagOf(sender());
    if (tag == 1)
        lv_Scan2FrmScan();
    else if (tag == 2)
        ui->btn_Add->click();
}

bool Tfrm_WirebayScan::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left double click on the list's viewport counts, including below the last row.
    if (watched == lv_Scan->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Let the list select the row under the mouse first.
        const bool handled = QDialog::eventFilter(watched, event);
        // Queued, so it runs after the viewport has handled the click and selected the row under
        // the mouse.
        QMetaObject::invokeMethod(this, &Tfrm_WirebayScan::lv_ScanDblClick, Qt::QueuedConnection);
        return handled;
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_WirebayScan::lv_ScanDblClick()
{
    lv_Scan2FrmScan();
}

void Tfrm_WirebayScan::Search()
{
    // Every search starts from an empty list and new bindings, one for each local address on the
    // M17 port.
    lv_Scan->clear();
    idpsrvr1->ClearBindings();
    QStringList ips;
    GetLocalIPList(ips);
    idpsrvr1->DefaultPort = M17Port;
    for (const QString &ip : std::as_const(ips))
        idpsrvr1->AddBinding(ip, M17Port);
    idpsrvr1->BroadcastEnabled = true;
    // Opening fails, for instance, when the port is already in use; then nothing is broadcast.
    if (!idpsrvr1->Open()) {
        ShowMsgBox(this, Text("lang_Hint_1500PortInUse"), Text("lang_Hint_MsgBoxHint"), QMessageBox::Warning,
                   QMessageBox::Ok);
        return;
    }
    BroadcastOnBindings(*idpsrvr1, idpsrvr1->BindingCount(), QStringLiteral("255.255.255.255"), M17Port,
                        M17SearchProbe());
}

void Tfrm_WirebayScan::idpsrvr1UDPRead(const QByteArray &Data, int Binding, const QHostAddress &PeerIP,
                                       quint16 PeerPort)
{
    Q_UNUSED(Binding);
    Q_UNUSED(PeerIP);
    Q_UNUSED(PeerPort);
    QStringList row;
    // Replies that fail to parse, and any once the list holds MaxRows rows, are dropped.
    if (!M17ReplyRow(Data, row) || lv_Scan->topLevelItemCount() >= MaxRows)
        return;
    auto *item = new QTreeWidgetItem(row);
    lv_Scan->addTopLevelItem(item);
}

bool Tfrm_WirebayScan::EnsureSelection()
{
    if (lv_Scan->topLevelItemCount() == 0)
        return false;
    // Falls back to the first row, then checks the selection again rather than assuming
    // setCurrentItem selected it.
    if (lv_Scan->selectedItems().isEmpty())
        lv_Scan->setCurrentItem(lv_Scan->topLevelItem(0));
    return !lv_Scan->selectedItems().isEmpty();
}

void Tfrm_WirebayScan::HandOver()
{
    if (!EnsureSelection())
        return;
    const QTreeWidgetItem *row = lv_Scan->selectedItems().first();
    TAddPrefill a;
    const QString mode = row->text(colNetProtocol);
    // Any other mode leaves the protocol index at its default.
    if (mode == QLatin1String("UDP") || mode == QLatin1String("UDP Server"))
        a.ProtocolIndex = 2;
    else if (mode == QLatin1String("TCP Client"))
        a.ProtocolIndex = 1;
    else if (mode == QLatin1String("TCP Server"))
        a.ProtocolIndex = 0;
    // The device's own address and port become the remote end. The device's remote port becomes
    // the local port, since the device's remote end is this computer.
    a.RemoteIP = row->text(colDeviceIP);
    a.RemotePort = row->text(colDevicePort);
    a.LocalPort = row->text(colRemotePort);
    m_host->ShowAddDialog(a);
    // The search window closes after the handover, which clears the list.
    close();
}

void Tfrm_WirebayScan::lv_Scan2FrmScan()
{
    // Nothing happens with an empty list or before the settings dialog exists.
    if (!EnsureSelection() || !frm_Scan_Set)
        return;
    const QTreeWidgetItem *row = lv_Scan->selectedItems().first();
    TScanSetPrefill v;
    v.DeviceIP = row->text(colDeviceIP);
    v.MAC = row->text(colMAC);
    v.WorkMode = row->text(colNetProtocol);
    v.SubnetMask = row->text(colSubnetMask);
    v.Gateway = row->text(colGateway);
    v.BaudRate = row->text(colBaudRate);
    // "None/8/1", for example, gives parity None, data 8, stop 1; any missing part becomes an
    // empty text, which matches no item.
    const QStringList pds = row->text(colCOMParameter).split(QLatin1Char('/'));
    v.Parity = pds.value(0);
    v.DataBits = pds.value(1);
    v.StopBits = pds.value(2);
    v.DevicePort = row->text(colDevicePort);
    v.RemoteIP = row->text(colRemoteIP);
    v.RemotePort = row->text(colRemotePort);
    // The list shows the ID with its flags byte: four hexadecimal digits, then two.
    const QString id = DelSpace(row->text(colID));
    v.ID = id.left(4);
    bool ok = false;
    // For example, "1234 05" gives ID "1234" and flags 0x05. When the two characters after the ID
    // are not hexadecimal, the flags are 0.
    const uint flags = id.mid(4, 2).toUInt(&ok, 16);
    v.Flags = ok ? uint8_t(flags) : 0;
    frm_Scan_Set->Prefill(v);
    // Passes this window's list and UDP component, so OK writes to the row shown here and
    // broadcasts from its bindings.
    frm_Scan_Set->SetSearchTarget(lv_Scan, idpsrvr1);
    // Runs modally; the list and the UDP component stay open while the dialog is shown.
    frm_Scan_Set->exec();
}
