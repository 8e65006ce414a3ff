/*
 * Finds devices of three kinds on every local network in a four-second timed search, lists each
 * answer as a row, and then configures each checked device and makes a PC-side port for it through
 * the host. StartSearch binds three UDP ports per local address, and the one-second timer then
 * drives SearchStep through its broadcasts. FUDPSvrUDPRead hands each answer to ReadM17, ReadQ58
 * or ReadWIFI according to the port it arrived on. Each kept reply goes into FReplyList, with
 * m_replyIsNetp and m_senders kept alongside at the same index, and a row's number is that index
 * plus one. FAutoState is 0 when idle, 1 while searching and 2 while creating, and it gates the
 * reading of answers and the closing of the window.
 */
#include "Unit_Auto.h"
#include "Unit_Tag.h"
#include "Unit_DevFit.h"
#include "ui_Unit_Auto.h"

#include "untAirbay.h"
#include "untAuto.h"
#include "untM17.h"
#include "untPublic.h"
#include "untQ58Packets.h"
#include "untUDPServer.h"

#include "Unit_DeviceHost.h"
#include "Unit_Ini.h"
#include "Unit_ShowMsg.h"
#include "Unit_lang_Pro.h"

#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

// Set by the constructor and cleared by the destructor only while it still points at this window;
// SetLang_frm_Auto goes through it.
Tfrm_Auto *frm_Auto = nullptr;

namespace {

// Kinds passed to m_rows.Take, which bounds the rows of each kind and sender.
enum TRowKind { kindM17 = 0, kindQ58, kindWIFI };

// Starting widths in column order, set in the constructor and given again to FitListWindow on
// every refit.
const int ColumnWidths[Tfrm_Auto::colCount] = {60, 80, 120, 120, 150, 160, 0};
// Every search broadcast and every Q58 command goes to this address, because a Q58 command names
// its device by the MAC inside the packet.
const QString Broadcast = QStringLiteral("255.255.255.255");
constexpr quint16 Q58Port = 1901;

// Text bytes up to the first zero byte, as a list cell shows them.
QString CellText(const QByteArray &Bytes)
{
    // Bytes "AB\0\0" become "AB"; bytes with no zero byte are shown whole.
    const qsizetype nul = Bytes.indexOf('\0');
    return AirbayText(nul < 0 ? Bytes : Bytes.left(nul));
}

} // namespace

Tfrm_Auto::Tfrm_Auto(TDeviceHost *Host, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_Auto)
    , m_host(Host)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frm_Auto"));
    // No close button, only a title; Escape goes through the reject override, which refuses while
    // busy.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QTreeWidget *lv = ui->lv_Auto;
    lv->header()->setStretchLastSection(false);
    for (int c = 0; c < colCount; ++c)
        lv->setColumnWidth(c, ColumnWidths[c]);
    // The host IP column is never shown, but CreateAll reads from it the local address each answer
    // arrived on.
    lv->setColumnHidden(colHostIP, true);
    stat_AutoPanel = new QLabel(this);
    stat_AutoPanel->setObjectName(QStringLiteral("stat_AutoPanel"));
    stat_AutoPanel->setMinimumWidth(350);
    ui->stat_Auto->addWidget(stat_AutoPanel, 1);
    stat_AutoDropped = new QLabel(this);
    stat_AutoDropped->setObjectName(QStringLiteral("stat_AutoDropped"));
    // Stays hidden until ShowDropped finds an answer that was refused.
    stat_AutoDropped->hide();
    ui->stat_Auto->addPermanentWidget(stat_AutoDropped);
    // Rows and their states widen the columns (and the window) to what they hold.
    FitColumnsOnNewRows(lv, [this] { FitToTexts(); });
    ui->chk_Auto_All->setChecked(false);

    FUDPSvr = new TUDPServer(this);
    FUDPSvr->setObjectName(QStringLiteral("FUDPSvr"));
    // Needed for the sends to 255.255.255.255.
    FUDPSvr->BroadcastEnabled = true;
    tmr_Auto = new QTimer(this);
    tmr_Auto->setObjectName(QStringLiteral("tmr_Auto"));
    // The steps are the search's clock: a coarse timer could end it before its four seconds.
    tmr_Auto->setTimerType(Qt::PreciseTimer);

    // All three buttons share one slot, which tells them apart by their tag.
    for (QPushButton *b : {ui->btn_Restart, ui->btn_Next, ui->btn_Finish})
        connect(b, &QPushButton::clicked, this, &Tfrm_Auto::AutobtnClick);
    connect(ui->chk_Auto_All, &QCheckBox::clicked, this, &Tfrm_Auto::chk_Auto_AllClick);
    connect(tmr_Auto, &QTimer::timeout, this, &Tfrm_Auto::tmr_AutoTimer);
    connect(FUDPSvr, &TUDPServer::UDPRead, this, &Tfrm_Auto::FUDPSvrUDPRead);
    // A request waits for room in the send queue until shortly before the search ends.
    FUDPSvr->RetryMs = 2500;
    connect(FUDPSvr, &TUDPServer::SendLost, this, &Tfrm_Auto::FUDPSvrSendLost);

    frm_Auto = this;
    // FormCreate loads the stored port counter before the first search can need it.
    FormCreate();
}

