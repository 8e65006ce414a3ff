// The multi-port window's replies: what each datagram taken does, the form filled from records.
#include "Unit_Q58.h"

#include "Unit_lang_Pro.h"
#include "frmLog.h"
#include "untPublic.h"
#include "untQ58Packets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

// --- replies ----------------------------------------------------------------------------------

void Tfrm_Q58Main::HandleReply(const QByteArray &Data, const QHostAddress &Sender)
{
    // The sender becomes text first, so the window's own datagrams are dropped before any parsing.
    const QString from = TQ58ReplyRule::SenderIP(Sender);
    if (m_replies.FromOwn(from))
        return;
    const TQ58Reply r = ClassifyQ58Reply(Data);
    // Search replies bypass Judge, because any device may answer a search. Panel 2 shows the
    // search port again.
    if (r.Kind == TQ58ReplyKind::SearchReply) {
        SetPanel(2, Text("lang_Q58Hint_UDPPortChange") + QString::number(SearchPort));
        AddSearchReply(Data, from);
        return;
    }
    // Anything else must answer a command sent to the selected device (see TQ58ReplyRule).
    const TQ58Verdict verdict = m_replies.Judge(from, r, Data);
    // A refused datagram returns before the timer stops, so the pending command can still time
    // out.
    if (verdict == TQ58Verdict::Refused)
        return;
    const bool config = verdict == TQ58Verdict::Config;
    tmr_Overtmr->stop();
    SetPanel(2, Text("lang_Q58Hint_UDPPortChange") + QString::number(SearchPort));
    SetPanel(0, QString());
    // By this point the timer is stopped and panel 0 is cleared, even for an answer from another
    // device. Panel 0 then names the MAC read from the datagram's base record.
    if (verdict == TQ58Verdict::OtherDevice) {
        SetPanel(0, ExtraText("lang_Q58Hint_OtherDevice").arg(UnpackBaseRecord(Data).MAC));
        return;
    }
    switch (r.Kind) {
    case TQ58ReplyKind::CheckError:
        // The code is shown as two upper-case hex digits; for example, code 10 gives "0A".
        SetPanel(0, Text("lang_Q58Hint_CheckErr")
                        + QStringLiteral("%1").arg(r.Code, 2, 16, QLatin1Char('0')).toUpper());
        break;
    case TQ58ReplyKind::Ack: SetPanel(0, Text("lang_Q58Hint_ACK")); break;
    case TQ58ReplyKind::OtherError: SetPanel(0, Text("lang_Q58Hint_OtherErr")); break;
    case TQ58ReplyKind::LoginError:
        SetPanel(0, Text("lang_Q58Hint_PswdErr"));
        // Shown only when the log window exists.
        if (frm_Q58Log) {
            frm_Q58Log->setWindowTitle(Text("lang_Q58Hint_PswdErr"));
            frm_Q58Log->show();
        }
        break;
    case TQ58ReplyKind::Config:
        if (config) {
            // A two-port reply keeps the two-port kind, and any other count the three-port kind.
            // KeepConfig runs first, so tab visibility and the image are set before the fields are
            // filled, and byte-bounded edits are checked against the new image.
            KeepConfig(r.Ports == 2 ? Q58KindTwoPorts : Q58KindThreePorts, Data);
            m_imageMAC = m_replies.PeerMAC();
            Base2Form(Data);
            for (int p = 0; p < r.Ports; ++p)
                Port2Form(Data, p);
            // Called after every port is filled, because pick's setCurrentIndex emits
            // currentIndexChanged only when the index actually changes.
            for (int p = 0; p < r.Ports; ++p)
                SetWorkModeFields(p);
            // The snapshots are taken after filling, so they hold exactly what the form shows for
            // this read.
            m_baseShown = BaseTextsOfForm();
            for (int p = 0; p < r.Ports; ++p)
                m_portShown[p] = PortShownOfTab(p);
            SetPanel(0, Text("lang_Q58Hint_BeenRead"));
            break;
        }
        // A Config reply without a Config verdict reports as an unknown reply with its length.
        [[fallthrough]];
    case TQ58ReplyKind::Unknown:
        SetPanel(0, Text("lang_Q58Hint_ReceiveOther") + ExtraText("lang_Q58Hint_Length")
                        + QString::number(Data.size()));
        break;
    case TQ58ReplyKind::SearchReply:
    case TQ58ReplyKind::Nothing:
        break;
    }
}

