// The multi-port window's commands: the search port while shown, what it sends, its handlers.
#include "Unit_Q58.h"

#include "Unit_DevWeb.h"
#include "Unit_ProText.h"
#include "Unit_ShowMsg.h"
#include "Unit_Tag.h"
#include "Unit_lang_Pro.h"
#include "frmLog.h"
#include "frmUpgrade.h"
#include "untPublic.h"
#include "untQ58Packets.h"
#include "untUDPServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>


// --- showing and hiding -----------------------------------------------------------------------

void Tfrm_Q58Main::FormCreate()
{
    // ReplyList is indexed by list row in lv1Click, so it must start empty like the list.
    ReplyList.clear();
    ResetQ58Settings();
    SetLang_frm_Q58Main();
}

void Tfrm_Q58Main::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for opens the search port and searches; a spontaneous show from
    // the window system keeps the running server and the list as they are.
    if (!event->spontaneous())
        FormShow();
}

void Tfrm_Q58Main::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Likewise only a hide by the program, such as closing the dialog, closes the search port; a
    // spontaneous hide from the window system leaves it listening.
    if (!event->spontaneous())
        FormHide();
}

void Tfrm_Q58Main::FormShow()
{
    SetLang_frm_Q58Main();
    // The port must be bound before the search: the click runs the button's slot, whose tag
    // chooses a new search that broadcasts through m_server.
    CreateUDPServer();
    btn_Search->click();
}

void Tfrm_Q58Main::FormHide()
{
    // The server is closed but kept; the next show deletes it and builds a new one in
    // CreateUDPServer.
    if (m_server)
        m_server->Close();
}

void Tfrm_Q58Main::CreateUDPServer()
{
    QStringList ips;
    // The count of local addresses is kept for every later broadcast, and the reply rule learns
    // the machine's own addresses before any command goes out.
    m_bindingCount = GetLocalIPList(ips);
    m_replies.OwnAddresses(ips);
    // A previous server is closed and deleted before the new one exists, so only one server
    // delivers datagrams, on the port currently set.
    if (m_server) {
        m_server->Close();
        delete m_server;
    }
    m_server = new TUDPServer(this);
    m_server->BroadcastEnabled = true;
    m_server->DefaultPort = quint16(SearchPort);
    for (const QString &ip : ips)
        m_server->AddBinding(ip);
    connect(m_server, &TUDPServer::UDPRead, this,
            [this](const QByteArray &Data, int, const QHostAddress &Peer, quint16) {
                HandleReply(Data, Peer);
            });
    // Status panel 2 tells whether the search port could be opened.
    if (m_server->Open())
        SetPanel(2, Text("lang_Q58Hint_UDPPortChange") + QString::number(SearchPort));
    else
        SetPanel(2, QLatin1Char(' ') + QString::number(SearchPort) + Text("lang_Q58Hint_UDPPortInUse"));
}

// --- senders ----------------------------------------------------------------------------------

void Tfrm_Q58Main::SendSearch()
{
    if (m_server)
        BroadcastOnBindings(*m_server, m_bindingCount, QStringLiteral("255.255.255.255"),
                            quint16(SearchPort), Q58SearchRequest());
}

void Tfrm_Q58Main::SendCmdData(const QString &MAC, int Command, const QString &User,
                               const QString &Password, const TBytes &Data)
{
    TBytes packet;
    // A packet that cannot be built sends nothing, starts no timer and leaves the reply rule as it
    // was.
    if (!BuildQ58Command(MAC, uint8_t(Command), User, Password, Data, packet))
        return;
    // The reply rule is told before sending which command is owed and from where: SelIP, plus each
    // other address the selected device answered from.
    m_replies.CommandSent(SelIP, MAC, Command);
    for (const QString &ip : std::as_const(m_selAlso))
        m_replies.AddressAdded(ip);
    // start() restarts a running timer, so two commands in a row give one time-out, measured three
    // seconds from the second.
    tmr_Overtmr->setInterval(3000);
    tmr_Overtmr->start();
    // The command is broadcast like the search and names its device by the MAC built into the
    // packet; without a server nothing goes out, though the timer still runs.
    if (m_server)
        BroadcastOnBindings(*m_server, m_bindingCount, QStringLiteral("255.255.255.255"),
                            quint16(SearchPort), packet);
}

void Tfrm_Q58Main::SendCmd(const QString &MAC, int Command, const QString &User,
                           const QString &Password)
{
    // An empty TBytes gives a command without a data part.
    SendCmdData(MAC, Command, User, Password, TBytes());
}