Tfrm_Auto::~Tfrm_Auto()
{
    if (frm_Auto == this)
        frm_Auto = nullptr;
    delete ui;
}

void Tfrm_Auto::FormCreate()
{
    // The stored counter; GetBasePort later moves it past ports already in use.
    FNextPort = ReadSmartLumportPort();
    FAutoState = 0;
    ApplyTexts();
}

void Tfrm_Auto::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events, such as restoring the window, must not restart a running search;
    // only a show made by the program does.
    if (event->spontaneous())
        return;
    CenterOnScreen(this);
    FormShow();
}

void Tfrm_Auto::FormShow()
{
    // Clearing the kept replies first means that, if binding then fails, StartSearch finds every
    // old row numbered beyond the empty list.
    FReplyList.clear();
    m_replyIsNetp.clear();
    m_senders.clear();
    StartSearch();
}

void Tfrm_Auto::FormClose()
{
    // Called from done, so every way of closing stops the steps, frees the ports and forgets the
    // replies.
    tmr_Auto->stop();
    UnbindAll();
    FReplyList.clear();
    m_replyIsNetp.clear();
    m_senders.clear();
}

void Tfrm_Auto::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void Tfrm_Auto::reject()
{
    // Escape closes only when idle with Finish enabled; during a search or a creation it is
    // ignored.
    if (ui->btn_Finish->isEnabled() && FAutoState == 0)
        QDialog::reject();
}

QTreeWidgetItem *Tfrm_Auto::Row(int Index) const
{
    return ui->lv_Auto->topLevelItem(Index);
}

int Tfrm_Auto::RowCount() const
{
    return ui->lv_Auto->topLevelItemCount();
}

void Tfrm_Auto::AutobtnClick()
{
    // Tag 1 restarts the search, 2 creates the checked rows, 3 closes the window.
    switch (TagOf(sender())) {
    case 1:
        StartSearch();
        break;
    case 2:
        CreateAll();
        break;
    case 3:
        done(QDialog::Accepted);
        break;
    default:
        break;
    }
}

void Tfrm_Auto::tmr_AutoTimer()
{
    SearchStep();
}

void Tfrm_Auto::chk_Auto_AllClick()
{
    // Only rows that have a check box follow the select-all box.
    const Qt::CheckState s = ui->chk_Auto_All->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int r = 0; r < RowCount(); ++r)
        if (Checkable(r))
            Row(r)->setCheckState(colNum, s);
}

// A row the user may mark: a WiFi module that named another host is listed only.
bool Tfrm_Auto::Checkable(int Row_) const
{
    return Row(Row_)->flags().testFlag(Qt::ItemIsUserCheckable);
}

void Tfrm_Auto::ShowDropped()
{
    // Refused rows (m_rows) and refused Q58 reads (m_reads) are shown as one count.
    const int dropped = m_rows.Dropped() + m_reads.Dropped();
    if (dropped > 0)
        stat_AutoDropped->setText(AnswersDroppedText(dropped));
    // The label's text follows the count each time, but it is shown or hidden, and the window
    // refitted, only when its visibility has to change.
    if ((dropped > 0) == stat_AutoDropped->isHidden()) {
        stat_AutoDropped->setVisible(dropped > 0);
        FitToTexts();
    }
}

// --- bindings and sending ----------------------------------------------------------------------

bool Tfrm_Auto::BindAll()
{
    QStringList ips;
    // m_ownIPs lets FUDPSvrUDPRead ignore the PC's own broadcasts coming back to it.
    m_addressCount = GetLocalIPList(ips);
    m_ownIPs = ips;
    // Old bindings go first, so the binding list holds only this search's addresses.
    UnbindAll();
    for (const QString &ip : std::as_const(ips)) {
        // The order per address is M17, Q58, Airbay: binding 3*i+k is address i's binding for port
        // kind k, as SendBuf relies on.
        FUDPSvr->AddBinding(ip, M17Port);
        FUDPSvr->AddBinding(ip, Q58Port);
        FUDPSvr->AddBinding(ip, AirbayPort);
    }
    // False means a port could not be opened; StartSearch then reports the port as in use.
    return FUDPSvr->Open();
}

void Tfrm_Auto::UnbindAll()
{
    FUDPSvr->Close();
    FUDPSvr->ClearBindings();
}

void Tfrm_Auto::SendBuf(const TBytes &Data, const QString &Host, quint16 Port)
{
    // Offset of the port within each address's three bindings. With two addresses, a Q58 send goes
    // through bindings 1 and 4.
    const int k = Port == Q58Port ? 1 : Port == AirbayPort ? 2 : 0;
    for (int i = 0; i < m_addressCount; ++i) {
        // A send through a binding happens only when DisableUDPConnReset returns true for the
        // server's current handle.
        if (DisableUDPConnReset(FUDPSvr->CurrentHandle(), false))
            FUDPSvr->SendThrough(3 * i + k, Host, Port, Data);
    }
}

