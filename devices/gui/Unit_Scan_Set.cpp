/*
 * Edits the network, serial and flag settings of one searched device and sends them out as a
 * settings packet. The search window fills the fields through Prefill and hands over its list and
 * UDP component through SetSearchTarget before it runs the dialog. OK passes every field to
 * M17SettingsPacket. When that succeeds, the values go back into the selected list row and the
 * packet is broadcast through every binding of that component. The HEX box converts the ID field
 * between decimal and hexadecimal as it is toggled, so code that sets the ID must set the box
 * quietly first.
 */
#include "Unit_Scan_Set.h"
#include "Unit_DevFit.h"
#include "ui_Unit_Scan_Set.h"

#include "Unit_FitText.h"
#include "Unit_LengthLimit.h"
#include "Unit_ShowMsg.h"
#include "Unit_lang_Pro.h"
#include "untM17.h"
#include "untPublic.h"
#include "untUDPServer.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>
#include <QValidator>

// The one live instance, set by the constructor and cleared by its own destructor;
// SetLang_frm_Scan_Set and the search window reach the dialog through it.
Tfrm_Scan_Set *frm_Scan_Set = nullptr;

namespace {

// Room for one caption: a text from the user's file may be any length.
constexpr int kCaptionWidth = 240;
// Widest caption on the OK and Cancel buttons.
constexpr int kButtonWidth = 200;

// Selects the item whose text matches exactly, case included; with no match findText gives -1, so
// the box is left with no current item.
void selectText(QComboBox *Box, const QString &Text)
{
    Box->setCurrentIndex(Box->findText(Text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

} // namespace

Tfrm_Scan_Set::Tfrm_Scan_Set(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_Scan_Set)
{
    ui->setupUi(this);
    frm_Scan_Set = this;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // The port and ID fields take at most MaxPortLength and MaxIDLength characters. The ID field
    // gets no key filter below, so hexadecimal letters can be typed there.
    ui->edt_ModulePort->setValidator(new TLengthLimit(ui->edt_ModulePort, MaxPortLength));
    ui->edt_DePort->setValidator(new TLengthLimit(ui->edt_DePort, MaxPortLength));
    ui->edt_ID->setValidator(new TLengthLimit(ui->edt_ID, MaxIDLength));
    // These fields accept only digits, dots and blanks through eventFilter.
    for (QLineEdit *e : {ui->edt_ModuleIP, ui->edt_Mask, ui->edt_Gateway, ui->edt_BaudRate, ui->edt_ModulePort,
                         ui->edt_DeIP, ui->edt_DePort})
        e->installEventFilter(this);
    connect(ui->btn_OK, &QPushButton::clicked, this, &Tfrm_Scan_Set::btn_OKClick);
    connect(ui->btn_Cancel, &QPushButton::clicked, this, &Tfrm_Scan_Set::btn_CancelClick);
    // Runs after the box has changed, whoever changed it.
    connect(ui->chk_Hex, &QCheckBox::toggled, this, &Tfrm_Scan_Set::chk_HexClick);
    // Sets the texts and the fixed size once the widgets exist.
    FormCreate();
}

// Clears the global only when it still points here, so a newer instance is not unhooked.
Tfrm_Scan_Set::~Tfrm_Scan_Set()
{
    if (frm_Scan_Set == this)
        frm_Scan_Set = nullptr;
    delete ui;
}

void Tfrm_Scan_Set::FormCreate()
{
    SetLang_frm_Scan_Set();
}

void Tfrm_Scan_Set::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, such as restoring a minimised window. Only
    // the first show the program asks for centres the dialog, so later ones keep the user's
    // position.
    if (!event->spontaneous() && !m_placed) {
        m_placed = true;
        CenterOnScreen(this);
    }
    QDialog::showEvent(event);
}

void Tfrm_Scan_Set::ApplyTexts()
{
    // Captions are fitted to a fixed width so long translations do not widen the layout before the
    // size is fixed.
    setWindowTitle(Text("lang_ScanSet_Title"));
    SetFittedText(ui->lblMAC, Text("lang_Scan_MAC"), kCaptionWidth);
    SetFittedText(ui->lblModuleIP, Text("lang_Scan_DeviceIP"), kCaptionWidth);
    SetFittedText(ui->lblModuleWork, Text("lang_Scan_NetProtocol"), kCaptionWidth);
    SetFittedText(ui->lblMask, Text("lang_Scan_SubnetMask"), kCaptionWidth);
    SetFittedText(ui->lblGateway, Text("lang_Scan_Gateway"), kCaptionWidth);
    SetFittedText(ui->lblBaudRate, Text("lang_Scan_BaudRate"), kCaptionWidth);
    SetFittedText(ui->lblCOMParameter, Text("lang_Scan_COMParameter"), kCaptionWidth);
    SetFittedText(ui->lblModulePort, Text("lang_Scan_DevicePort"), kCaptionWidth);
    SetFittedText(ui->lblDeIP, Text("lang_Scan_RemoteIP"), kCaptionWidth);
    SetFittedText(ui->lblDePort, Text("lang_Scan_RemotePort"), kCaptionWidth);
    SetFittedText(ui->lblID, Text("lang_Scan_ID"), kCaptionWidth);
    SetFittedText(ui->lblSpecail, Text("lang_ScanSet_Specail"), kCaptionWidth);
    SetFittedText(ui->chk_Connect, Text("lang_ScanSet_Connect"), kCaptionWidth);
    SetFittedText(ui->chk_Data, Text("lang_ScanSet_Data"), kCaptionWidth);
    ui->chk_Connect->setToolTip(Text("lang_ScanSet_HintConnect"));
    ui->chk_Data->setToolTip(Text("lang_ScanSet_HintData"));
    ui->chk_Reset->setToolTip(Text("lang_ScanSet_HintReset"));
    ui->chk_Link->setToolTip(Text("lang_ScanSet_HintLink"));
    ui->chk_Index->setToolTip(Text("lang_ScanSet_HintIndex"));
    ui->chk_RFC2217->setToolTip(Text("lang_ScanSet_HintRFC2217"));
    ui->chk_RS485->setToolTip(ExtraText("lang_ScanSet_HintRS485"));
    ui->chk_RS422->setToolTip(ExtraText("lang_ScanSet_HintRS422"));
    SetFittedText(ui->btn_OK, Text("lang_ScanSet_OK"), kButtonWidth);
    SetFittedText(ui->btn_Cancel, Text("lang_ScanSet_Cancel"), kButtonWidth);
    // As large as the captions and values need, never smaller than the classic dialog.
    setFixedSize(sizeHint().expandedTo(QSize(539, 343)));
}

// Does nothing until the dialog exists, so a language change before it is created is harmless.
void SetLang_frm_Scan_Set()
{
    if (frm_Scan_Set)
        frm_Scan_Set->ApplyTexts();
}

void Tfrm_Scan_Set::Prefill(const TScanSetPrefill &Values)
{
    ui->edt_ModuleIP->setText(Values.DeviceIP);
    ui->lbl_MAC->setText(Values.MAC);
    // WorkMode, Parity, DataBits and StopBits must match an item's text exactly, or that box ends
    // up with no selection.
    selectText(ui->cbb_ModuleWork, Values.WorkMode);
    ui->edt_Mask->setText(Values.SubnetMask);
    ui->edt_Gateway->setText(Values.Gateway);
    ui->edt_BaudRate->setText(Values.BaudRate);
    selectText(ui->cbb_P, Values.Parity);
    selectText(ui->cbb_D, Values.DataBits);
    selectText(ui->cbb_S, Values.StopBits);
    ui->edt_ModulePort->setText(Values.DevicePort);
    ui->edt_DeIP->setText(Values.RemoteIP);
    ui->edt_DePort->setText(Values.RemotePort);
    // HEX is ticked without its signal before the ID is set, because the list gives the ID in
    // hexadecimal. A toggle with the signal on would convert the old field text instead.
    SetHexQuietly(true);
    ui->edt_ID->setText(Values.ID);
    SetSpecail(Values.Flags);
}

// The pointers are held as QPointer, so btn_OKClick sees them as null once either object is
// destroyed.
void Tfrm_Scan_Set::SetSearchTarget(QTreeWidget *List, TUDPServer *Udp)
{
    m_searchList = List;
    m_searchUdp = Udp;
}

// Maps a flag bit to its box: bit 0 Connect, 1 Data, 2 RS485, 3 RS422, 4 Reset, 5 Link, 6 Index, 7
// RFC2217. Any bit outside 0 to 7 gives null.
QCheckBox *Tfrm_Scan_Set::FlagBox(int Bit) const
{
    QCheckBox *const boxes[] = {ui->chk_Connect, ui->chk_Data, ui->chk_RS485, ui->chk_RS422,
                                ui->chk_Reset,   ui->chk_Link, ui->chk_Index, ui->chk_RFC2217};
    return Bit >= 0 && Bit < 8 ? boxes[Bit] : nullptr;
}

void Tfrm_Scan_Set::SetSpecail(uint8_t Flags)
{
    // For example, Flags 0x05 ticks Connect and RS485 and unticks the other six.
    for (int bit = 0; bit < 8; ++bit)
        FlagBox(bit)->setChecked(Flags & (1u << bit));
}

uint8_t Tfrm_Scan_Set::GetSpecail() const
{
    uint8_t flags = 0;
    // The inverse of SetSpecail: Connect and RS485 ticked give 0x05.
    for (int bit = 0; bit < 8; ++bit)
        if (FlagBox(bit)->isChecked())
            flags |= uint8_t(1u << bit);
    return flags;
}

void Tfrm_Scan_Set::SetHexQuietly(bool Checked)
{
    // The blocker lasts until the end of the function, so chk_HexClick does not run for this
    // change.
    const QSignalBlocker block(ui->chk_Hex);
    ui->chk_Hex->setChecked(Checked);
}

bool Tfrm_Scan_Set::eventFilter(QObject *watched, QEvent *event)
{
    // Digits, ".", blank and backspace pass; other typed characters are dropped. Keys that type
    // nothing (arrows, Delete, shortcuts) pass as they are.
    if (event->type() == QEvent::KeyPress) {
        const QString t = static_cast<QKeyEvent *>(event)->text();
        // Only one printable character is checked, so control keys, shortcuts and multi-character
        // input still reach the field.
        if (t.size() == 1 && t.at(0).isPrint()) {
            const QChar c = t.at(0);
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char(' ')))
                return true;
        }
    }
    // Returning true above drops the key; every other event goes on as usual.
    return QDialog::eventFilter(watched, event);
}

