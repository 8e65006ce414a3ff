// The automatic search window's creation: each checked device pointed at the PC, its port made.
#include "Unit_Auto.h"
#include "Unit_AutoPrivate.h"
#include "ui_Unit_Auto.h"

#include "untAirbay.h"
#include "untAuto.h"
#include "untM17.h"
#include "untPublic.h"
#include "untQ58Packets.h"

#include "Unit_DeviceHost.h"
#include "Unit_Ini.h"
#include "Unit_ShowMsg.h"
#include "Unit_lang_Pro.h"

#include <QSet>
#include <QThread>
#include <QTreeWidget>

using namespace AutoWindow;

// Checked rows whose ports would go to a host other than the one that answered are made only
// when the user says so; otherwise they are unchecked and left as they are.
void Tfrm_Auto::ConfirmOtherHosts()
{
    // Collects the checked rows that name another host; devices holds their device numbers, so
    // several flagged rows of one multi-port device count as one device in the question.
    QList<int> rows;
    QSet<QString> devices; // the rows of one multi-port device share their number
    for (int r = 0; r < RowCount(); ++r)
        if (Row(r)->checkState(colNum) == Qt::Checked && NamesOtherHost(r)) {
            rows << r;
            devices.insert(Row(r)->text(colNum));
        }
    if (rows.isEmpty())
        return;
    // The singular or plural text is chosen by the number of devices, not rows: two flagged rows
    // of one multi-port device give the single-device text with 1.
    const QString question =
        ExtraText(devices.size() == 1 ? "lang_Auto_AskOtherHostOne" : "lang_Auto_AskOtherHostMany").arg(devices.size());
    // Only a Yes keeps every check mark; any other answer unchecks just the collected rows, and
    // rows that do not name another host keep their marks.
    if (ShowMsgBox(this, question, QString(), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == QMessageBox::Yes)
        return;
    for (int r : std::as_const(rows))
        Row(r)->setCheckState(colNum, Qt::Unchecked);
}

// Counts the checked rows from row 0 through UpToRow inclusive, clipped to the row count;
// CreateAll uses it for the total and, per row, as the row's 1-based position among the checked
// rows.
int Tfrm_Auto::CheckedRows(int UpToRow) const
{
    int n = 0;
    for (int r = 0; r <= UpToRow && r < RowCount(); ++r)
        n += Row(r)->checkState(colNum) == Qt::Checked;
    return n;
}

// Passes the stored counter and the local port of every existing port to AutoBasePort; the result
// is also kept in FNextPort, which CreateAll advances by the number of checked rows afterwards.
quint16 Tfrm_Auto::GetBasePort()
{
    QStringList ports;
    for (const TRcd_CN &port : m_host->PortRows())
        ports << port.LocalPort;
    FNextPort = AutoBasePort(FNextPort, ports);
    return FNextPort;
}

// Returns the first name, among at most 255, that is neither in the host's list nor already
// bridged, or an empty string when every one is taken.
QString Tfrm_Auto::GetFreeCOM() const
{
    const QStringList names = m_host->COMNames();
    for (int i = 0; i < 255 && i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (!m_host->IsCOMInList(name) && !m_host->BridgeExists(name))
            return name;
    }
    return QString();
}

void Tfrm_Auto::CreateAll()
{
    // Asking comes first, so rows the user declines are already unchecked when the checked rows
    // are counted and numbered.
    ConfirmOtherHosts();
    const quint16 base = GetBasePort();
    FAutoState = 2;
    EnableButtons(false);
    SetStatusText(Text("lang_Auto_Creating"));
    const int checked = CheckedRows(RowCount() - 1);
    // With no checked row the range stays 0..1 instead of 0..0, which a QProgressBar would show as
    // a busy indicator.
    ui->pb_Auto->setRange(0, qMax(checked, 1));
    ui->pb_Auto->setValue(checked > 0 ? 1 : 0);

    // The rows cannot change during the pass (the buttons are off), only their check marks.
    for (int r = 0; r < RowCount(); ++r) {
        QTreeWidgetItem *it = Row(r);
        // FHostIP and FHostIPBytes are set for each row from the local address its reply came in
        // on; the Create methods read them.
        FHostIP = it->text(colHostIP);
        FHostIPBytes = AutoHostIPBytes(FHostIP);
        // The number column holds the 1-based reply number, so minus one indexes FReplyList; the
        // rows of one multi-port device share it.
        const int replyIndex = it->text(colNum).toInt() - 1;
        const bool isChecked = it->checkState(colNum) == Qt::Checked;
        const QString type = it->text(colType);
        if (replyIndex < 0 || replyIndex >= FReplyList.size() || FHostIPBytes.isEmpty()) {
            // A row of an earlier showing: its device's reply is gone, so nothing can be set.
            if (isChecked)
                SetRowState(r, Text("lang_Auto_AddFailed"));
            continue;
        }
        // The row's position among the checked rows offsets the base: with base 8000, the third
        // checked row gets 8002.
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
    // The settings packet is broadcast whenever it has the full settings size, even when the work
    // mode is unknown and no port is made.
    const bool known = M17AutoPacket(Kept, M17AccessCode(), FHostIPBytes, V, packet, port);
    if (packet.size() == M17SettingsSize)
        SendBuf(packet, Broadcast, M17Port);
    if (!known) {
        // A work mode the program does not know: no port side can be told, so none is guessed.
        SetRowState(Row_, Text("lang_Auto_AddFailed"));
        // A failed row still advances the bar, so the bar counts every checked row.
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
    // The port index is the digit at the ninth character of the type text; a shorter type gives
    // -1.
    const int n = type.size() > 8 ? type.at(8).digitValue() : -1;
    if (it->checkState(colNum) == Qt::Checked) {
        TBytes record;
        TAutoPort port;
        // On failure the row is marked and the method returns at once: the bar is not advanced,
        // and neither the base record nor the store command is sent, even from the device's last
        // row.
        if (!Q58AutoPort(FReplyList[ReplyIndex], n, FHostIP, FHostIPBytes, V, record, port)) {
            SetRowState(Row_, Text("lang_Auto_Q58Err"));
            return;
        }
        // The device takes one command at a time; these waits keep the window still on purpose.
        QThread::msleep(500);
        // Ports 0 to 2 each have their own write command counted up from Q58CmdWritePort0; any
        // higher index uses Q58CmdWritePort3.
        SendQ58Cmd(mac, quint8(n < 3 ? Q58CmdWritePort0 + n : Q58CmdWritePort3), record);
        CreateOnePort(Row_, type, port.LocalPort, port.RemotePort, port.RemoteIP, port.PCSide);
    }
    const QString num = it->text(colNum);
    int rows = 0;
    bool anyChecked = false;
    for (int r = 0; r < RowCount(); ++r) {
        if (Row(r)->text(colNum) != num)
            continue;
        rows++;
        anyChecked = anyChecked || Row(r)->checkState(colNum) == Qt::Checked;
    }
    // Only the device's last port row sends the base record and then the store command, and only
    // if any of its rows is checked: for a three-port device that is the row with n = 2.
    if (anyChecked && n == rows - 1) {
        QThread::msleep(500);
        SendQ58Cmd(mac, Q58CmdWriteBase, FReplyList.at(ReplyIndex).left(Q58BaseRecordSize));
        QThread::msleep(500);
        SendQ58Cmd(mac, Q58CmdStore, TBytes());
    }
}

void Tfrm_Auto::CreateWIFIRow(int Row_, int ReplyIndex)
{
    // Only a reply replaced during the search by the module's "AT+NETP" answer carries its
    // settings; a module that never gave one gets no port and no state text.
    if (!m_replyIsNetp.value(ReplyIndex))
        return;
    const TAirbayPlan plan = AirbayCreatePlan(FReplyList.at(ReplyIndex).mid(1));
    const QString ip = Row(Row_)->text(colIP);
    switch (plan.Action) {
    case TAirbayPlan::Skip:
        return;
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
        // Both changes send the same four packets 100 ms apart: a broadcast discovery, then an
        // ack, the new setting and a quit to the module's own address.
        SendBuf(AirbayDiscovery(), Broadcast, AirbayPort);
        DelayMs(100);
        SendBuf(AirbayAck(), ip, AirbayPort);
        DelayMs(100);
        SendBuf(AirbaySetNetp(plan.Action == TAirbayPlan::SetUdp, plan.Port, FHostIP), ip, AirbayPort);
        DelayMs(100);
        SendBuf(AirbayQuit(), ip, AirbayPort);
        break;
    }
    // For a kept or changed setting, plan.Port serves as both the local and the remote port.
    CreateOnePort(Row_, AutoTypeWIFI(), plan.Port, plan.Port, ip, plan.PCSide);
}

void Tfrm_Auto::CreateOnePort(int Row_, const QString &Type, quint16 LocalPort, quint16 RemotePort,
                              const QString &RemoteIP, const QString &Protocol)
{
    LoadingPortList = false;
    // An empty name, when no port is free, goes into the record as it is.
    const QString com = GetFreeCOM();
    // PortExists later finds a made port by its remark containing the MAC and the type.
    const QString remark = AutoRemark(Type, Row(Row_)->text(colMAC));
    TPortFields port;
    port.Record = {remark, com, Protocol, RemoteIP, QString::number(RemotePort), QString::number(LocalPort),
                   QStringLiteral("0"), QString(), QString()};
    port.StrictBaudrate = m_host->StrictBaudrate();
    port.PacketTimeOut = m_host->PacketTimeOut();
    const TPortResult result = m_host->MakePort(port);
    SetRowState(Row_, result == TPortResult::Done ? Text("lang_Auto_AddSuccess") + com : Text("lang_Auto_AddFailed"));
    ui->pb_Auto->setValue(ui->pb_Auto->value() + 1);
}

void Tfrm_Auto::EndCreate()
{
    // After the message the bindings are dropped, so another creation needs a new search to bind
    // again.
    ShowMessage(this, Text("lang_Auto_CreatEnd"));
    SetStatusText(Text("lang_Auto_CreatEnd"));
    ui->pb_Auto->setValue(0);
    FAutoState = 0;
    ui->btn_Restart->setEnabled(true);
    ui->btn_Finish->setEnabled(true);
    ui->btn_Next->setEnabled(false);
    UnbindAll();
}
