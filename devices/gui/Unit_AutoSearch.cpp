// The automatic search window's search: its bindings, what it sends, the timed steps of one pass.
#include "Unit_Auto.h"
#include "Unit_AutoPrivate.h"
#include "ui_Unit_Auto.h"

#include "untAirbay.h"
#include "untM17.h"
#include "untPublic.h"
#include "untQ58Packets.h"
#include "untUDPServer.h"

#include "Unit_ShowMsg.h"
#include "Unit_lang_Pro.h"

#include <QTimer>
#include <QTreeWidget>

using namespace AutoWindow;

bool Tfrm_Auto::BindAll()
{
    QStringList ips;
    // Each local address gets three bindings, always in the order M17, multi-port, WiFi, which
    // SendBuf's index 3 * i + k depends on.
    m_addressCount = GetLocalIPList(ips);
    // The PC's own addresses are kept so FUDPSvrUDPRead ignores replies sent from them, such as
    // broadcast echoes.
    m_ownIPs = ips;
    UnbindAll();
    for (const QString &ip : std::as_const(ips)) {
        FUDPSvr->AddBinding(ip, M17Port);
        FUDPSvr->AddBinding(ip, Q58Port);
        FUDPSvr->AddBinding(ip, AirbayPort);
    }
    return FUDPSvr->Open();
}

void Tfrm_Auto::UnbindAll()
{
    FUDPSvr->Close();
    FUDPSvr->ClearBindings();
}

void Tfrm_Auto::SendBuf(const TBytes &Data, const QString &Host, quint16 Port)
{
    // k picks one of each address's three bindings: with two addresses, a multi-port send goes
    // through bindings 1 and 4.
    const int k = Port == Q58Port ? 1 : Port == AirbayPort ? 2 : 0;
    for (int i = 0; i < m_addressCount; ++i) {
        // An address is skipped whenever DisableUDPConnReset returns false for the current handle.
        if (DisableUDPConnReset(FUDPSvr->CurrentHandle(), false))
            FUDPSvr->SendThrough(3 * i + k, Host, Port, Data);
    }
}

void Tfrm_Auto::SendStr(const QString &Text, const QString &Host, quint16 Port)
{
    // Characters outside Latin-1 become '?' in the sent bytes.
    SendBuf(Text.toLatin1(), Host, Port);
}

void Tfrm_Auto::SendQ58CmdRaw(const TBytes &MAC, quint8 Cmd)
{
    SendQ58Cmd(Mac2Str(MAC), Cmd, TBytes());
}

void Tfrm_Auto::SendQ58Cmd(const QString &MAC, quint8 Cmd, const TBytes &Data)
{
    TBytes packet;
    if (BuildQ58Command(MAC, Cmd, Q58DefaultLoginUser(), Q58DefaultLoginPassword(), Data, packet))
        SendBuf(packet, Broadcast, Q58Port);
}

void Tfrm_Auto::StartSearch()
{
    // When binding fails, nothing of the last search is cleared, so its replies and rows stay as
    // they were.
    if (!BindAll()) {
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
    // All per-search state is reset together with the list, as rows find their replies and senders
    // by number.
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
    ui->pb_Auto->setRange(0, 4);
    ui->pb_Auto->setValue(0);
    EnableButtons(false);
    ui->lv_Auto->clear();
    FAutoState = 1;
    FSearchStep = 0;
    // Step 0 runs at once and the timer runs each later step a second apart, so step 4 ends the
    // pass about four seconds later.
    SearchStep();
    tmr_Auto->start(1000);
}

void Tfrm_Auto::SearchStep()
{
    ui->pb_Auto->setValue(ui->pb_Auto->value() + 1);
    ShowDropped();
    switch (FSearchStep) {
    case 0:
        SetStatusText(Text("lang_Auto_SearchingWIFI"));
        SendBuf(AirbayDiscovery(), Broadcast, AirbayPort);
        break;
    case 1:
        SetStatusText(Text("lang_Auto_SearchingQ58"));
        SendBuf(Q58SearchRequest(), Broadcast, Q58Port);
        // Set only after the request has gone out: ReadQ58 drops multi-port search replies until
        // then.
        m_q58Asking = true;
        // WiFi rows found in step 0 that answered for themselves are asked for their "AT+NETP"
        // setting.
        for (int r = 0; r < RowCount(); ++r)
            if (Row(r)->text(colType).contains(QLatin1String("WIFI")) && !NamesOtherHost(r))
                SendBuf(AirbayReadNetp(), Row(r)->text(colIP), AirbayPort);
        break;
    case 2:
        SetStatusText(Text("lang_Auto_SearchingM17"));
        SendBuf(M17SearchProbe(), Broadcast, M17Port);
        break;
    case 3:
        SetStatusText(Text("lang_Auto_SearchReadWIFIInfo"));
        break;
    case 4: {
        const QString reading = Text("lang_Auto_SearchReadWIFI");
        for (int r = 0; r < RowCount(); ++r) {
            QTreeWidgetItem *it = Row(r);
            if (!it->text(colType).contains(QLatin1String("WIFI")) || NamesOtherHost(r))
                continue;
            SendBuf(AirbayQuit(), it->text(colIP), AirbayPort);
            // A row still showing the reading mark got no settings answer, so it is unchecked and
            // marked as failed.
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
    FSearchStep++;
}

void Tfrm_Auto::EndSearch()
{
    ui->pb_Auto->setValue(0);
    tmr_Auto->stop();
    FAutoState = 0;
    EnableButtons(true);
    SetStatusText(Text("lang_Auto_ReadEnd"));
    ShowDropped();
}

void Tfrm_Auto::FUDPSvrSendLost(int Binding, const QString &Host, quint16 Port, const QByteArray &Data)
{
    Q_UNUSED(Binding);
    Q_UNUSED(Data);
    // Only failed WiFi sends during a search concern any row.
    if (Port != AirbayPort || FAutoState != 1)
        return;
    // The module cannot be read: its row is told, instead of waiting for an answer never asked.
    for (int r = 0; r < RowCount(); ++r) {
        QTreeWidgetItem *it = Row(r);
        if (it->text(colIP) == Host && it->text(colType).contains(QLatin1String("WIFI"))
            && it->text(colState) == Text("lang_Auto_SearchReadWIFI")) {
            it->setCheckState(colNum, Qt::Unchecked);
            SetRowState(r, ExtraText("lang_Auto_NotSent"));
        }
    }
}