// --- handlers ---------------------------------------------------------------------------------

void Tfrm_Q58Main::tmr_OvertmrTimer()
{
    // What the device owes is still taken while it stays selected: a slow device's late answer
    // replaces this text.
    SetPanel(0, Text("lang_Q58Hint_OverTime"));
    // Stopping the timer makes the time-out fire once per command instead of repeating every three
    // seconds.
    tmr_Overtmr->stop();
}

void Tfrm_Q58Main::btn_SearchClick()
{
    // The clicked button's tag picks the action: 1 searches anew, 2 opens the selected device's
    // web page.
    SearchCommand(TagOf(sender()));
}

void Tfrm_Q58Main::SearchCommand(int Tag)
{
    if (Tag == 1) {
        // A new search forgets everything of the last one before its broadcast leaves: rows, kept
        // replies, selection, owed answers, per-sender counts and the double-listing note, so
        // replies fill an empty list.
        SetPanel(1, Text("lang_Q58Hint_Searching"));
        lv1->clear();
        SelMAC.clear();
        SelIP.clear();
        ReplyList.clear();
        SelReply.clear();
        m_selAlso.clear();
        m_replies.ClearDevices();
        m_rows.Clear();
        m_sameMAC.clear();
        // Called after its sources are cleared, so no note of the last search stays shown.
        ShowNotes();
        SendSearch();
    } else if (Tag == 2) {
        // A row must be selected, not only current; the page's port is whatever the HTTP server
        // port field shows now, edited or not.
        if (lv1->currentItem() && lv1->currentItem()->isSelected()) {
            OpenDeviceWebPage(SelIP, Q58WebPageUrl(SelIP, edt_HTTPServerPort->text()));
        } else {
            SetPanel(0, Text("lang_Q58Hint_NoTarget"));
        }
    }
}

void Tfrm_Q58Main::lv1Click()
{
    // Cleared first, so a click that selects no row leaves no device selected and no command
    // awaited.
    SelIP.clear();
    SelMAC.clear();
    m_selAlso.clear();
    // Whatever the device selected before still owes is no answer for this one.
    m_replies.Forget();
    tmr_Overtmr->stop();
    QTreeWidgetItem *item = lv1->currentItem();
    if (lv1->topLevelItemCount() == 0 || !item || !item->isSelected())
        return;
    // One kept reply per row, so the row index finds the device's search reply; value() gives an
    // empty TBytes if the index lies beyond ReplyList.
    const int row = lv1->indexOfTopLevelItem(item);
    SelIP = item->text(0);
    SelMAC = item->text(2);
    m_selAlso = item->data(0, Qt::UserRole).toStringList();
    SelReply = ReplyList.value(row);
    // Column 3 is compared as a number: "2002" or more reads the configuration at once through
    // btn_Read, while "2001", or a text that is no number (toInt gives 0), only asks for an
    // upgrade.
    if (item->text(3).toInt() >= 2002)
        btn_Read->click();
    else
        ShowMessage(this, Text("lang_Q58Hint_UpPleaseUpgrade"));
}

void Tfrm_Q58Main::btn_SetClick()
{
    SetCommand(TagOf(sender()));
}

