#include "Unit_AirbayScann.h"
#include "Unit_DevFit.h"
#include "ui_Unit_AirbayScann.h"

#include "Unit_DevWeb.h"
#include "untAirbay.h"
#include "untPublic.h"
#include "untUDPServer.h"

#include "Unit_DeviceHost.h"
#include "Unit_ShowMsg.h"
#include "Unit_lang_Pro.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

Tfrm_AirbayScann *frm_AirbayScann = nullptr;

namespace {

enum Column { colIP = 0, colMAC, colName, colProtocol, colMode, colPort, colCount };
const int ColumnWidths[colCount] = {100, 100, 100, 80, 80, 80};
// Marks a row whose answer named another host: listed, never contacted, never handed over.
constexpr int OtherHostRole = Qt::UserRole + 1;
// The address such an answer came from, and the mark of a row whose request did not leave: the
// row's state is said again in the language switched to.
constexpr int SenderRole = Qt::UserRole + 2;
constexpr int NotSentRole = Qt::UserRole + 3;

} // namespace

Tfrm_AirbayScann::Tfrm_AirbayScann(TDeviceHost *Host, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_AirbayScann)
    , m_host(Host)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frm_AirbayScann"));
    // Fixed border, no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    for (int c = 0; c < colCount; ++c)
        ui->lv_Scan->setColumnWidth(c, ColumnWidths[c]);
    ui->lv_Scan->header()->setStretchLastSection(false);
    // Rows widen the columns (and the window) to what they hold.
    FitColumnsOnNewRows(ui->lv_Scan, [this] { FitToTexts(); });
    lbl_Dropped = new QLabel(this);
    lbl_Dropped->setObjectName(QStringLiteral("lbl_Dropped"));
    lbl_Dropped->hide();
    ui->lay_Main->insertWidget(1, lbl_Dropped);

    idpsrvr1 = new TUDPServer(this);
    idpsrvr1->setObjectName(QStringLiteral("idpsrvr1"));
    idpsrvr1->BroadcastEnabled = true;
    tmr_NETP = new QTimer(this);
    tmr_NETP->setObjectName(QStringLiteral("tmr_NETP"));
    tmr_NETP->setSingleShot(true);
    tmr_NETP->setInterval(2000);
    tmr_NETP->setTimerType(Qt::PreciseTimer);
    tmr_SrchOver = new QTimer(this);
    tmr_SrchOver->setObjectName(QStringLiteral("tmr_SrchOver"));
    tmr_SrchOver->setSingleShot(true);
    tmr_SrchOver->setInterval(4000);
    tmr_SrchOver->setTimerType(Qt::PreciseTimer);

    connect(ui->btn_Search, &QPushButton::clicked, this, &Tfrm_AirbayScann::btn_SearchClick);
    connect(ui->btn_Add, &QPushButton::clicked, this, &Tfrm_AirbayScann::btn_AddClick);
    connect(ui->btn_OpenWeb, &QPushButton::clicked, this, &Tfrm_AirbayScann::btn_OpenWebClick);
    connect(ui->btn_Exit, &QPushButton::clicked, this, &Tfrm_AirbayScann::btn_ExitClick);
    connect(ui->lv_Scan, &QTreeWidget::itemDoubleClicked, this, &Tfrm_AirbayScann::lv_ScanDblClick);
    connect(tmr_NETP, &QTimer::timeout, this, &Tfrm_AirbayScann::tmr_NETPTimer);
    connect(tmr_SrchOver, &QTimer::timeout, this, &Tfrm_AirbayScann::tmr_SrchOverTimer);
    connect(idpsrvr1, &TUDPServer::UDPRead, this, &Tfrm_AirbayScann::idpsrvr1UDPRead);
    // A request waits for room in the send queue until shortly before the search ends.
    idpsrvr1->RetryMs = 1500;
    connect(idpsrvr1, &TUDPServer::SendLost, this, &Tfrm_AirbayScann::idpsrvr1SendLost);

    frm_AirbayScann = this;
    FormCreate();
}

Tfrm_AirbayScann::~Tfrm_AirbayScann()
{
    if (frm_AirbayScann == this)
        frm_AirbayScann = nullptr;
    delete ui;
}

void Tfrm_AirbayScann::FormCreate()
{
    ApplyTexts();
}

void Tfrm_AirbayScann::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    CenterOnScreen(this);
    FormShow();
}

void Tfrm_AirbayScann::FormShow()
{
    ui->btn_Search->click();
}

void Tfrm_AirbayScann::reject()
{
    if (ui->btn_Exit->isEnabled())
        btn_ExitClick();
}

void Tfrm_AirbayScann::EnableButtons(bool Enabled)
{
    ui->btn_Search->setEnabled(Enabled);
    ui->btn_Exit->setEnabled(Enabled);
    ui->btn_Add->setEnabled(Enabled);
}