void Tfrm_Auto::SendStr(const QString &Text, const QString &Host, quint16 Port)
{
    SendBuf(Text.toLatin1(), Host, Port);
}

void Tfrm_Auto::SendQ58CmdRaw(const TBytes &MAC, quint8 Cmd)
{
    SendQ58Cmd(Mac2Str(MAC), Cmd, TBytes());
}

void Tfrm_Auto::SendQ58Cmd(const QString &MAC, quint8 Cmd, const TBytes &Data)
{
    TBytes packet;
    // When the packet cannot be built, nothing is sent.
    if (BuildQ58Command(MAC, Cmd, Q58DefaultLoginUser(), Q58DefaultLoginPassword(), Data, packet))
        SendBuf(packet, Broadcast, Q58Port);
}

// --- search ------------------------------------------------------------------------------------

void Tfrm_Auto::StartSearch()
{
    if (!BindAll()) {
        // Drops whatever bindings did open, so no port stays half bound.
        UnbindAll();
        // Rows of an earlier showing have no kept reply any more: they stay for the user to see,
        // unchecked, and the creation refuses them.
        for (int r = 0; r < RowCount(); ++r) {
            const int n = Row(r)->text(colNum).toInt();
            if ((n < 1 || n > FReplyList.size()) && Checkable(r))
                Row(r)->setCheckState(colNum, Qt::Unchecked);
        }
        ShowMessage(this, Text("lang_Auto_PortInuses"));
        return;
    }
    // Every search starts with no MACs, senders or reads counted, so the bounds and duplicate
    // checks start over.
    FReplyList.clear();
    m_replyIsNetp.clear();
    m_senders.clear();
    m_q58SearchMAC.clear();
    m_q58Asked.clear();
    m_macNum.clear();
    m_rows.Clear();
    m_reads.Clear();
    m_q58Asking = false;
    ShowDropped();
    // Five steps, 0 to 4: the first runs at once, the rest on one-second ticks, so the search ends
    // after about four seconds.
    ui->pb_Auto->setRange(0, 4);
    ui->pb_Auto->setValue(0);
    EnableButtons(false);
    ui->lv_Auto->clear();
    // State 1 lets FUDPSvrUDPRead take answers.
    FAutoState = 1;
    FSearchStep = 0;
    SearchStep();
    tmr_Auto->start(1000);
}

void Tfrm_Auto::SearchStep()
{
    ui->pb_Auto->setValue(ui->pb_Auto->value() + 1);
    ShowDropped();
    switch (FSearchStep) {
    // At the start: WiFi discovery broadcast.
    case 0:
        SetStatusText(Text("lang_Auto_SearchingWIFI"));
        SendBuf(AirbayDiscovery(), Broadcast, AirbayPort);
        break;
    // After one second: Q58 search, and each WiFi module found in step 0 that answers for itself
    // is asked for its network settings.
    case 1:
        SetStatusText(Text("lang_Auto_SearchingQ58"));
        SendBuf(Q58SearchRequest(), Broadcast, Q58Port);
        // Opens the window for Q58 search replies; replies that come earlier count as dropped.
        m_q58Asking = true;
        for (int r = 0; r < RowCount(); ++r)
            if (Row(r)->text(colType).contains(QLatin1String("WIFI")) && !NamesOtherHost(r))
                SendBuf(AirbayReadNetp(), Row(r)->text(colIP), AirbayPort);
        break;
    case 2:
        SetStatusText(Text("lang_Auto_SearchingM17"));
        SendBuf(M17SearchProbe(), Broadcast, M17Port);
        break;
    // A step that only waits for answers.
    case 3:
        SetStatusText(Text("lang_Auto_SearchReadWIFIInfo"));
        break;
    // After four seconds: each module that was asked gets the quit text, and a row still waiting
    // for its settings is unchecked and marked as failed.
    case 4: {
        const QString reading = Text("lang_Auto_SearchReadWIFI");
        for (int r = 0; r < RowCount(); ++r) {
            QTreeWidgetItem *it = Row(r);
            if (!it->text(colType).contains(QLatin1String("WIFI")) || NamesOtherHost(r))
                continue;
            SendBuf(AirbayQuit(), it->text(colIP), AirbayPort);
            if (it->text(colState) == reading) {
                it->setCheckState(colNum, Qt::Unchecked);
                it->setText(colState, Text("lang_Auto_SearchReadFailed"));
            }
        }
        EndSearch();
        break;
    }
    default:
        break;
    }
    // After step 4 the timer is stopped, so the default case is not reached.
    FSearchStep++;
}

void Tfrm_Auto::EndSearch()
{
    // The bindings stay open after the search: CreateAll sends through them, and EndCreate closes
    // them.
    ui->pb_Auto->setValue(0);
    tmr_Auto->stop();
    // State 0 makes any later answer be ignored.
    FAutoState = 0;
    EnableButtons(true);
    SetStatusText(Text("lang_Auto_ReadEnd"));
    ShowDropped();
}

int Tfrm_Auto::FindRowByMAC(const QString &MAC) const
{
    // Returns a row number (reply index plus one), not a list position; -1 for an unknown MAC.
    return m_macNum.value(MAC, -1);
}

