/*
 * Runs the dialog that creates a virtual serial port or changes one, turning the fields into a
 * port record that Add_VSCOM2Net hands to PortList().MakePort. The constructor registers the
 * dialog as frm_Add, wires buttons and check boxes, and filters keys and clicks on the dialog and
 * its main fields; FormCreate then fills the COM list and texts through SetLang_frm_Add. Callers
 * prepare the fields with Prefill, PrefillNew or PrefillPort before showing, and FormShow restores
 * defaults for fields left at "--". The protocol index decides which address, port and RegID
 * fields are editable, and the D2D and cloud boxes exclude each other.
 */
#include "Unit_Add.h"
#include "ui_Unit_Add.h"

#include "Unit_DeviceHost.h"
#include "Unit_FitText.h"
#include "Unit_Ini.h"
#include "Unit_PortList.h"
#include "Unit_ProSys.h"
#include "Unit_ShowMsg.h"
#include "Unit_lang_Pro.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QScreen>
#include <QUrl>

#include <algorithm>

// Set by every constructor, so it names the newest dialog; cleared only by that dialog's
// destructor.
Tfrm_Add *frm_Add = nullptr;

Tfrm_Add::Tfrm_Add(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_Add)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frm_Add"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Fixes the designer's size; btn_AdvancedClick later changes only the height, through
    // setFixedHeight.
    setFixedSize(size());
    frm_Add = this;

    connect(ui->btn_OK, &QPushButton::clicked, this, &Tfrm_Add::btn_OKClick);
    connect(ui->btn_Cancel, &QPushButton::clicked, this, &Tfrm_Add::btn_CancelClick);
    connect(ui->btn_Advanced, &QPushButton::clicked, this, &Tfrm_Add::btn_AdvancedClick);
    connect(ui->cbb_NetProtocol, &QComboBox::activated, this, &Tfrm_Add::cbb_NetProtocolChange);
    // A check box's handler runs on every change of its state, also one made by the other box.
    connect(ui->chkEnableD2D, &QCheckBox::toggled, this, &Tfrm_Add::chkEnableD2DClick);
    connect(ui->chkEnableCloud, &QCheckBox::toggled, this, &Tfrm_Add::chkEnableCloudClick);

    // The dialog filters its own events too, so Return and Escape arriving at the dialog itself
    // are handled as on the fields.
    installEventFilter(this);
    // Port and RegID edits get key filtering in eventFilter, the two info labels act on clicks,
    // and the others are watched for Return and Escape.
    for (QWidget *w : {static_cast<QWidget *>(ui->cbb_COM), static_cast<QWidget *>(ui->edt_ReIp),
                       static_cast<QWidget *>(ui->edt_RePort), static_cast<QWidget *>(ui->cbb_NetProtocol),
                       static_cast<QWidget *>(ui->edt_LoPort), static_cast<QWidget *>(ui->btn_OK),
                       static_cast<QWidget *>(ui->btn_Cancel), static_cast<QWidget *>(ui->edt_Remarks),
                       static_cast<QWidget *>(ui->btn_Advanced), static_cast<QWidget *>(ui->edt_RegID),
                       static_cast<QWidget *>(ui->lbl_RegInfo), static_cast<QWidget *>(ui->lblCloudHelp)})
        w->installEventFilter(this);

    FormCreate();
}

Tfrm_Add::~Tfrm_Add()
{
    if (frm_Add == this)
        frm_Add = nullptr;
    delete ui;
}

QString Tfrm_Add::LocalIP()
{
    // Interfaces are taken in the order Qt lists them; the first match wins.
    const QList<QNetworkInterface> ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : ifaces) {
        const auto flags = iface.flags();
        // Interfaces that are down, or are loopback ones, are skipped.
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            // Loopback addresses are skipped also on other interfaces; with no match at all the
            // result is 127.0.0.1.
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                return e.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

void Tfrm_Add::FormCreate()
{
    // SetLang_frm_Add fills the COM list and captions first; Change_EdtEnable then overwrites the
    // address caption to suit the current protocol.
    SetLang_frm_Add();
    ui->edt_ReIp->setText(LocalIP());
    Change_EdtEnable(ui->cbb_NetProtocol->currentIndex());
    ui->lbledtCloudId->clear();
    ui->lbledtCommunicationCode->clear();
    // The cloud fields start empty and disabled until chkEnableCloud is checked.
    SetEditEnabled(ui->lbledtCloudId, false);
    SetEditEnabled(ui->lbledtCommunicationCode, false);
}

void Tfrm_Add::FormShow()
{
    // A field holding "--" gets its default instead: the local address, remote port 8234 or local
    // port 8233.
    Change_EdtEnable(ui->cbb_NetProtocol->currentIndex());
    const QString dash = QStringLiteral("--");
    if (ui->edt_ReIp->text() == dash)
        ui->edt_ReIp->setText(LocalIP());
    if (ui->edt_RePort->text() == dash)
        ui->edt_RePort->setText(QStringLiteral("8234"));
    if (ui->edt_LoPort->text() == dash)
        ui->edt_LoPort->setText(QStringLiteral("8233"));
}

void Tfrm_Add::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only shows the program starts reset the fields, not ones from restoring a minimised window.
    if (!event->spontaneous())
        FormShow();
}