void Tfrm_Scan_Set::chk_HexClick()
{
    const QString text = ui->edt_ID->text();
    bool ok = true;
    // Ticked means the field held decimal and becomes hexadecimal; unticked means the reverse.
    const QString converted = ui->chk_Hex->isChecked() ? Dec2HexID(text, &ok) : HexID2Dec(text, &ok);
    // On failure the field keeps its text and only the message is shown.
    if (!ok) {
        // The conversion's own message, as the application reports an error it did not expect.
        const QString message = ui->chk_Hex->isChecked()
            ? ExtraText("lang_Conv_NotInteger").arg(text)
            : ExtraText("lang_Conv_NotHex").arg(text);
        ShowMsgBox(this, message, QString(), QMessageBox::Critical, QMessageBox::Ok);
        return;
    }
    ui->edt_ID->setText(converted);
}

void Tfrm_Scan_Set::ShowInputError()
{
    ShowMsgBox(this, Text("lang_Hint_InputErr"), Text("lang_Hint_MsgBoxHint"), QMessageBox::Warning,
               QMessageBox::Ok);
}

// Collects every field into one input for the packet builder. The combo boxes give their indexes,
// and IdHex tells it which base the ID text is in.
void Tfrm_Scan_Set::btn_OKClick()
{
    TM17SettingsInput in;
    in.Mac = ui->lbl_MAC->text();
    in.AccessCode = M17AccessCode();
    in.DestIP = ui->edt_DeIP->text();
    in.DestPort = ui->edt_DePort->text();
    in.DeviceIP = ui->edt_ModuleIP->text();
    in.DevicePort = ui->edt_ModulePort->text();
    in.Gateway = ui->edt_Gateway->text();
    in.WorkMode = ui->cbb_ModuleWork->currentIndex();
    in.BaudRate = ui->edt_BaudRate->text();
    in.Parity = ui->cbb_P->currentIndex();
    in.Data = ui->cbb_D->currentIndex();
    in.Stop = ui->cbb_S->currentIndex();
    in.ID = ui->edt_ID->text();
    in.IdHex = ui->chk_Hex->isChecked();
    in.Flags = GetSpecail();
    in.Mask = ui->edt_Mask->text();
    TBytes packet;
    // Input the builder rejects leaves the dialog open with a warning, and nothing is written or
    // sent.
    if (!M17SettingsPacket(in, packet)) {
        ShowInputError();
        return;
    }
    // With no search window objects, the dialog only closes.
    if (m_searchList && m_searchUdp) {
        QTreeWidget *lv = m_searchList;
        // Columns follow the search list's order; the MAC (1) and version (11) columns stay as
        // they are.
        if (QTreeWidgetItem *row = lv->selectedItems().isEmpty() ? nullptr : lv->selectedItems().first()) {
            row->setText(0, ui->edt_ModuleIP->text());
            row->setText(2, ui->edt_DeIP->text());
            row->setText(3, ui->edt_DePort->text());
            row->setText(4, ui->edt_ModulePort->text());
            row->setText(5, ui->edt_Gateway->text());
            row->setText(6, ui->cbb_ModuleWork->currentText());
            row->setText(7, ui->edt_BaudRate->text());
            // Written as parity/data/stop, the same form lv_Scan2FrmScan splits on '/'.
            row->setText(8, ui->cbb_P->currentText() + QLatin1Char('/') + ui->cbb_D->currentText() + QLatin1Char('/')
                                + ui->cbb_S->currentText());
            // Three packet bytes starting at spID, as upper-case hexadecimal with spaces between
            // them: the ID and flags in the form the list shows.
            row->setText(9, QString::fromLatin1(packet.mid(spID, 3).toHex(' ').toUpper()));
            row->setText(10, ui->edt_Mask->text());
        }
        TUDPServer *udp = m_searchUdp;
        // Broadcast on every binding of the search window's UDP component, to the M17 port.
        BroadcastOnBindings(*udp, udp->BindingCount(), QStringLiteral("255.255.255.255"), M17Port, packet);
    }
    // Closes the dialog only after the packet has been built.
    accept();
}

void Tfrm_Scan_Set::btn_CancelClick()
{
    reject();
}