void Tfrm_Auto::AddRow(int Num, const QString &IP, const QString &MAC, const QString &Name,
                       const QString &Type, const QString &LocalIP)
{
    auto *it = new QTreeWidgetItem;
    it->setText(colNum, QString::number(Num));
    it->setText(colType, Type);
    it->setText(colMAC, MAC);
    it->setText(colIP, IP);
    it->setText(colName, Name);
    it->setText(colHostIP, LocalIP);
    // Every new row starts checkable; ReadWIFI removes the check box from other-host rows.
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(colNum, ui->chk_Auto_All->isChecked() ? Qt::Checked : Qt::Unchecked);
    ui->lv_Auto->addTopLevelItem(it);
    // The rows of one Q58 device share a MAC and a number, so repeated inserts leave the same
    // value.
    m_macNum.insert(MAC, Num);
}

bool Tfrm_Auto::PortExists(const QString &MAC, const QString &Type)
{
    // With no rows there is no last row to mark.
    if (RowCount() == 0)
        return false;
    for (const TRcd_CN &port : m_host->PortRows()) {
        const QString &remark = port.Remarks;
        // A remark holding both the MAC and the type is taken as this device's port. Only the last
        // row is marked, so each caller calls this right after AddRow.
        if (remark.contains(MAC) && remark.contains(Type)) {
            QTreeWidgetItem *last = Row(RowCount() - 1);
            last->setCheckState(colNum, Qt::Unchecked);
            last->setText(colState, Text("lang_Auto_Exist") + port.COMName);
            return true;
        }
    }
    return false;
}

void Tfrm_Auto::SetRowState(int Row_, const QString &Text_)
{
    // Out-of-range rows give null and are skipped.
    if (QTreeWidgetItem *it = Row(Row_))
        it->setText(colState, Text_);
}

void Tfrm_Auto::SetStatusText(const QString &Text_)
{
    stat_AutoPanel->setText(Text_);
}

void Tfrm_Auto::EnableButtons(bool Enabled)
{
    ui->btn_Restart->setEnabled(Enabled);
    ui->btn_Next->setEnabled(Enabled);
    ui->btn_Finish->setEnabled(Enabled);
}

void Tfrm_Auto::FUDPSvrUDPRead(const QByteArray &Data, int Binding, const QHostAddress &PeerIP, quint16 PeerPort)
{
    Q_UNUSED(PeerPort);
    // Converted to plain IPv4 text so it compares with m_ownIPs and the row IP texts.
    const QString sender = QHostAddress(PeerIP.toIPv4Address()).toString();
    // Ignores empty data, answers outside a search, the PC's own echoes and binding indexes
    // outside the list.
    if (Data.isEmpty() || FAutoState != 1 || m_ownIPs.contains(sender) || Binding < 0
        || Binding >= FUDPSvr->BindingCount())
        return;
    // The port of the binding the answer arrived on, not the peer's port, chooses the parser.
    const TUDPBinding b = FUDPSvr->Binding(Binding);
    switch (b.Port) {
    case M17Port:
        ReadM17(Data, sender, b.IP);
        break;
    case Q58Port:
        ReadQ58(Data, sender, b.IP);
        break;
    case AirbayPort:
        ReadWIFI(Data, sender, b.IP);
        break;
    default:
        break;
    }
}

void Tfrm_Auto::ReadM17(const QByteArray &Data, const QString &Sender, const QString &LocalIP)
{
    // Only replies of the exact M17 size are read.
    if (Data.size() != M17ReplySize)
        return;
    const QString mac = AutoMacText(Data, 0);
    // A MAC already listed adds nothing, and m_rows.Take refuses rows beyond the bounds and counts
    // them as dropped.
    if (FindRowByMAC(mac) >= 0 || !m_rows.Take(kindM17, Sender))
        return;
    // The three lists grow together, so index n in each belongs to row number n+1.
    FReplyList.append(Data);
    m_replyIsNetp.append(false);
    m_senders.append(Sender);
    AddRow(int(FReplyList.size()), Sender, mac, QString(), AutoTypeM17(), LocalIP);
    if (AutoPortUsesAddress(AutoTypeM17(), Data))
        NoteAddress(RowCount() - 1, 1, Sender, AutoReplyAddress(AutoTypeM17(), Data),
                    AutoPortAddress(AutoTypeM17(), Data, AutoHostIPBytes(LocalIP)));
    // Called right after AddRow, so the new row is the one marked.
    PortExists(mac, AutoTypeM17());
}