void Tfrm_Add::SetEditEnabled(QWidget *Edit, bool Enabled)
{
    // A disabled field takes the button-face colour, an enabled one the window colour.
    QPalette p = Edit->palette();
    // Only the disabled colour changes, and it changes on every call, so the Enabled flag alone
    // decides which colour shows.
    p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Button));
    Edit->setPalette(p);
    Edit->setEnabled(Enabled);
}

void Tfrm_Add::Change_EdtEnable(int Index)
{
    // 0 enables RegID and the remote address and port; 1 enables only the local port and refills
    // the address with LocalIP(), discarding what it held; 2 enables address and both ports. Any
    // other index leaves everything as it was.
    switch (Index) {
    case 0:
        ui->lbl_RegID->setEnabled(true);
        SetEditEnabled(ui->edt_RegID, true);
        SetEditEnabled(ui->edt_ReIp, true);
        SetEditEnabled(ui->edt_RePort, true);
        SetEditEnabled(ui->edt_LoPort, false);
        SetFittedText(ui->lbl_ReIP, Text("lang_Add_RemoteIP"), ui->lbl_ReIP->width());
        break;
    case 1:
        ui->lbl_RegID->setEnabled(false);
        SetEditEnabled(ui->edt_RegID, false);
        SetEditEnabled(ui->edt_ReIp, false);
        SetEditEnabled(ui->edt_RePort, false);
        SetEditEnabled(ui->edt_LoPort, true);
        SetFittedText(ui->lbl_ReIP, Text("lang_Add_LocalIP"), ui->lbl_ReIP->width());
        ui->edt_ReIp->setText(LocalIP());
        break;
    case 2:
        ui->lbl_RegID->setEnabled(false);
        SetEditEnabled(ui->edt_RegID, false);
        SetEditEnabled(ui->edt_ReIp, true);
        SetEditEnabled(ui->edt_RePort, true);
        SetEditEnabled(ui->edt_LoPort, true);
        SetFittedText(ui->lbl_ReIP, Text("lang_Add_RemoteIP"), ui->lbl_ReIP->width());
        break;
    default:
        break;
    }
}

void Tfrm_Add::Change_COMboxEnable(bool Enabled)
{
    SetEditEnabled(ui->cbb_COM, Enabled);
}

void Tfrm_Add::Prefill(const TAddPrefill &Values)
{
    // A negative index leaves the protocol as it is.
    if (Values.ProtocolIndex >= 0) {
        ui->cbb_NetProtocol->setCurrentIndex(Values.ProtocolIndex);
        Change_EdtEnable(Values.ProtocolIndex);
    }
    // Only a null string leaves a field untouched; an empty but non-null one clears it.
    if (!Values.RemoteIP.isNull())
        ui->edt_ReIp->setText(Values.RemoteIP);
    if (!Values.RemotePort.isNull())
        ui->edt_RePort->setText(Values.RemotePort);
    if (!Values.LocalPort.isNull())
        ui->edt_LoPort->setText(Values.LocalPort);
}

void Tfrm_Add::PrefillNew()
{
    // Picks the first of at most 255 entries that IsCOMInList rejects; if every one is taken, the
    // selection stays where it was.
    for (int i = 0; i < 255 && i < ui->cbb_COM->count(); ++i) {
        if (!IsCOMInList(ui->cbb_COM->itemText(i))) {
            ui->cbb_COM->setCurrentIndex(i);
            break;
        }
    }
    ui->edt_Remarks->clear();
    ui->edt_RegID->setText(QStringLiteral("0"));
    Change_COMboxEnable(true);
}