void Tfrm_Q58Main::AddSearchReply(const QByteArray &Data, const QString &Sender)
{
    TQ58SearchInfo info;
    ParseQ58SearchReply(Data, info);
    // Rows are matched by MAC in column 2. Only the first row with that MAC counts.
    for (int i = 0; i < lv1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *listed = lv1->topLevelItem(i);
        if (listed->text(2) != info.MAC)
            continue;
        // One row per MAC, the first found: commands go to the MAC, and a second row would
        // only hide which device answers.
        if (Sender != listed->text(0) && !listed->data(0, Qt::UserRole).toStringList().contains(Sender)) {
            // Only the latest clash is kept: the MAC, the new sender, and the row's IP.
            m_sameMAC = QStringList{info.MAC, Sender, listed->text(0)};
            ShowNotes();
        }
        return;
    }
    // When Take refuses the row, no row is added. The zero-delay timer, guarded by m_notesDue,
    // updates the note once per batch of queued datagrams rather than once per datagram.
    if (!m_rows.Take(0, Sender)) {
        // The count is shown once the datagrams waiting now are handled.
        if (!m_notesDue) {
            m_notesDue = true;
            QTimer::singleShot(0, this, [this] {
                m_notesDue = false;
                ShowNotes();
            });
        }
        return;
    }
    // ReplyList gains one entry per added row, in the same order as the rows.
    ReplyList.append(Data);
    m_replies.DeviceListed(info.MAC);
    auto *item = new QTreeWidgetItem({info.IP, info.Name, info.MAC, QString::number(info.Version)});
    lv1->addTopLevelItem(item);
    SetPanel(1, Text("lang_Q58Hint_DevNum") + QString::number(lv1->topLevelItemCount()));
}

void Tfrm_Q58Main::ShowNotes()
{
    QString note;
    // Both notes can show at once, one after the other.
    if (m_rows.Dropped() > 0)
        note += AnswersDroppedText(m_rows.Dropped());
    if (m_sameMAC.size() == 3)
        note += ExtraText("lang_Q58Hint_SameMAC").arg(m_sameMAC.at(0), m_sameMAC.at(1), m_sameMAC.at(2));
    stat_Note->setText(note);
    // Visibility changes and the window refits only when the note switches between empty and
    // non-empty.
    if (note.isEmpty() != stat_Note->isHidden()) {
        stat_Note->setVisible(!note.isEmpty());
        FitToTexts();
    }
}

void Tfrm_Q58Main::MoveRow(const QString &MAC, const QString &IP)
{
    for (int i = 0; i < lv1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lv1->topLevelItem(i);
        // Only a row with this MAC and a different IP changes. Example: a row at A with no extra
        // IPs moved to B keeps [A] and shows B. Moving it back to A keeps [B] and shows A.
        if (item->text(2) != MAC || item->text(0) == IP)
            continue;
        QStringList also = item->data(0, Qt::UserRole).toStringList();
        if (!also.contains(item->text(0)))
            also.append(item->text(0));
        also.removeAll(IP);
        item->setData(0, Qt::UserRole, also);
        item->setText(0, IP);
        // If the moved row is the selected device, the selection follows it to the new IP.
        if (SelMAC == MAC) {
            SelIP = IP;
            m_selAlso = also;
        }
        return;
    }
}

// --- the form and the records -----------------------------------------------------------------

void Tfrm_Q58Main::KeepConfig(int Kind, const TBytes &Reply)
{
    // The third tab is visible only for a three-port kind.
    pgc1->setTabVisible(2, Kind == Q58KindThreePorts);
    KeepConfigBytes(ConfigImage, Kind, Reply);
}

void Tfrm_Q58Main::Base2Form(const TBytes &Reply)
{
    const TQ58BaseTexts t = UnpackBaseRecord(Reply);
    cbb_AddrType->setCurrentIndex(t.AddrType);
    SetAddrTypeFields();
    edt_LocationURLPort->setText(t.UPNPPort);
    edt_HTTPServerPort->setText(t.HTTPPort);
    edt_Id->setText(t.Id);
    edt_IdType->setText(t.IdType);
    edt_StaticIP->setText(t.StaticIP);
    edt_GatewayIP->setText(t.Gateway);
    edt_SubnetMask->setText(t.Mask);
    edt_ModName->setText(t.ModName);
    edt_username->setText(t.UserName);
    edt_password->setText(t.Password);
    edt_UserMAC->setText(t.MAC);
}