void Tfrm_Auto::ReadQ58(const QByteArray &Data, const QString &Sender, const QString &LocalIP)
{
    // Two phases: a search reply asks for the device's configuration, and the configuration reply
    // makes the rows.
    if (IsQ58SearchReplyForAuto(Data)) {
        if (!m_q58Asking) {
            m_reads.Drop();
            return;
        }
        // The MAC sits at offset 9 of a search reply; its six bytes address the read command.
        const QString mac = AutoMacText(Data, 9);
        // Each device is asked once, and only so many: a repeated or made-up reply costs nothing.
        if (FindRowByMAC(mac) < 0 && !m_q58Asked.contains(mac) && m_reads.Take(0, Sender)) {
            m_q58Asked.insert(mac);
            // Bounded with the reads: one sender's entry is replaced, a new one is a new read.
            m_q58SearchMAC.insert(Sender, mac);
            SendQ58CmdRaw(Data.mid(9, 6), Q58CmdReadConfig);
        }
        return;
    }
    if (!IsQ58ConfigForAuto(Data))
        return;
    // A configuration carries its MAC at offset 53.
    QString key = AutoMacText(Data, 53);
    // Devices whose own MAC field is unset would all share one key; their search replies, which
    // carry the real MAC, tell them apart.
    if (key == QLatin1String("FFFFFFFFFFFF")) {
        key = m_q58SearchMAC.value(Sender);
        if (key.isEmpty())
            return;
    }
    const int num = FindRowByMAC(key);
    // A listed device's configuration makes no new row.
    if (num >= 1 && num <= FReplyList.size()) {
        // A newer configuration counts only from the sender of the one it replaces.
        if (m_senders.value(num - 1) == Sender)
            FReplyList[num - 1] = Data;
        return;
    }
    // m_rows.Take counts a Q58 device once, whatever its number of ports.
    if (!m_rows.Take(kindQ58, Sender))
        return;
    FReplyList.append(Data);
    m_replyIsNetp.append(false);
    m_senders.append(Sender);
    // All of this device's port rows share one number and one kept reply.
    const int m = int(FReplyList.size());
    // One row per port; CreateQ58Row recovers the port index from the row's type text.
    const int ports = Q58PortCount(Data);
    const QString name = CellText(Data.mid(21, 16));
    // Both addresses are read once, with the first port's type, and shared by every port row.
    const QString carried = AutoReplyAddress(AutoTypeQ58(0), Data);
    const QString portAddress = AutoPortAddress(AutoTypeQ58(0), Data, AutoHostIPBytes(LocalIP));
    for (int n = 0; n < ports; ++n) {
        AddRow(m, Sender, key, name, AutoTypeQ58(n), LocalIP);
        // A port the PC serves (a device taking its address by DHCP, say) goes to no address.
        if (AutoPortUsesAddress(AutoTypeQ58(n), Data))
            NoteAddress(RowCount() - 1, 1, Sender, carried, portAddress);
        PortExists(key, AutoTypeQ58(n));
    }
}

void Tfrm_Auto::ReadWIFI(const QByteArray &Data, const QString &Sender, const QString &LocalIP)
{
    // "+ok=" is the answer to the settings read; anything else is taken as a discovery reply of
    // three items: IP, MAC and name.
    if (Data.startsWith("+ok=")) {
        // Only a WiFi row takes a settings answer: another kind's kept reply must stay what it is.
        for (int r = RowCount() - 1; r >= 0; --r) {
            QTreeWidgetItem *it = Row(r);
            if (it->text(colIP) != Sender || !it->text(colType).contains(QLatin1String("WIFI")) || NamesOtherHost(r))
                continue;
            const int n = it->text(colNum).toInt();
            if (n >= 1 && n <= FReplyList.size()) {
                // The kept settings replace the discovery reply; CreateWIFIRow needs this mark to
                // use them.
                FReplyList[n - 1] = AirbayKeptNetp(Data);
                m_replyIsNetp[n - 1] = true;
                // Only the reading mark goes: an "Exist->" mark must stay with its row.
                if (it->text(colState) == Text("lang_Auto_SearchReadWIFI"))
                    it->setText(colState, QString());
            }
            return;
        }
        return;
    }
    const QStringList items = AirbaySplitItems(Data);
    // Three items with a dotted IP first, a MAC not yet listed, and room within the bounds.
    if (items.size() != 3 || !IsDottedIPv4(items.at(0)) || FindRowByMAC(items.at(1)) >= 0
        || !m_rows.Take(kindWIFI, Sender))
        return;
    FReplyList.append(Data);
    m_replyIsNetp.append(false);
    m_senders.append(Sender);
    // The row's IP is the one the module names, which may differ from the sender.
    AddRow(int(FReplyList.size()), items.at(0), items.at(1), items.at(2), AutoTypeWIFI(), LocalIP);
    if (items.at(0) != Sender) {
        // A module answers for itself: nothing is sent to a host that someone else names, and
        // the row cannot be marked, as nothing could be made for it.
        QTreeWidgetItem *it = Row(RowCount() - 1);
        it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
        // Removing the check state role removes the row's check box.
        it->setData(colNum, Qt::CheckStateRole, QVariant());
        SetRowState(RowCount() - 1, AirbayOtherHostText(Sender, items.at(0)));
        it->setToolTip(colState, it->text(colState));
        return;
    }
    // A module that already has a port is not read.
    if (PortExists(items.at(1), AutoTypeWIFI()))
        return;
    // This mark is what step 4 and FUDPSvrSendLost test for a module still waiting; the
    // acknowledgement lets step 1 read it.
    SetRowState(RowCount() - 1, Text("lang_Auto_SearchReadWIFI"));
    SendBuf(AirbayAck(), Sender, AirbayPort);
}