void Tfrm_Add::PrefillPort(int COMNo, int Mode, const TRcd_CN &Row)
{
    // COMNo counts from 1 and the list holds COMn at index n-1, so COM5 selects index 4.
    ui->cbb_COM->setCurrentIndex(COMNo - 1);
    ui->edt_Remarks->setText(Row.Remarks);
    // A port the control refused has no network side yet (Mode 0): its row still holds the
    // protocol it was saved with, so that OK with nothing changed tries it again as it was.
    ui->cbb_NetProtocol->setCurrentIndex(Mode >= 1 && Mode <= 3 ? Mode - 1
                                                                : qMax(0, ui->cbb_NetProtocol->findText(Row.NetProtocol)));
    // setCurrentIndex does not emit activated, so the enabled fields follow the chosen protocol
    // (Mode 2 gives index 1, an unfound name index 0) only when FormShow runs on showing.
    ui->edt_ReIp->setText(Row.RemoteIP);
    ui->edt_RePort->setText(Row.RemotePort);
    ui->edt_LoPort->setText(Row.LocalPort);
    ui->edt_RegID->setText(Row.RegID);
    // An existing port keeps its COM name; only its other settings can change.
    Change_COMboxEnable(false);
    ui->lbledtCloudId->setText(Row.CloudId);
    // The cloud fields are filled, but whether they can be edited is left to the check boxes.
    ui->lbledtCommunicationCode->setText(Row.CloudPw);
}

QStringList Tfrm_Add::COMNames() const
{
    QStringList names;
    for (int i = 0; i < ui->cbb_COM->count(); ++i)
        names << ui->cbb_COM->itemText(i);
    return names;
}

void Tfrm_Add::cbb_NetProtocolChange()
{
    Change_EdtEnable(ui->cbb_NetProtocol->currentIndex());
}

void Tfrm_Add::btn_AdvancedClick()
{
    // isVisibleTo rather than isVisible, so the toggle also works before the dialog is shown, when
    // isVisible is false for every child.
    const int h = ui->pnl1->height();
    if (ui->pnl1->isVisibleTo(this)) {
        setFixedHeight(height() - h);
        SetFittedText(ui->btn_Advanced, Text("lang_Add_AdvancedDown"), ui->btn_Advanced->width());
    } else {
        setFixedHeight(height() + h);
        SetFittedText(ui->btn_Advanced, Text("lang_Add_AdvancedUp"), ui->btn_Advanced->width());
    }
    // The panel's visibility flips after the height has changed by its height.
    ui->pnl1->setVisible(!ui->pnl1->isVisibleTo(this));
    // Grown downwards from where it stood, the window may pass the screen's lower edge (a large
    // scale): it moves up, never past the top of the available area.
    if (isVisible()) {
        if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            const QRect avail = s->availableGeometry();
            QRect frame = frameGeometry();
            // For example a bottom at 1100 with an available bottom of 1039 moves the window up by
            // 61; a window taller than the area then has its top clamped, so its bottom stays past
            // the edge.
            if (frame.bottom() > avail.bottom())
                frame.moveBottom(avail.bottom());
            if (frame.top() < avail.top())
                frame.moveTop(avail.top());
            // Moves only when a clamp changed the position.
            if (frame.topLeft() != frameGeometry().topLeft())
                move(frame.topLeft());
        }
    }
}

void Tfrm_Add::lbl_RegInfoClick()
{
    ShowMessage(this, Text("lang_Add_RegIDInfo"));
}

void Tfrm_Add::lblCloudHelpClick()
{
    // The address comes from the language texts.
    QDesktopServices::openUrl(QUrl(Text("lang_CloudUrl")));
}

void Tfrm_Add::chkEnableD2DClick()
{
    const bool d2d = ui->chkEnableD2D->isChecked();
    if (d2d) {
        // setChecked emits toggled, so chkEnableCloudClick runs nested here and disables the cloud
        // fields before this handler continues.
        if (ui->chkEnableCloud->isChecked())
            ui->chkEnableCloud->setChecked(false);
        ui->lbledtCloudId->clear();
    } else {
        // Leaving D2D resets RegID to "0"; RegID is editable only while D2D is checked.
        ui->edt_RegID->setText(QStringLiteral("0"));
    }
    SetEditEnabled(ui->edt_RegID, d2d);
    ui->lbl_RegID->setEnabled(d2d);
}

void Tfrm_Add::chkEnableCloudClick()
{
    const bool cloud = ui->chkEnableCloud->isChecked();
    if (cloud) {
        // Unchecking D2D runs chkEnableD2DClick nested, which resets RegID to "0" and disables it.
        if (ui->chkEnableD2D->isChecked())
            ui->chkEnableD2D->setChecked(false);
        ui->edt_RegID->setText(QStringLiteral("0"));
    } else {
        // Only the cloud ID is cleared; the communication code keeps its text while disabled.
        ui->lbledtCloudId->clear();
    }
    SetEditEnabled(ui->lbledtCloudId, cloud);
    SetEditEnabled(ui->lbledtCommunicationCode, cloud);
}