void Tfrm_Q58Main::SetCommand(int Tag)
{
    // Every command goes to SelMAC, so nothing is sent without a selected device.
    if (SelMAC.isEmpty()) {
        SetPanel(0, Text("lang_Q58Hint_NoTarget"));
        return;
    }
    // Tags 1 to 4 write records patched into ConfigImage and need it to hold this device's last
    // read; tags 5 to 8 only send a command.
    if (Tag >= 1 && Tag <= 4 && m_imageMAC != SelMAC) {
        // The image holds no record of this device: its bytes would be another device's.
        SetPanel(0, ReadFirstText());
        return;
    }
    try {
        switch (Tag) {
        case 1: {
            const TQ58BaseTexts t = BaseTextsOfForm();
            // Only what differs from what was read is packed: the rest goes back as the device
            // sent it.
            const unsigned changed = Q58BaseChanged(m_baseShown, t);
            // The length check runs before packing, so a refused save leaves the image untouched
            // and sends nothing.
            const TQ58TooLong tooLong = Q58BaseTooLong(ConfigImage.Data, t, changed);
            // The check's Field picks the edit that gets focus: module name, user name, otherwise
            // the password.
            QLineEdit *const longField = tooLong.Field == Q58bfModName    ? edt_ModName
                                         : tooLong.Field == Q58bfUserName ? edt_username
                                                                          : edt_password;
            if (RefuseTooLong(tooLong, longField))
                return;
            // The base record before packing lets the reply rule compare it with the written one;
            // a non-empty result is the address the row is moved to.
            const TBytes before = ConfigImage.Data.left(Q58BaseRecordSize);
            PackBaseRecord(ConfigImage.Data, t, changed);
            SendCmdData(SelMAC, Q58CmdWriteBase, LoginUser, LoginPassword,
                        ConfigImage.Data.left(Q58BaseRecordSize));
            const QString moved = m_replies.BaseWritten(before, ConfigImage.Data);
            if (!moved.isEmpty())
                MoveRow(SelMAC, moved);
            // The store command follows the write half a second later; the main thread is blocked
            // that long, so no reply is handled in between.
            QThread::msleep(500);
            SendCmd(SelMAC, Q58CmdStore, LoginUser, LoginPassword);
            break;
        }
        case 2:
        case 3:
        case 4: {
            // Tags 2, 3 and 4 give ports 0, 1 and 2; the write command is Q58CmdWritePort0 plus
            // the port number.
            const int p = Tag - 2;
            const TPortTab &t = Tabs[p];
            const unsigned edited = Q58PortChanged(m_portShown[p], PortShownOfTab(p));
            // Only what differs from what was read is converted and packed.
            const auto number = [edited](unsigned f, const QString &Text) {
                return (edited & f) ? StrToInt(Text) : 0;
            };
            TQ58PortValues v;
            v.LocalPort = number(Q58pfLocalPort, t.edt_LocalPort->text());
            v.RemotePort = number(Q58pfRemotePort, t.edt_RemotePort->text());
            v.PackLen = number(Q58pfPackLen, t.edt_UARTLength->text());
            v.PackTime = number(Q58pfPackTime, t.edt_UARTTime->text());
            v.Count = number(Q58pfCount, t.edt_TCPSvrCount->text());
            v.BaudRate = number(Q58pfBaudRate, t.cbb_BaudRate->currentText());
            // The remote address, combo indexes and check box are taken whole; only the numeric
            // fields depend on the mask.
            v.RemoteIP = t.edt_RemoteIP->text();
            v.DataBits = t.cbb_D->currentIndex();
            v.Parity = t.cbb_P->currentIndex();
            v.StopBits = t.cbb_S->currentIndex();
            v.ModbusTCP = t.cbb_ModbusTCP->currentIndex();
            v.FlowControl = t.cbb_FlowControl->currentIndex();
            v.WorkMode = t.cbb_WorkMode->currentIndex();
            v.Style = t.cbb_TCPStyle->currentIndex();
            v.Sync = t.chk_RFC2217->isChecked();
            const int offset = Q58PortOffset(p);
            // The port's record lies at Q58PortOffset(p) in the image; a refusal focuses the
            // remote address field and leaves the image unpacked.
            if (RefuseTooLong(Q58PortTooLong(ConfigImage.Data, offset, v, edited), t.edt_RemoteIP))
                return;
            PackPortRecord(ConfigImage.Data, offset, v, edited);
            // Only this port's record, Q58PortRecordSize bytes from its offset, is sent.
            SendCmdData(SelMAC, Q58CmdWritePort0 + p, LoginUser, LoginPassword,
                        ConfigImage.Data.mid(offset, Q58PortRecordSize));
            QThread::msleep(500);
            SendCmd(SelMAC, Q58CmdStore, LoginUser, LoginPassword);
            break;
        }
        case 5: SendCmd(SelMAC, Q58CmdRestart, LoginUser, LoginPassword); break;
        case 6:
            // Reads empty the edits first, so the form shows only what the coming reply holds.
            ClearEdits();
            SendCmd(SelMAC, Q58CmdReadConfig, LoginUser, LoginPassword);
            break;
        case 7:
            ClearEdits();
            SendCmd(SelMAC, Q58CmdReadTemp, LoginUser, LoginPassword);
            break;
        case 8: SendCmd(SelMAC, Q58CmdStore, LoginUser, LoginPassword); break;
        default: break;
        }
    } catch (const EConvertError &) {
        return; // a port field that is no whole number: nothing was written or sent
    }
    // The answer, or the time-out, later replaces this text.
    SetPanel(0, Text("lang_Q58Hint_Sending"));
}

void Tfrm_Q58Main::btn_DefaultClick()
{
    SendDefaults();
}

void Tfrm_Q58Main::SendDefaults()
{
    // The edits are emptied, so the form shows only what arrives after the reset.
    ClearEdits();
    SendCmd(SelMAC, Q58CmdDefaults, LoginUser, LoginPassword);
}

