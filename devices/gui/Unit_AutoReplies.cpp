// The automatic search window's replies: one reader per device kind, each answer kept as a row.
#include "Unit_Auto.h"
#include "Unit_AutoPrivate.h"
#include "ui_Unit_Auto.h"

#include "untAirbay.h"
#include "untAuto.h"
#include "untM17.h"
#include "untPublic.h"
#include "untQ58Packets.h"
#include "untUDPServer.h"

#include "Unit_DeviceHost.h"
#include "Unit_Ini.h"
#include "Unit_lang_Pro.h"

#include <QTreeWidget>

using namespace AutoWindow;

namespace {

enum TRowKind { kindM17 = 0, kindQ58, kindWIFI };

// Text bytes up to the first zero byte, as a list cell shows them.
QString CellText(const QByteArray &Bytes)
{
    const qsizetype nul = Bytes.indexOf('\0');
    return AirbayText(nul < 0 ? Bytes : Bytes.left(nul));
}

} // namespace

int Tfrm_Auto::FindRowByMAC(const QString &MAC) const
{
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
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(colNum, ui->chk_Auto_All->isChecked() ? Qt::Checked : Qt::Unchecked);
    ui->lv_Auto->addTopLevelItem(it);
    m_macNum.insert(MAC, Num);
}

bool Tfrm_Auto::PortExists(const QString &MAC, const QString &Type)
{
    if (RowCount() == 0)
        return false;
    for (const TRcd_CN &port : m_host->PortRows()) {
        const QString &remark = port.Remarks;
        if (remark.contains(MAC) && remark.contains(Type)) {
            QTreeWidgetItem *last = Row(RowCount() - 1);
            last->setCheckState(colNum, Qt::Unchecked);
            last->setText(colState, Text("lang_Auto_Exist") + port.COMName);
            return true;
        }
    }
    return false;
}

void Tfrm_Auto::FUDPSvrUDPRead(const QByteArray &Data, int Binding, const QHostAddress &PeerIP, quint16 PeerPort)
{
    Q_UNUSED(PeerPort);
    const QString sender = QHostAddress(PeerIP.toIPv4Address()).toString();
    if (Data.isEmpty() || FAutoState != 1 || m_ownIPs.contains(sender) || Binding < 0
        || Binding >= FUDPSvr->BindingCount())
        return;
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
    if (Data.size() != M17ReplySize)
        return;
    const QString mac = AutoMacText(Data, 0);
    if (FindRowByMAC(mac) >= 0 || !m_rows.Take(kindM17, Sender))
        return;
    FReplyList.append(Data);
    m_replyIsNetp.append(false);
    m_senders.append(Sender);
    AddRow(int(FReplyList.size()), Sender, mac, QString(), AutoTypeM17(), LocalIP);
    if (AutoPortUsesAddress(AutoTypeM17(), Data))
        NoteAddress(RowCount() - 1, 1, Sender, AutoReplyAddress(AutoTypeM17(), Data),
                    AutoPortAddress(AutoTypeM17(), Data, AutoHostIPBytes(LocalIP)));
    PortExists(mac, AutoTypeM17());
}

void Tfrm_Auto::ReadQ58(const QByteArray &Data, const QString &Sender, const QString &LocalIP)
{
    if (IsQ58SearchReplyForAuto(Data)) {
        if (!m_q58Asking) {
            m_reads.Drop();
            return;
        }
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
    QString key = AutoMacText(Data, 53);
    // Devices whose own MAC field is unset would all share one key; their search replies, which
    // carry the real MAC, tell them apart.
    if (key == QLatin1String("FFFFFFFFFFFF")) {
        key = m_q58SearchMAC.value(Sender);
        if (key.isEmpty())
            return;
    }
    const int num = FindRowByMAC(key);
    if (num >= 1 && num <= FReplyList.size()) {
        // A newer configuration counts only from the sender of the one it replaces.
        if (m_senders.value(num - 1) == Sender)
            FReplyList[num - 1] = Data;
        return;
    }
    if (!m_rows.Take(kindQ58, Sender))
        return;
    FReplyList.append(Data);
    m_replyIsNetp.append(false);
    m_senders.append(Sender);
    const int m = int(FReplyList.size());
    const int ports = Q58PortCount(Data);
    const QString name = CellText(Data.mid(21, 16));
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
    if (Data.startsWith("+ok=")) {
        // Only a WiFi row takes a settings answer: another kind's kept reply must stay what it is.
        for (int r = RowCount() - 1; r >= 0; --r) {
            QTreeWidgetItem *it = Row(r);
            if (it->text(colIP) != Sender || !it->text(colType).contains(QLatin1String("WIFI")) || NamesOtherHost(r))
                continue;
            const int n = it->text(colNum).toInt();
            if (n >= 1 && n <= FReplyList.size()) {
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
    if (items.size() != 3 || !IsDottedIPv4(items.at(0)) || FindRowByMAC(items.at(1)) >= 0
        || !m_rows.Take(kindWIFI, Sender))
        return;
    FReplyList.append(Data);
    m_replyIsNetp.append(false);
    m_senders.append(Sender);
    AddRow(int(FReplyList.size()), items.at(0), items.at(1), items.at(2), AutoTypeWIFI(), LocalIP);
    if (items.at(0) != Sender) {
        // A module answers for itself: nothing is sent to a host that someone else names, and
        // the row cannot be marked, as nothing could be made for it.
        QTreeWidgetItem *it = Row(RowCount() - 1);
        it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
        it->setData(colNum, Qt::CheckStateRole, QVariant());
        SetRowState(RowCount() - 1, AirbayOtherHostText(Sender, items.at(0)));
        it->setToolTip(colState, it->text(colState));
        return;
    }
    if (PortExists(items.at(1), AutoTypeWIFI()))
        return;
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
    const int n = it->text(colNum).toInt() - 1;
    if (n < 0 || n >= FReplyList.size())
        return false;
    const QString type = it->text(colType);
    const QString sender = m_senders.value(n);
    if (type.contains(QLatin1String("WIFI")))
        return it->text(colIP) != sender;
    const QString carried = AutoReplyAddress(type, FReplyList.at(n));
    return !carried.isEmpty() && carried != sender && AutoPortUsesAddress(type, FReplyList.at(n));
}