void Tfrm_Q58Main::Port2Form(const TBytes &Reply, int Port)
{
    const TQ58PortShown s = UnpackPortRecord(Reply, Q58PortOffset(Port));
    const TPortTab &t = Tabs[Port];
    // A value the choices lack is shown as it came, not offered as a choice: left alone, it is
    // written back as read.
    const auto pick = [](QComboBox *c, int i, const QString &Raw) {
        // An index in range selects that item. Anything else selects nothing and shows Raw as
        // placeholder text. Example: DataBits 7 is beyond the four items, so the combo shows "12".
        const bool listed = i >= 0 && i < c->count();
        c->setCurrentIndex(listed ? i : -1);
        c->setPlaceholderText(listed ? QString() : Raw);
    };
    pick(t.cbb_BaudRate, t.cbb_BaudRate->findText(s.BaudRate), s.BaudRate);
    pick(t.cbb_D, s.DataBits, QString::number(s.DataBits + 5));
    pick(t.cbb_P, s.Parity, QString::number(s.Parity + 1));
    pick(t.cbb_S, t.cbb_S->findText(s.StopBits), s.StopBits);
    // A negative flow control value leaves the previous choice in place.
    if (s.FlowControl >= 0)
        t.cbb_FlowControl->setCurrentIndex(s.FlowControl);
    t.edt_LocalPort->setText(s.LocalPort);
    t.edt_RemotePort->setText(s.RemotePort);
    t.edt_RemoteIP->setText(s.RemoteIP);
    t.cbb_ModbusTCP->setCurrentIndex(s.ModbusTCP);
    t.chk_RFC2217->setChecked(s.Sync);
    pick(t.cbb_WorkMode, s.WorkMode, QString::number(s.WorkMode));
    t.edt_UARTLength->setText(s.PackLen);
    t.edt_UARTTime->setText(s.PackTime);
    t.edt_TCPSvrCount->setText(s.Count);
    pick(t.cbb_TCPStyle, s.Style, QString::number(s.Style + 1));
}

TQ58BaseTexts Tfrm_Q58Main::BaseTextsOfForm() const
{
    TQ58BaseTexts t;
    t.UPNPPort = edt_LocationURLPort->text();
    t.HTTPPort = edt_HTTPServerPort->text();
    t.Id = edt_Id->text();
    t.IdType = edt_IdType->text();
    t.UserName = edt_username->text();
    t.Password = edt_password->text();
    t.ModName = edt_ModName->text();
    t.MAC = edt_UserMAC->text();
    t.StaticIP = edt_StaticIP->text();
    t.Gateway = edt_GatewayIP->text();
    t.Mask = edt_SubnetMask->text();
    t.AddrType = cbb_AddrType->currentIndex();
    return t;
}

TQ58PortShown Tfrm_Q58Main::PortShownOfTab(int Port) const
{
    const TPortTab &t = Tabs[Port];
    TQ58PortShown s;
    s.BaudRate = t.cbb_BaudRate->currentText();
    s.StopBits = t.cbb_S->currentText();
    s.LocalPort = t.edt_LocalPort->text();
    s.RemotePort = t.edt_RemotePort->text();
    s.RemoteIP = t.edt_RemoteIP->text();
    s.PackLen = t.edt_UARTLength->text();
    s.PackTime = t.edt_UARTTime->text();
    s.Count = t.edt_TCPSvrCount->text();
    // A combo that shows only a placeholder reports index -1 and empty text, and those values go
    // into the snapshot.
    s.DataBits = t.cbb_D->currentIndex();
    s.Parity = t.cbb_P->currentIndex();
    s.FlowControl = t.cbb_FlowControl->currentIndex();
    s.ModbusTCP = t.cbb_ModbusTCP->currentIndex();
    s.WorkMode = t.cbb_WorkMode->currentIndex();
    s.Style = t.cbb_TCPStyle->currentIndex();
    s.Sync = t.chk_RFC2217->isChecked();
    return s;
}

void Tfrm_Q58Main::ClearEdits()
{
    // Empty fields are no record of the device: a save waits for the next configuration.
    m_imageMAC.clear();
    QWidget *parents[] = {grp_BaseSave, Tabs[0].ts, Tabs[1].ts, Tabs[2].ts};
    // Only line edits that are direct children of the base group and of each tab page are cleared;
    // combos and checkboxes keep their state.
    for (QWidget *p : parents)
        for (QLineEdit *e : p->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
            e->clear();
}