// Runs after every key release on the port and RegID fields. Text longer than five characters, not
// a decimal integer, containing a dot or above 65535 becomes "65535"; e.g. "70000" or "12.5" give
// 65535, and so does an empty field, since toInt fails on it.
void Tfrm_Add::NumInputKeyUp(QObject *Edit)
{
    auto *e = qobject_cast<QLineEdit *>(Edit);
    if (!e)
        return;
    const QString t = e->text();
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (t.size() > 5 || !ok || t.contains(QLatin1Char('.')) || v > 65535)
        e->setText(QStringLiteral("65535"));
}

bool Tfrm_Add::eventFilter(QObject *watched, QEvent *event)
{
    const bool numInput = watched == ui->edt_RePort || watched == ui->edt_LoPort || watched == ui->edt_RegID;
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // Return and Escape in RegID are not turned into OK or Cancel; they go on to the checks
        // below.
        if (watched != ui->edt_RegID) {
            if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
                // click() emits clicked, so btn_OKClick runs with all of its checks.
                ui->btn_OK->click();
                return true;
            }
            if (ke->key() == Qt::Key_Escape) {
                ui->btn_Cancel->click();
                return true;
            }
        }
        // Editing commands (select all, the clipboard, undo) are not typed characters: the
        // value they leave is checked when the key is released, as for any other key.
        const bool command = (ke->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
            || ke->matches(QKeySequence::Paste) || ke->matches(QKeySequence::Cut)
            || ke->matches(QKeySequence::Copy);
        // These keys pass unfiltered; the value they leave is checked on release.
        const bool editKey = command || ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab
            || ke->key() == Qt::Key_Delete || ke->key() == Qt::Key_Backspace;
        // A single typed character passes only as a digit or a dot, though NumInputKeyUp then
        // turns any text with a dot into 65535; multi-character text is swallowed, and keys with
        // no text, such as arrows or Home, pass.
        if (numInput && !editKey) {
            const QString t = ke->text();
            if (t.size() == 1) {
                const QChar c = t.at(0);
                const bool pass = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
                if (!pass)
                    return true;
            } else if (t.size() > 1) {
                return true;
            }
        }
    } else if (event->type() == QEvent::KeyRelease && numInput) {
        // On release the edit has already applied the key, so the check sees the resulting text.
        NumInputKeyUp(watched);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // The two info labels act as buttons on a mouse release.
        if (watched == ui->lbl_RegInfo) {
            lbl_RegInfoClick();
            return true;
        }
        if (watched == ui->lblCloudHelp) {
            lblCloudHelpClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_Add::btn_OKClick()
{
    // The cloud packet's fields are counted in bytes; only plain ASCII fits them.
    for (const QString &t : {ui->lbledtCloudId->text(), ui->lbledtCommunicationCode->text()}) {
        // Any code unit of 0x80 or more rejects the input, e.g. an accented letter; empty fields
        // pass.
        if (std::any_of(t.cbegin(), t.cend(), [](QChar c) { return c.unicode() >= 0x80; })) {
            ShowMessage(this, Text("lang_Hint_InputErr"));
            return;
        }
    }
    LoadingPortList = false;
    // Keep-alive, RFC 2217 and strict-baudrate options come from the ini options, the packet
    // timeout from ComPktTimeOut.
    const uint8_t r = Add_VSCOM2Net(IniOptionChecked(TIniOption::CPClient1), IniOptionChecked(TIniOption::CPServer1),
                                    IniOptionChecked(TIniOption::RFC22171),
                                    IniOptionChecked(TIniOption::N_StrictBaudrate), ui->edt_Remarks->text(), ui->cbb_COM->currentText(),
                                    ui->cbb_NetProtocol->currentText(), ui->edt_ReIp->text(),
                                    ui->edt_RePort->text(), ui->edt_LoPort->text(), ui->edt_RegID->text(),
                                    ComPktTimeOut, ui->lbledtCloudId->text(),
                                    ui->lbledtCommunicationCode->text());
    // A result of 2, the user declining, leaves the dialog open without a message.
    if (r == 1)
        accept();
    else if (r == 0)
        ShowMessage(this, Text("lang_Hint_COMAddErr"));
}

void Tfrm_Add::btn_CancelClick()
{
    reject();
}

uint8_t Tfrm_Add::Add_VSCOM2Net(bool TCPClntKeepAlive, bool TCPSvrKeepAlive, bool RFC2217,
                                bool StrictBaudrate, const QString &Remarks, const QString &COMName,
                                const QString &NetProtocol, const QString &RemoteIP,
                                const QString &RemotePort, const QString &LocalPort, const QString &RegID,
                                int PacketTimeOut, const QString &CloudId, const QString &CloudPw)
{
    TPortFields port;
    // Aggregate initialisation by position: the values must follow the order of the record's
    // fields, or they land in the wrong ones.
    port.Record = {Remarks, COMName, NetProtocol, RemoteIP, RemotePort, LocalPort, RegID, CloudId, CloudPw};
    port.TCPClntKeepAlive = TCPClntKeepAlive;
    port.TCPSvrKeepAlive = TCPSvrKeepAlive;
    port.RFC2217 = RFC2217;
    port.StrictBaudrate = StrictBaudrate;
    port.PacketTimeOut = PacketTimeOut;
    // Done gives 1, Declined 2, and any other result 0.
    switch (PortList().MakePort(port)) {
    case TPortResult::Done:
        return 1;
    case TPortResult::Declined:
        return 2;
    default:
        return 0;
    }
}

QString MarkLocalCOM(const QString &COMName)
{
    // Exact comparison: "COM3" in LocalCOMList gives "COM3" followed by the local mark.
    for (const QString &local : LocalCOMList) {
        if (local == COMName)
            return COMName + Text("lang_Add_xLocal");
    }
    return COMName;
}

void SetLang_frm_Add()
{
    // Nothing happens while no dialog is registered.
    Tfrm_Add *f = frm_Add;
    if (!f)
        return;
    Ui::Tfrm_Add *u = f->ui;
    // Refilling returns the selection to the first entry, so a language change loses the COM
    // chosen before.
    u->cbb_COM->clear();
    QStringList names;
    names.reserve(255);
    // 255 names, COMn at index n-1, which PrefillPort relies on.
    for (int n = 1; n <= 255; ++n)
        names << MarkLocalCOM(QStringLiteral("COM%1").arg(n));
    u->cbb_COM->addItems(names);
    u->cbb_COM->setCurrentIndex(0);

    f->setWindowTitle(Text("lang_Add_Title"));
    SetFittedText(u->lbl_Remarks, Text("lang_Add_Remarks"), u->lbl_Remarks->width());
    SetFittedText(u->lbl_VSCOM, Text("lang_Add_VirtualCOM"), u->lbl_VSCOM->width());
    SetFittedText(u->lbl_Net, Text("lang_Add_NetProtocol"), u->lbl_Net->width());
    SetFittedText(u->lbl_ReIP, Text("lang_Add_RemoteIP"), u->lbl_ReIP->width());
    SetFittedText(u->lbl_RePort, Text("lang_Add_RemotePort"), u->lbl_RePort->width());
    SetFittedText(u->lbl_LoPort, Text("lang_Add_LocalPort"), u->lbl_LoPort->width());
    SetFittedText(u->btn_OK, Text("lang_Add_OK"), u->btn_OK->width());
    SetFittedText(u->btn_Cancel, Text("lang_Add_Cancel"), u->btn_Cancel->width());

    // Each call switches the advanced panel and the window height to the opposite state and sets
    // the button's caption to match.
    f->btn_AdvancedClick();

    SetFittedText(u->lbl_RegID, Text("lang_Add_RegID"), u->lbl_RegID->width());
    u->lbl_RegInfo->setToolTip(Text("lang_Hint_ClickInfo"));
    SetFittedText(u->chkEnableD2D, Text("lang_chkEnableD2D"), u->chkEnableD2D->width());
    SetFittedText(u->chkEnableCloud, Text("lang_chkEnableCloud"), u->chkEnableCloud->width());
    SetFittedText(u->lbledtCommunicationCodeLabel, Text("lang_lbledtCommunicationCode"), u->lbledtCommunicationCodeLabel->width());
    SetFittedText(u->lbledtCloudIdLabel, Text("lang_lbledtCloudId"), u->lbledtCloudIdLabel->width());
    // Escaped so that a "<" or "&" in the translation shows literally inside the HTML span.
    u->lblCloudHelp->setText(QStringLiteral("<span style=\"color:green; text-decoration:underline\">%1</span>")
                                 .arg(ExtraText("lang_Add_CloudHelp").toHtmlEscaped()));
}