void Tfrm_Q58Main::mniN3Click()
{
    MenuCommand(TagOf(sender()));
}

void Tfrm_Q58Main::MenuCommand(int Tag)
{
    switch (Tag) {
    case 1: {
        QInputDialog box(this);
        box.setObjectName(QStringLiteral("InputQuery"));
        box.setInputMode(QInputDialog::TextInput);
        box.setWindowTitle(Text("lang_Q58Menu_UDPPort"));
        box.setLabelText(Text("lang_Q58Menu_UDPPort"));
        box.setTextValue(QString::number(SearchPort));
        // Cancel yields the current port, which passes the checks below, so the server is rebuilt
        // on the same port.
        const QString answer = box.exec() == QDialog::Accepted ? box.textValue()
                                                               : QString::number(SearchPort);
        int port = 0;
        try {
            // StrToInt refuses a text that is no whole number; the range check then refuses, for
            // example, "0" or "70000", keeping the old port.
            port = StrToInt(answer);
        } catch (const EConvertError &) {
            ShowMsgBox(this, ExtraText("lang_Conv_NotInteger").arg(answer),
                       QString(), QMessageBox::Critical, QMessageBox::Ok);
            return;
        }
        if (port < 1 || port > 65535) {
            ShowMsgBox(this, ExtraText("lang_Q58Hint_NotPort").arg(answer),
                       QString(), QMessageBox::Critical, QMessageBox::Ok);
            return;
        }
        // The new port is kept and the server rebuilt at once; the list is searched again only
        // when the user asks.
        SearchPort = port;
        CreateUDPServer();
        break;
    }
    case 2:
        // The log and upgrade windows are shown modally, and only when they exist.
        if (frm_Q58Log) {
            frm_Q58Log->setWindowTitle(Text("lang_Q58Log_Title"));
            frm_Q58Log->exec();
        }
        break;
    case 3:
        if (frm_Q58Upgrade) {
            // The upgrade window is told the selected device only when there is one; otherwise it
            // keeps whatever client it had.
            if (!SelIP.isEmpty())
                frm_Q58Upgrade->SetClient(SelIP, SelMAC);
            frm_Q58Upgrade->exec();
        }
        break;
    case 4:
        // Closing hides the dialog, whose hideEvent then closes the search port.
        close();
        break;
    default:
        break;
    }
}

void Tfrm_Q58Main::btn_AddVSCOMClick()
{
    const int tag = TagOf(sender());
    // The Add buttons carry tags 1 to 3 for ports 0 to 2; any other tag does nothing.
    if (tag < 1 || tag > 3)
        return;
    const TPortTab &t = Tabs[tag - 1];
    m_host->ShowAddDialog(HandOverPort(t.cbb_WorkMode->currentIndex(), t.edt_LocalPort->text(),
                                       t.edt_RemotePort->text()));
    // ShowAddDialog returns only when the add dialog closes, so this window closes after it.
    close();
}

TAddPrefill Tfrm_Q58Main::HandOverPort(int WorkMode, const QString &LocalPort,
                                       const QString &RemotePort) const
{
    TAddPrefill a;
    // With nothing selected, or a work mode mapped to a negative protocol, the prefill keeps
    // ProtocolIndex -1 and null fields, so the dialog keeps what it shows.
    if (SelIP.isEmpty())
        return a;
    const int protocol = Q58HandOverProtocol(WorkMode);
    if (protocol < 0)
        return a;
    a.ProtocolIndex = protocol;
    a.RemoteIP = SelIP;
    // Ports cross over: the device's local port is where this machine connects, so a device
    // listening on 4001 gives RemotePort "4001", and its remote port becomes the local one here.
    a.RemotePort = LocalPort;
    a.LocalPort = RemotePort;
    return a;
}

// --- refused saves ----------------------------------------------------------------------------

QString Tfrm_Q58Main::ReadFirstText()
{
    // Not a text of the built-in table: the table's windows never refused a save.
    return ExtraText("lang_Q58Hint_ReadFirst");
}

bool Tfrm_Q58Main::RefuseTooLong(const TQ58TooLong &Check, QLineEdit *Field)
{
    // A zero Field means the text fits and the save goes on.
    if (!Check.Field)
        return false;
    // Cut on its way to the device, the text would read back as another one.
    SetPanel(0, ExtraText("lang_Q58Hint_TooLong")
                    .arg(Check.Size)
                    .arg(Check.Width));
    // Focus with the whole text selected lets the user shorten it at once; Check.Size and
    // Check.Width fill the message's two arguments.
    Field->setFocus();
    Field->selectAll();
    return true;
}