// A row whose port would not go to the host that answered says where it would go. A device that
// names an address other than its own is unchecked as well, and the creation asks first.
void Tfrm_Auto::NoteAddress(int FirstRow, int Rows, const QString &Sender, const QString &Carried,
                            const QString &PortAddress)
{
    if (PortAddress.isEmpty() || PortAddress == Sender)
        return;
    const bool other = Carried != Sender;
    for (int r = FirstRow; r < FirstRow + Rows; ++r) {
        if (other)
            Row(r)->setCheckState(colNum, Qt::Unchecked);
        SetRowState(r, other ? ExtraText("lang_Auto_OtherHost").arg(Sender, PortAddress)
                             : ExtraText("lang_Auto_MovesTo").arg(PortAddress));
        Row(r)->setToolTip(colState, Row(r)->text(colState));
    }
}

// Whether a row's device names an address other than the one it answered from, where its port
// would use that address.
bool Tfrm_Auto::NamesOtherHost(int Row_) const
{
    const QTreeWidgetItem *it = Row(Row_);
    // Rows with no kept reply never count as naming another host.
    const int n = it->text(colNum).toInt() - 1;
    if (n < 0 || n >= FReplyList.size())
        return false;
    const QString type = it->text(colType);
    const QString sender = m_senders.value(n);
    // For a WiFi row, the address it names is the row IP itself.
    if (type.contains(QLatin1String("WIFI")))
        return it->text(colIP) != sender;
    const QString carried = AutoReplyAddress(type, FReplyList.at(n));
    // For other kinds, the reply must carry a non-empty address other than the sender, and the
    // port must use that address.
    return !carried.isEmpty() && carried != sender && AutoPortUsesAddress(type, FReplyList.at(n));
}