void Tfrm_AirbayScann::btn_SearchClick()
{
    QStringList ips;
    m_addressCount = GetLocalIPList(ips);
    m_ownIP = ips.value(0);
    EnableButtons(false);
    tmr_SrchOver->start();
    tmr_NETP->start();
    ClearList();

    idpsrvr1->Close();
    idpsrvr1->ClearBindings();
    for (const QString &ip : std::as_const(ips))
        idpsrvr1->AddBinding(ip, AirbayPort);
    idpsrvr1->DefaultPort = AirbayPort;
    // A taken port means that nothing can be found: the user is told, as the other device
    // windows tell, and the search-end timer still gives the buttons back.
    if (!idpsrvr1->Open()) {
        ShowMsgBox(this, PortInUseText(), Text("lang_Hint_MsgBoxHint"), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    SendInfo(QStringLiteral("255.255.255.255"), AirbayPort, AirbayDiscovery());
}

void Tfrm_AirbayScann::ClearList()
{
    ui->lv_Scan->clear();
    m_rowOfIP.clear();
    m_rows.Clear();
    ShowDropped();
}

void Tfrm_AirbayScann::ShowDropped()
{
    const bool any = m_rows.Dropped() > 0;
    if (any)
        lbl_Dropped->setText(AnswersDroppedText(m_rows.Dropped()));
    if (any == lbl_Dropped->isHidden()) {
        lbl_Dropped->setVisible(any);
        FitToTexts();
    }
}

bool Tfrm_AirbayScann::Contacted(const QTreeWidgetItem *Item)
{
    return !Item->data(colIP, OtherHostRole).toBool();
}

QString Tfrm_AirbayScann::PortInUseText()
{
    // Not a text of the table, worded as Smart Lumport's one for its port.
    return ExtraText("lang_AirbayScan_PortInUse");
}

void Tfrm_AirbayScann::SendInfo(const QString &IP, quint16 Port, const QByteArray &Text)
{
    BroadcastOnBindings(*idpsrvr1, m_addressCount, IP, Port, Text);
}

void Tfrm_AirbayScann::idpsrvr1UDPRead(const QByteArray &Data, int Binding, const QHostAddress &PeerIP,
                                       quint16 PeerPort)
{
    Q_UNUSED(Binding);
    Q_UNUSED(PeerPort);
    const QString sender = QHostAddress(PeerIP.toIPv4Address()).toString();
    if (Data.isEmpty() || sender == m_ownIP)
        return;
    switch (AirbayDatagramKind(Data)) {
    case TAirbayKind::SettingsAnswer: {
        TAirbayNetp netp;
        AirbayReadSettings(Data, netp);
        if (QTreeWidgetItem *it = m_rowOfIP.value(sender)) {
            it->setData(colProtocol, NotSentRole, false);
            it->setText(colProtocol, netp.Protocol);
            it->setText(colMode, netp.Mode);
            it->setText(colPort, netp.Port);
        }
        SendInfo(sender, AirbayPort, AirbayQuit());
        break;
    }
    case TAirbayKind::DiscoveryAnswer: {
        TAirbayFound found;
        if (!AirbayReadDiscovery(Data, found))
            return;
        if (!m_rows.Take(0, sender)) {
            // The note comes with the first answer dropped; its count follows at the search's steps.
            if (lbl_Dropped->isHidden())
                ShowDropped();
            return;
        }
        auto *it = new QTreeWidgetItem(QStringList{found.IP, found.MAC, found.Name, QString(), QString(), QString()});
        // A module answers for itself: an answer naming another host would send the requests
        // that follow, and later the user's port, to whatever host anyone names. It is listed
        // for the user to see, and can be neither selected nor handed over.
        const bool other = found.IP != sender;
        if (other) {
            it->setData(colIP, OtherHostRole, true);
            it->setData(colIP, SenderRole, sender);
            it->setFlags(it->flags() & ~Qt::ItemIsSelectable);
            ShowRowState(it);
        }
        ui->lv_Scan->addTopLevelItem(it);
        if (other)
            return;
        if (!m_rowOfIP.contains(found.IP))
            m_rowOfIP.insert(found.IP, it);
        SendInfo(found.IP, AirbayPort, AirbayAck());
        break;
    }
    case TAirbayKind::None:
        break;
    }
}

void Tfrm_AirbayScann::idpsrvr1SendLost(int Binding, const QString &Host, quint16 Port, const QByteArray &Data)
{
    Q_UNUSED(Binding);
    Q_UNUSED(Data);
    if (Port != AirbayPort)
        return;
    QTreeWidget *lv = ui->lv_Scan;
    for (int r = 0; r < lv->topLevelItemCount(); ++r) {
        QTreeWidgetItem *it = lv->topLevelItem(r);
        if (it->text(colIP) == Host && Contacted(it) && it->text(colProtocol).isEmpty()) {
            it->setData(colProtocol, NotSentRole, true);
            ShowRowState(it);
        }
    }
}

QString Tfrm_AirbayScann::NotSentText()
{
    // Not a text of the table: the table's windows never reported a request that did not leave.
    return ExtraText("lang_AirbayScan_NotSent");
}

void Tfrm_AirbayScann::ShowRowState(QTreeWidgetItem *Item)
{
    if (!Contacted(Item)) {
        Item->setText(colProtocol, AirbayOtherHostText(Item->data(colIP, SenderRole).toString(), Item->text(colIP)));
        Item->setToolTip(colProtocol, Item->text(colProtocol));
    } else if (Item->data(colProtocol, NotSentRole).toBool()) {
        Item->setText(colProtocol, NotSentText());
    }
}

void Tfrm_AirbayScann::tmr_NETPTimer()
{
    QTreeWidget *lv = ui->lv_Scan;
    for (int r = 0; r < lv->topLevelItemCount(); ++r)
        if (Contacted(lv->topLevelItem(r)))
            SendInfo(lv->topLevelItem(r)->text(colIP), AirbayPort, AirbayReadNetp());
    tmr_NETP->stop();
    ShowDropped();
}

void Tfrm_AirbayScann::tmr_SrchOverTimer()
{
    idpsrvr1->Close();
    EnableButtons(true);
    tmr_SrchOver->stop();
    ShowDropped();
}

void Tfrm_AirbayScann::btn_AddClick()
{
    QTreeWidget *lv = ui->lv_Scan;
    if (lv->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *it = lv->currentItem();
    if (!it || !it->isSelected()) {
        // The first row that can be handed over; a list of other hosts' rows only hands nothing.
        it = nullptr;
        for (int r = 0; r < lv->topLevelItemCount() && !it; ++r)
            if (Contacted(lv->topLevelItem(r)))
                it = lv->topLevelItem(r);
        if (!it)
            return;
        lv->setCurrentItem(it);
    }
    const TAirbayHandOver h = AirbayHandOver(it->text(colProtocol), it->text(colMode));
    TAddPrefill a;
    if (h.ProtocolIndex >= 0) {
        a.ProtocolIndex = h.ProtocolIndex;
        a.RemoteIP = it->text(colIP);
        if (h.RemotePort)
            a.RemotePort = it->text(colPort);
        if (h.LocalPort)
            a.LocalPort = it->text(colPort);
    }
    m_host->ShowAddDialog(a);
    done(QDialog::Accepted);
}

void Tfrm_AirbayScann::lv_ScanDblClick()
{
    btn_OpenWebClick();
}

void Tfrm_AirbayScann::btn_OpenWebClick()
{
    QTreeWidgetItem *it = ui->lv_Scan->currentItem();
    if (!it || !it->isSelected() || !Contacted(it) || it->text(colIP).isEmpty())
        return;
    OpenDeviceWebPage(it->text(colIP), AirbayWebPageUrl(it->text(colIP)));
}

void Tfrm_AirbayScann::btn_ExitClick()
{
    ClearList();
    idpsrvr1->Close();
    done(QDialog::Rejected);
}

void Tfrm_AirbayScann::ApplyTexts()
{
    setWindowTitle(Text("lang_AirbayScan_Title"));
    ui->btn_Search->setText(Text("lang_AirbayScan_ScanDevice"));
    ui->btn_Add->setText(Text("lang_AirbayScan_AddVSCOM"));
    ui->btn_OpenWeb->setText(Text("lang_AirbayScan_OpenWeb"));
    ui->btn_Exit->setText(Text("lang_AirbayScan_Close"));
    QTreeWidgetItem *h = ui->lv_Scan->headerItem();
    h->setText(colIP, Text("lang_AirbayScan_DevIP"));
    h->setText(colMAC, QStringLiteral("MAC"));
    h->setText(colName, Text("lang_AirbayScan_Name"));
    h->setText(colProtocol, Text("lang_AirbayScan_NetProtocol"));
    h->setText(colMode, Text("lang_AirbayScan_Mode"));
    h->setText(colPort, Text("lang_AirbayScan_Port"));
    QTreeWidget *lv = ui->lv_Scan;
    for (int r = 0; r < lv->topLevelItemCount(); ++r)
        ShowRowState(lv->topLevelItem(r));
    if (m_rows.Dropped() > 0)
        lbl_Dropped->setText(AnswersDroppedText(m_rows.Dropped()));
    FitToTexts();
}

void Tfrm_AirbayScann::FitToTexts()
{
    // The title is long: the window is made wide enough for the window manager to show it whole.
    FitListWindow(this, ui->lv_Scan, QList<int>(std::begin(ColumnWidths), std::end(ColumnWidths)),
                  QSize(qMax(560, TitleFitWidth(this)), 330));
}

void SetLang_frm_AirbayScann()
{
    if (frm_AirbayScann)
        frm_AirbayScann->ApplyTexts();
}