// Checked rows whose ports would go to a host other than the one that answered are made only
// when the user says so; otherwise they are unchecked and left as they are.
void Tfrm_Auto::ConfirmOtherHosts()
{
    QList<int> rows;
    QSet<QString> devices; // the rows of one multi-port device share their number
    for (int r = 0; r < RowCount(); ++r)
        if (Row(r)->checkState(colNum) == Qt::Checked && NamesOtherHost(r)) {
            rows << r;
            devices.insert(Row(r)->text(colNum));
        }
    if (rows.isEmpty())
        return;
    // The number of devices, not rows, picks the singular or plural question and fills it in.
    const QString question =
        ExtraText(devices.size() == 1 ? "lang_Auto_AskOtherHostOne" : "lang_Auto_AskOtherHostMany").arg(devices.size());
    // No is the default: only an explicit Yes keeps those rows checked.
    if (ShowMsgBox(this, question, QString(), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == QMessageBox::Yes)
        return;
    for (int r : std::as_const(rows))
        Row(r)->setCheckState(colNum, Qt::Unchecked);
}

void Tfrm_Auto::FUDPSvrSendLost(int Binding, const QString &Host, quint16 Port, const QByteArray &Data)
{
    Q_UNUSED(Binding);
    Q_UNUSED(Data);
    // Only Airbay sends lost during a search change rows.
    if (Port != AirbayPort || FAutoState != 1)
        return;
    // The module cannot be read: its row is told, instead of waiting for an answer never asked.
    for (int r = 0; r < RowCount(); ++r) {
        QTreeWidgetItem *it = Row(r);
        // Only rows still waiting for their settings are changed; other marks stay.
        if (it->text(colIP) == Host && it->text(colType).contains(QLatin1String("WIFI"))
            && it->text(colState) == Text("lang_Auto_SearchReadWIFI")) {
            it->setCheckState(colNum, Qt::Unchecked);
            SetRowState(r, ExtraText("lang_Auto_NotSent"));
        }
    }
}

// --- creation ----------------------------------------------------------------------------------

int Tfrm_Auto::CheckedRows(int UpToRow) const
{
    // Counts checked rows from the top up to UpToRow. With rows 0 and 2 checked, CheckedRows(2) is
    // 2.
    int n = 0;
    for (int r = 0; r <= UpToRow && r < RowCount(); ++r)
        n += Row(r)->checkState(colNum) == Qt::Checked;
    return n;
}

quint16 Tfrm_Auto::GetBasePort()
{
    QStringList ports;
    for (const TRcd_CN &port : m_host->PortRows())
        ports << port.LocalPort;
    // AutoBasePort picks from the counter and the local ports already listed.
    FNextPort = AutoBasePort(FNextPort, ports);
    return FNextPort;
}

QString Tfrm_Auto::GetFreeCOM() const
{
    const QStringList names = m_host->COMNames();
    // The first COM name neither in the port list nor used by a bridge, looking at most 255 names;
    // empty when there is none.
    for (int i = 0; i < 255 && i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (!m_host->IsCOMInList(name) && !m_host->BridgeExists(name))
            return name;
    }
    return QString();
}

void Tfrm_Auto::CreateAll()
{
    // Runs first, so rows the user refuses are unchecked before they are counted.
    ConfirmOtherHosts();
    const quint16 base = GetBasePort();
    // State 2 makes Escape do nothing during the pass.
    FAutoState = 2;
    EnableButtons(false);
    SetStatusText(Text("lang_Auto_Creating"));
    const int checked = CheckedRows(RowCount() - 1);
    // The range is at least 1; each created or failed row moves the bar one step.
    ui->pb_Auto->setRange(0, qMax(checked, 1));
    ui->pb_Auto->setValue(checked > 0 ? 1 : 0);

    // The rows cannot change during the pass (the buttons are off), only their check marks.
    for (int r = 0; r < RowCount(); ++r) {
        QTreeWidgetItem *it = Row(r);
        // The local address the answer arrived on, which the device is set to use.
        FHostIP = it->text(colHostIP);
        FHostIPBytes = AutoHostIPBytes(FHostIP);
        const int replyIndex = it->text(colNum).toInt() - 1;
        const bool isChecked = it->checkState(colNum) == Qt::Checked;
        const QString type = it->text(colType);
        // A row without a kept reply or without a usable host address cannot be set.
        if (replyIndex < 0 || replyIndex >= FReplyList.size() || FHostIPBytes.isEmpty()) {
            // A row of an earlier showing: its device's reply is gone, so nothing can be set.
            if (isChecked)
                SetRowState(r, Text("lang_Auto_AddFailed"));
            continue;
        }
        // Base plus this row's place among the checked rows. With base 5000, the third checked row
        // gets 5002.
        const quint16 v = quint16(base + CheckedRows(r) - 1);
        if (type.contains(QLatin1String("M17")) && isChecked)
            CreateM17Row(r, v, FReplyList.at(replyIndex));
        else if (type.contains(QLatin1String("Q58")))
            CreateQ58Row(r, v, replyIndex);
        else if (type.contains(QLatin1String("WIFI")) && isChecked)
            CreateWIFIRow(r, replyIndex);
    }
    // The counter is stored before the closing message, which may stay up for a long time.
    FNextPort = quint16(FNextPort + checked);
    WriteSmartLumportPort(FNextPort);
    EndCreate();
}

void Tfrm_Auto::CreateM17Row(int Row_, quint16 V, const TBytes &Kept)
{
    TBytes packet;
    TAutoPort port;
    // The packet is sent whenever it has the settings size, whether or not the work mode was
    // known.
    const bool known = M17AutoPacket(Kept, M17AccessCode(), FHostIPBytes, V, packet, port);
    if (packet.size() == M17SettingsSize)
        SendBuf(packet, Broadcast, M17Port);
    if (!known) {
        // A work mode the program does not know: no port side can be told, so none is guessed.
        SetRowState(Row_, Text("lang_Auto_AddFailed"));
        ui->pb_Auto->setValue(ui->pb_Auto->value() + 1);
        return;
    }
    CreateOnePort(Row_, AutoTypeM17(), port.LocalPort, port.RemotePort, port.RemoteIP, port.PCSide);
}

void Tfrm_Auto::CreateQ58Row(int Row_, quint16 V, int ReplyIndex)
{
    QTreeWidgetItem *it = Row(Row_);
    const QString type = it->text(colType);
    const QString mac = it->text(colMAC);
    // The port index is the digit at character 8 of the type text; a shorter text gives -1.
    const int n = type.size() > 8 ? type.at(8).digitValue() : -1;
    if (it->checkState(colNum) == Qt::Checked) {
        TBytes record;
        TAutoPort port;
        // On failure the row is marked and the method returns before the base record and store
        // steps.
        if (!Q58AutoPort(FReplyList[ReplyIndex], n, FHostIP, FHostIPBytes, V, record, port)) {
            SetRowState(Row_, Text("lang_Auto_Q58Err"));
            return;
        }
        // The device takes one command at a time; these waits keep the window still on purpose.
        QThread::msleep(500);
        // Ports 0 to 2 each have their own write command; every higher index uses the port 3
        // command.
        SendQ58Cmd(mac, quint8(n < 3 ? Q58CmdWritePort0 + n : Q58CmdWritePort3), record);
        CreateOnePort(Row_, type, port.LocalPort, port.RemotePort, port.RemoteIP, port.PCSide);
    }
    const QString num = it->text(colNum);
    int rows = 0;
    bool anyChecked = false;
    // Counts this device's rows (all share its number) and whether any of them is checked.
    for (int r = 0; r < RowCount(); ++r) {
        if (Row(r)->text(colNum) != num)
            continue;
        rows++;
        anyChecked = anyChecked || Row(r)->checkState(colNum) == Qt::Checked;
    }
    // Only at the device's last port row: a four-port device sends the base record and store at n
    // 3, when rows is 4.
    if (anyChecked && n == rows - 1) {
        QThread::msleep(500);
        SendQ58Cmd(mac, Q58CmdWriteBase, FReplyList.at(ReplyIndex).left(Q58BaseRecordSize));
        QThread::msleep(500);
        SendQ58Cmd(mac, Q58CmdStore, TBytes());
    }
}

void Tfrm_Auto::CreateWIFIRow(int Row_, int ReplyIndex)
{
    // Only modules whose settings were read can be set.
    if (!m_replyIsNetp.value(ReplyIndex))
        return;
    // The first byte of the kept settings is skipped.
    const TAirbayPlan plan = AirbayCreatePlan(FReplyList.at(ReplyIndex).mid(1));
    const QString ip = Row(Row_)->text(colIP);
    switch (plan.Action) {
    case TAirbayPlan::Skip:
        return;
    // Unsupported and BadValue mark the row and move the bar, but make no port.
    case TAirbayPlan::Unsupported:
        SetRowState(Row_, Text("lang_Auto_SearchReadFailed"));
        ui->pb_Auto->setValue(ui->pb_Auto->value() + 1);
        return;
    case TAirbayPlan::BadValue:
        SetRowState(Row_, Text("lang_Auto_AddFailed"));
        ui->pb_Auto->setValue(ui->pb_Auto->value() + 1);
        return;
    case TAirbayPlan::Keep:
        break;
    case TAirbayPlan::SetUdp:
    case TAirbayPlan::SetTcpClient:
        // Discovery, acknowledgement, settings and quit go 100 ms apart, the last three to the
        // module's own IP.
        SendBuf(AirbayDiscovery(), Broadcast, AirbayPort);
        DelayMs(100);
        SendBuf(AirbayAck(), ip, AirbayPort);
        DelayMs(100);
        SendBuf(AirbaySetNetp(plan.Action == TAirbayPlan::SetUdp, plan.Port, FHostIP), ip, AirbayPort);
        DelayMs(100);
        SendBuf(AirbayQuit(), ip, AirbayPort);
        break;
    }
    // The port's local and remote ports are both the plan's port.
    CreateOnePort(Row_, AutoTypeWIFI(), plan.Port, plan.Port, ip, plan.PCSide);
}

void Tfrm_Auto::CreateOnePort(int Row_, const QString &Type, quint16 LocalPort, quint16 RemotePort,
                              const QString &RemoteIP, const QString &Protocol)
{
    LoadingPortList = false;
    // May be empty when no free COM name is left.
    const QString com = GetFreeCOM();
    // The remark holds the type and MAC that PortExists looks for on a later search.
    const QString remark = AutoRemark(Type, Row(Row_)->text(colMAC));
    TPortFields port;
    port.Record = {remark, com, Protocol, RemoteIP, QString::number(RemotePort), QString::number(LocalPort),
                   QStringLiteral("0"), QString(), QString()};
    port.StrictBaudrate = m_host->StrictBaudrate();
    port.PacketTimeOut = m_host->PacketTimeOut();
    const TPortResult result = m_host->MakePort(port);
    // On success the state names the COM port that was made.
    SetRowState(Row_, result == TPortResult::Done ? Text("lang_Auto_AddSuccess") + com : Text("lang_Auto_AddFailed"));
    ui->pb_Auto->setValue(ui->pb_Auto->value() + 1);
}

void Tfrm_Auto::EndCreate()
{
    // The message box comes up first; the status text is set once it is closed.
    ShowMessage(this, Text("lang_Auto_CreatEnd"));
    SetStatusText(Text("lang_Auto_CreatEnd"));
    ui->pb_Auto->setValue(0);
    FAutoState = 0;
    ui->btn_Restart->setEnabled(true);
    ui->btn_Finish->setEnabled(true);
    // Next stays off after a creation until a new search enables it again.
    ui->btn_Next->setEnabled(false);
    // Frees the ports; Restart binds them again.
    UnbindAll();
}

void Tfrm_Auto::ApplyTexts()
{
    setWindowTitle(Text("lang_Auto_Title"));
    ui->chk_Auto_All->setText(Text("lang_Auto_SelectAll"));
    QTreeWidgetItem *h = ui->lv_Auto->headerItem();
    h->setText(colNum, Text("lang_AutoLv_Num"));
    h->setText(colType, Text("lang_AutoLv_Type"));
    h->setText(colMAC, Text("lang_AutoLv_MAC"));
    h->setText(colIP, Text("lang_AutoLv_IP"));
    h->setText(colName, Text("lang_AutoLv_Name"));
    h->setText(colState, Text("lang_AutoLv_State"));
    // The hidden column gets no header text.
    h->setText(colHostIP, QString());
    ui->btn_Restart->setText(Text("lang_AutoBtn_Rescan"));
    ui->btn_Next->setText(Text("lang_AutoBtn_Next"));
    ui->btn_Finish->setText(Text("lang_AutoBtn_Finish"));
    // The dropped label's text is in the current language too.
    ShowDropped();
    FitToTexts();
}

void Tfrm_Auto::FitToTexts()
{
    FitListWindow(this, ui->lv_Auto, QList<int>(std::begin(ColumnWidths), std::end(ColumnWidths)), QSize(724, 433));
}

void SetLang_frm_Auto()
{
    // Does nothing when the window has not been made.
    if (frm_Auto)
        frm_Auto->ApplyTexts();
}
