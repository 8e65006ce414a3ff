// The multi-port window's form: widgets, layout, enabled fields, texts in either language, fitting.
#include "Unit_Q58.h"

#include "Unit_DevFit.h"
#include "Unit_FitText.h"
#include "Unit_LengthLimit.h"
#include "Unit_Tag.h"
#include "Unit_lang_Pro.h"
#include "untPublic.h"
#include "untQ58Packets.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Points at the window while it exists; the free SetLang_frm_Q58Main reaches the window only
// through it, and the destructor clears it.
Tfrm_Q58Main *frm_Q58Main = nullptr;

namespace {

// The item order is the combo's index order. BuildPortTab selects index 11 ("115200") for port 0
// and index 6 ("9600") for the other ports. Port2Form matches a device's rate by text, not by
// index.
const char *const BaudRates[] = {"110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                                 "19200", "38400", "57600", "115200", "230400", "256000"};
// SetWorkModeFields switches on each mode's index, and Port2Form takes that index straight from a
// record, so inserting or reordering entries changes both.
const char *const WorkModes[] = {"UDP", "TCP Client", "UDP Server", "TCP Server",
                                 "HTTPD Client", "Web to Serial", "TCP Auto"};

// Names the widget and returns it, so a widget can be created and named in one expression.
template<typename T>
T *Named(T *w, const QString &Name)
{
    w->setObjectName(Name);
    return w;
}

// MaxLength binds typing only: a device's value shown here goes back whole when it is not edited.
// A text field of the device is bound by its bytes too, counted in the form the text is written
// into the field at Offset of the configuration image.
QLineEdit *Edit(QWidget *Parent, const QString &Name, int MaxLength, const QString &Value = QString(),
                int Offset = -1, int Width = 0)
{
    auto *e = Named(new QLineEdit(Parent), Name);
    // There are three cases. With a Width, typing is bounded both in characters and in bytes of
    // the device field. A MaxLength of 32767, which is QLineEdit's own default, gets no validator.
    // Any smaller MaxLength gets a plain character limit.
    if (Width > 0)
        e->setValidator(new TLengthLimit(e, MaxLength, Width, [Offset, Width](const QString &t) {
            // ConfigImage is read on every validation, not when the field is built, so bytes are
            // counted against the image as it stands while the user types, for example after a
            // configuration read.
            return DeviceTextSize(t, ConfigImage.Data.mid(Offset, Width));
        }));
    else if (MaxLength < 32767)
        e->setValidator(new TLengthLimit(e, MaxLength));
    e->setText(Value);
    return e;
}

QComboBox *Choice(QWidget *Parent, const QString &Name, const QStringList &Items, int Selected)
{
    auto *c = Named(new QComboBox(Parent), Name);
    // Wide enough for its longest item in either language.
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c->addItems(Items);
    c->setCurrentIndex(Selected);
    return c;
}

QLabel *Label(QWidget *Parent, const QString &Name)
{
    return Named(new QLabel(Parent), Name);
}

} // namespace

Tfrm_Q58Main::Tfrm_Q58Main(TDeviceHost *Host, QWidget *parent)
    : QDialog(parent)
    , m_host(Host)
{
    setObjectName(QStringLiteral("frm_Q58Main"));
    // Set before BuildForm and FormCreate run, so anything they reach through the global already
    // finds this window.
    frm_Q58Main = this;
    BuildForm();
    FormCreate();
}

Tfrm_Q58Main::~Tfrm_Q58Main()
{
    ReplyList.clear();
    // Only cleared while it still points here, so destroying an older window leaves a newer one
    // reachable.
    if (frm_Q58Main == this)
        frm_Q58Main = nullptr;
}

void Tfrm_Q58Main::BuildForm()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    mm1 = Named(new QMenuBar(this), QStringLiteral("mm1"));
    mniN1 = Named(mm1->addMenu(QString()), QStringLiteral("mniN1"));
    // Each item carries a tag from 1 to 4, and all four items go to mniN3Click, which tells them
    // apart by that tag. The separator is inserted just before the tag-4 item.
    const struct { QAction **a; const char *name; int tag; } items[] = {
        {&mniN3, "mniN3", 1}, {&mniN4, "mniN4", 2}, {&mniN7, "mniN7", 3}, {&mniN6, "mniN6", 4}};
    for (const auto &it : items) {
        if (it.tag == 4)
            mniN1->addSeparator();
        *it.a = mniN1->addAction(QString());
        (*it.a)->setObjectName(QString::fromLatin1(it.name));
        SetTag(*it.a, it.tag);
        connect(*it.a, &QAction::triggered, this, &Tfrm_Q58Main::mniN3Click);
    }
    root->setMenuBar(mm1);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(6, 6, 6, 0);
    root->addLayout(body, 1);

    // Search group: the device list and the command buttons.
    grp_SearchList = Named(new QGroupBox(this), QStringLiteral("grp_SearchList"));
    auto *sl = new QVBoxLayout(grp_SearchList);
    lv1 = Named(new QTreeWidget(grp_SearchList), QStringLiteral("lv1"));
    // The columns are IP, name, MAC and version, as AddSearchReply fills them. AddSearchReply and
    // MoveRow find a row by column 2 and compare column 0.
    lv1->setColumnCount(4);
    lv1->setRootIsDecorated(false);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1->setSelectionMode(QAbstractItemView::SingleSelection);
    lv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv1->setUniformRowHeights(true);
    // Each width gets 14 extra, for example 80 becomes 94. These sums are the minimum widths
    // FitToTexts passes for the columns.
    const int widths[] = {80, 120, 110, 54};
    for (int i = 0; i < 4; ++i)
        lv1->setColumnWidth(i, widths[i] + 14);
    // Each new device widens the columns its texts need.
    FitColumnsOnNewRows(lv1, [this] { FitToTexts(); });
    connect(lv1, &QTreeWidget::itemClicked, this, &Tfrm_Q58Main::lv1Click);
    sl->addWidget(lv1, 1);
    auto *buttons = new QGridLayout;
    // Search (tag 1) and Open (tag 2) share btn_SearchClick. Read 6, ReadTemp 7, Reset 5 and
    // SaveConfig 8 share btn_SetClick with btn_BaseSave (1) and each tab's btn_SaveCOM (2 to 4),
    // so every tag reaching btn_SetClick is distinct. row and col place the buttons in two
    // columns.
    const struct { QPushButton **b; const char *name; int tag; int row, col; } btns[] = {
        {&btn_Search, "btn_Search", 1, 0, 0}, {&btn_Open, "btn_Open", 2, 0, 1},
        {&btn_Read, "btn_Read", 6, 1, 0}, {&btn_ReadTemp, "btn_ReadTemp", 7, 1, 1},
        {&btn_Reset, "btn_Reset", 5, 2, 0}, {&btn_SaveConfig, "btn_SaveConfig", 8, 2, 1},
        {&btn_Default, "btn_Default", 0, 3, 0}};
    for (const auto &b : btns) {
        *b.b = Named(new QPushButton(grp_SearchList), QString::fromLatin1(b.name));
        (*b.b)->setAutoDefault(false);
        SetTag(*b.b, b.tag);
        buttons->addWidget(*b.b, b.row, b.col);
    }
    connect(btn_Search, &QPushButton::clicked, this, &Tfrm_Q58Main::btn_SearchClick);
    connect(btn_Open, &QPushButton::clicked, this, &Tfrm_Q58Main::btn_SearchClick);
    for (QPushButton *b : {btn_Read, btn_ReadTemp, btn_Reset, btn_SaveConfig})
        connect(b, &QPushButton::clicked, this, &Tfrm_Q58Main::btn_SetClick);
    connect(btn_Default, &QPushButton::clicked, this, &Tfrm_Q58Main::btn_DefaultClick);
    sl->addLayout(buttons);
    body->addWidget(grp_SearchList);

    auto *right = new QVBoxLayout;
    body->addLayout(right, 1);

    // Base group.
    grp_BaseSave = Named(new QGroupBox(this), QStringLiteral("grp_BaseSave"));
    auto *bl = new QGridLayout(grp_BaseSave);
    QWidget *g = grp_BaseSave;
    // 32767 is QLineEdit's default maximum, so Edit puts no validator on these three fields.
    edt_LocationURLPort = Edit(g, QStringLiteral("edt_LocationURLPort"), 32767);
    edt_HTTPServerPort = Edit(g, QStringLiteral("edt_HTTPServerPort"), 32767);
    edt_Id = Edit(g, QStringLiteral("edt_Id"), 32767);
    edt_IdType = Edit(g, QStringLiteral("edt_IdType"), 1);
    edt_username = Edit(g, QStringLiteral("edt_username"), 5, QString(), 37, 6);
    edt_password = Edit(g, QStringLiteral("edt_password"), 5, QString(), 43, 6);
    edt_password->setEchoMode(QLineEdit::Password);
    chk_ShowPassword = Named(new QCheckBox(g), QStringLiteral("chk_ShowPassword"));
    connect(chk_ShowPassword, &QCheckBox::toggled, this, [this](bool Shown) {
        edt_password->setEchoMode(Shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    edt_ModName = Edit(g, QStringLiteral("edt_ModName"), 16, QString(), 21, 16);
    edt_UserMAC = Edit(g, QStringLiteral("edt_UserMAC"), 17);
    edt_StaticIP = Edit(g, QStringLiteral("edt_StaticIP"), 15);
    edt_GatewayIP = Edit(g, QStringLiteral("edt_GatewayIP"), 15);
    edt_SubnetMask = Edit(g, QStringLiteral("edt_SubnetMask"), 15);
    // Both item texts stay empty until SetLang fills them. Index 1 is selected at start, so the
    // static address fields begin enabled.
    cbb_AddrType = Choice(g, QStringLiteral("cbb_AddrType"), {QString(), QString()}, 1);
    // However the choice changes (by a screen reader too), the fields follow it.
    connect(cbb_AddrType, &QComboBox::currentIndexChanged, this, &Tfrm_Q58Main::cbb_AddrTypeChange);
    // Label and field pairs in reading order; the loop below puts two pairs on each grid row.
    const struct { QLabel **l; const char *name; QWidget *w; } base[] = {
        {&lbl_LocationURLPort, "lbl_LocationURLPort", edt_LocationURLPort},
        {&lbl_HTTPServerPort, "lbl_HTTPServerPort", edt_HTTPServerPort},
        {&lbl_Id, "lbl_Id", edt_Id},
        {&lbl_IdType, "lbl_IdType", edt_IdType},
        {&lbl_username, "lbl_username", edt_username},
        {&lbl_password, "lbl_password", edt_password},
        {&lbl_ModName, "lbl_ModName", edt_ModName},
        {&lbl_UserMAC, "lbl_UserMAC", edt_UserMAC},
        {&lbl_AddrType, "lbl_AddrType", cbb_AddrType},
        {&lbl_StaticIP, "lbl_StaticIP", edt_StaticIP},
        {&lbl_GatewayIP, "lbl_GatewayIP", edt_GatewayIP},
        {&lbl_SubnetMask, "lbl_SubnetMask", edt_SubnetMask}};
    int i = 0;
    // Entry i goes to row i/2, with its label in column (i%2)*2 and its field one column to the
    // right. For example, the password entry at i = 5 lands in row 2, columns 2 and 3. The twelve
    // entries fill rows 0 to 5.
    for (const auto &b : base) {
        *b.l = Label(g, QString::fromLatin1(b.name));
        bl->addWidget(*b.l, i / 2, (i % 2) * 2);
        if (b.w == edt_password) {
            // A layout, not a holder widget: the edit stays a direct child of the group.
            auto *pw = new QHBoxLayout;
            // ClearEdits searches only the group's direct children for line edits, so wrapping the
            // password edit in a holder widget would hide it from that search.
            pw->addWidget(edt_password, 1);
            pw->addWidget(chk_ShowPassword);
            bl->addLayout(pw, i / 2, (i % 2) * 2 + 1);
        } else {
            bl->addWidget(b.w, i / 2, (i % 2) * 2 + 1);
        }
        ++i;
    }
    btn_BaseSave = Named(new QPushButton(g), QStringLiteral("btn_BaseSave"));
    btn_BaseSave->setAutoDefault(false);
    SetTag(btn_BaseSave, 1);
    connect(btn_BaseSave, &QPushButton::clicked, this, &Tfrm_Q58Main::btn_SetClick);
    // Row 6 is the first row below the twelve pairs; column 3 is the right-hand field column.
    bl->addWidget(btn_BaseSave, 6, 3);
    right->addWidget(grp_BaseSave);

    pgc1 = Named(new QTabWidget(this), QStringLiteral("pgc1"));
    // Tab p becomes index p of pgc1. SetLang names tabs by that index, and KeepConfig hides index
    // 2.
    for (int p = 0; p < 3; ++p)
        BuildPortTab(p);
    right->addWidget(pgc1, 1);

    stat = Named(new QStatusBar(this), QStringLiteral("stat"));
    stat->setSizeGripEnabled(false);
    // Three panels that SetPanel and m_panels address as 0 to 2. Only the third stretches.
    // stat_Note sits at the right as a permanent widget and stays hidden until ShowNotes has text
    // for it.
    const int pw[] = {300, 200, 100};
    for (int k = 0; k < 3; ++k) {
        StatPanel[k] = Label(stat, QStringLiteral("stat_Panel%1").arg(k));
        StatPanel[k]->setTextFormat(Qt::PlainText);
        StatPanel[k]->setMinimumWidth(pw[k]);
        stat->addWidget(StatPanel[k], k == 2 ? 1 : 0);
    }
    stat_Note = Label(stat, QStringLiteral("stat_Note"));
    stat_Note->setTextFormat(Qt::PlainText);
    stat_Note->hide();
    stat->addPermanentWidget(stat_Note);
    root->addWidget(stat);

    tmr_Overtmr = new QTimer(this);
    tmr_Overtmr->setObjectName(QStringLiteral("tmr_Overtmr"));
    // HandleReply stops this timer once a reply passes judgement; a refused reply leaves it
    // running.
    connect(tmr_Overtmr, &QTimer::timeout, this, &Tfrm_Q58Main::tmr_OvertmrTimer);
}

// The minimum column widths are BuildForm's widths plus 14. Called when a row is added, when the
// note appears or disappears, and after a language switch.
void Tfrm_Q58Main::FitToTexts()
{
    // The list shows every column without scrolling; the window is as large as its texts and
    // values need, never smaller than its classic size.
    FitListWindow(this, lv1, {94, 134, 124, 68}, QSize(807, 587));
}

void Tfrm_Q58Main::BuildPortTab(int p)
{
    // A reference into Tabs, so filling t fills the member that later handlers read.
    TPortTab &t = Tabs[p];
    const QString n = QString::number(p);
    // Child object names end in the port index 0 to 2, while the page itself is named ts1 to ts3.
    auto name = [&n](const char *base) { return QString::fromLatin1(base) + n; };
    t.ts = Named(new QWidget, QStringLiteral("ts%1").arg(p + 1));
    QWidget *w = t.ts;
    QStringList rates;
    for (const char *r : BaudRates)
        rates << QString::fromLatin1(r);
    QStringList modes;
    for (const char *m : WorkModes)
        modes << QString::fromLatin1(m);
    t.cbb_BaudRate = Choice(w, name("cbb_BaudRate"), rates, p == 0 ? 11 : 6);
    t.cbb_P = Choice(w, name("cbb_P"), {"NONE", "ODD", "EVEN", "MARK", "SPACE"}, 0);
    // Index 3 is "8" data bits. Parity starts at NONE, stop bits at "1", and the work mode below
    // at index 1 (TCP Client).
    t.cbb_D = Choice(w, name("cbb_D"), {"5", "6", "7", "8"}, 3);
    t.cbb_S = Choice(w, name("cbb_S"), {"1", "2"}, 0);
    t.cbb_FlowControl = Choice(w, name("cbb_FlowControl"), {"None", "Hardware", "RS485"}, 0);
    t.edt_LocalPort = Edit(w, name("edt_LocalPort"), 5);
    t.edt_RemotePort = Edit(w, name("edt_RemotePort"), 5);
    t.cbb_WorkMode = Choice(w, name("cbb_WorkMode"), modes, 1);
    // The tag p+1 (1 to 3) lets cbb_WorkModeChange find this port. btn_Add carries the same p+1.
    // btn_SaveCOM gets p+2 so its tag does not collide with btn_BaseSave's 1.
    SetTag(t.cbb_WorkMode, p + 1);
    connect(t.cbb_WorkMode, &QComboBox::currentIndexChanged, this, &Tfrm_Q58Main::cbb_WorkModeChange);
    // The defaults "1", "10" and "200" show until a configuration read overwrites them; ClearEdits
    // empties them.
    t.edt_TCPSvrCount = Edit(w, name("edt_TCPSvrCount"), 1, QStringLiteral("1"));
    t.cbb_TCPStyle = Choice(w, name("cbb_TCPStyle"), {QString(), QString(), QString()}, 0);
    t.cbb_ModbusTCP = Choice(w, name("cbb_ModbusTCP"), {"None", "ModbusTCP"}, 0);
    // Typing is bounded to 30 characters and to the 30 bytes that start 16 past this port's record
    // offset in the image.
    t.edt_RemoteIP = Edit(w, name("edt_RemoteIP"), 30, QString(), Q58PortOffset(p) + 16, 30);
    t.edt_UARTTime = Edit(w, name("edt_UARTTime"), 3, QStringLiteral("10"));
    t.edt_UARTLength = Edit(w, name("edt_UARTLength"), 4, QStringLiteral("200"));
    t.chk_RFC2217 = Named(new QCheckBox(w), name("chk_RFC2217"));
    t.btn_SaveCOM = Named(new QPushButton(w), name("btn_SaveCOM"));
    t.btn_SaveCOM->setAutoDefault(false);
    SetTag(t.btn_SaveCOM, p + 2);
    connect(t.btn_SaveCOM, &QPushButton::clicked, this, &Tfrm_Q58Main::btn_SetClick);
    t.btn_Add = Named(new QPushButton(w), name("btn_Add"));
    t.btn_Add->setAutoDefault(false);
    SetTag(t.btn_Add, p + 1);
    connect(t.btn_Add, &QPushButton::clicked, this, &Tfrm_Q58Main::btn_AddVSCOMClick);
    // labels and labelNames are parallel arrays walked by a fixed count of 15. An entry added to
    // one must be added to the other, and the count raised.
    QLabel **labels[] = {&t.lbl_BaudRate, &t.lbl_PDS, &t.lbl_FlowControl, &t.lbl_LocalPort,
                         &t.lbl_RemotePort, &t.lbl_WorkMode, &t.lbl_TCPSvrCount,
                         &t.lbl_TCPSvrCount_Info, &t.lbl_TCPStyle, &t.lbl_ModbusTCP,
                         &t.lbl_RemoteIP, &t.lbl_UARTTime, &t.lbl_UARTLength,
                         &t.lbl_UARTTime_Info, &t.lbl_UARTLength_Info};
    const char *labelNames[] = {"lbl_BaudRate", "lbl_PDS", "lbl_FlowControl", "lbl_LocalPort",
                                "lbl_RemotePort", "lbl_WorkMode", "lbl_TCPSvrCount",
                                "lbl_TCPSvrCount_Info", "lbl_TCPStyle", "lbl_ModbusTCP",
                                "lbl_RemoteIP", "lbl_UARTTime", "lbl_UARTLength",
                                "lbl_UARTTime_Info", "lbl_UARTLength_Info"};
    for (int k = 0; k < 15; ++k)
        *labels[k] = Label(w, name(labelNames[k]));

    // Seven grid rows. Each of the first six holds a left pair in columns 0 and 1 and a right pair
    // in columns 2 and 3. r advances on the right-hand widget of each row.
    auto *gl = new QGridLayout(w);
    auto *pds = new QHBoxLayout;
    pds->addWidget(t.cbb_P);
    pds->addWidget(t.cbb_D);
    pds->addWidget(t.cbb_S);
    int r = 0;
    gl->addWidget(t.lbl_BaudRate, r, 0);
    gl->addWidget(t.cbb_BaudRate, r, 1);
    gl->addWidget(t.lbl_WorkMode, r, 2);
    gl->addWidget(t.cbb_WorkMode, r++, 3);
    gl->addWidget(t.lbl_PDS, r, 0);
    gl->addLayout(pds, r, 1);
    gl->addWidget(t.lbl_ModbusTCP, r, 2);
    gl->addWidget(t.cbb_ModbusTCP, r++, 3);
    gl->addWidget(t.lbl_FlowControl, r, 0);
    gl->addWidget(t.cbb_FlowControl, r, 1);
    gl->addWidget(t.lbl_RemoteIP, r, 2);
    gl->addWidget(t.edt_RemoteIP, r++, 3);
    gl->addWidget(t.lbl_LocalPort, r, 0);
    gl->addWidget(t.edt_LocalPort, r, 1);
    gl->addWidget(t.lbl_TCPSvrCount, r, 2);
    auto *count = new QHBoxLayout;
    count->addWidget(t.edt_TCPSvrCount);
    count->addWidget(t.lbl_TCPSvrCount_Info);
    gl->addLayout(count, r++, 3);
    gl->addWidget(t.lbl_RemotePort, r, 0);
    gl->addWidget(t.edt_RemotePort, r, 1);
    gl->addWidget(t.lbl_TCPStyle, r, 2);
    gl->addWidget(t.cbb_TCPStyle, r++, 3);
    gl->addWidget(t.lbl_UARTTime, r, 0);
    auto *time = new QHBoxLayout;
    time->addWidget(t.edt_UARTTime);
    time->addWidget(t.lbl_UARTTime_Info);
    gl->addLayout(time, r, 1);
    gl->addWidget(t.lbl_UARTLength, r, 2);
    auto *len = new QHBoxLayout;
    len->addWidget(t.edt_UARTLength);
    len->addWidget(t.lbl_UARTLength_Info);
    gl->addLayout(len, r++, 3);
    // The last row has the checkbox spanning columns 0 and 1, with the two buttons beside it.
    gl->addWidget(t.chk_RFC2217, r, 0, 1, 2);
    gl->addWidget(t.btn_SaveCOM, r, 2);
    gl->addWidget(t.btn_Add, r, 3);
    // Added with an empty caption; SetLang gives each tab its text by index.
    pgc1->addTab(t.ts, QString());
}

// --- status panels ----------------------------------------------------------------------------

void Tfrm_Q58Main::SetPanel(int Panel, const QString &Shown)
{
    // The keys whose translated text SetPanel can recognise at the start or end of a shown panel
    // text.
    static const char *const Keys[] = {
        "lang_Q58Hint_Searching", "lang_Q58Hint_DevNum", "lang_Q58Hint_UDPPortChange",
        "lang_Q58Hint_UDPPortInUse", "lang_Q58Hint_Sending", "lang_Q58Hint_NoTarget",
        "lang_Q58Hint_OverTime", "lang_Q58Hint_ACK", "lang_Q58Hint_OtherErr", "lang_Q58Hint_PswdErr",
        "lang_Q58Hint_CheckErr", "lang_Q58Hint_BeenRead", "lang_Q58Hint_ReceiveOther"};
    StatPanel[Panel]->setText(Shown);
    // Kept as key and rest, so that a language switch shows the same state in the new language.
    TPanelState found;
    // The longest matching key text wins. A key text no longer than the current best is skipped,
    // so a shorter text cannot override a longer one it overlaps, and on equal lengths the earlier
    // key stays. Example: if a key's text is "Sending" and Shown is "Sending 3", the state becomes
    // that key with Rest " 3" and KeyFirst true. If nothing matches, found stays
    // default-constructed.
    int best = 0;
    for (const char *key : Keys) {
        const QString t = Text(key);
        if (t.size() <= best || t.isEmpty())
            continue;
        if (Shown.startsWith(t))
            found = {key, Shown.mid(t.size()), true};
        else if (Shown.endsWith(t))
            found = {key, Shown.left(Shown.size() - t.size()), false};
        else
            continue;
        best = int(t.size());
    }
    // Stored even when nothing matched, replacing any older state for that panel.
    m_panels[Panel] = found;
}

// --- fields each choice enables ---------------------------------------------------------------

void Tfrm_Q58Main::cbb_AddrTypeChange()
{
    SetAddrTypeFields();
}

void Tfrm_Q58Main::SetAddrTypeFields()
{
    // Index 0 disables the static IP, gateway and mask fields; SetLang makes that item DHCP. Any
    // other index, including -1 for no selection, enables them.
    const bool on = cbb_AddrType->currentIndex() != 0;
    for (QLineEdit *e : {edt_StaticIP, edt_GatewayIP, edt_SubnetMask})
        e->setEnabled(on);
    for (QLabel *l : {lbl_StaticIP, lbl_GatewayIP, lbl_SubnetMask})
        SetLabelEnabled(l, on);
}

// The label is greyed through its palette instead of being disabled. When enabled, it takes the
// window's current text colour.
void Tfrm_Q58Main::SetLabelEnabled(QLabel *Label, bool Enabled)
{
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText,
               Enabled ? palette().color(QPalette::WindowText) : QColor(0xC0, 0xC0, 0xC0));
    Label->setPalette(p);
}

void Tfrm_Q58Main::cbb_WorkModeChange()
{
    // The tag is read from the combo that emitted the signal. A sender with no tag in 1 to 3 does
    // nothing.
    const int tag = TagOf(sender());
    if (tag >= 1 && tag <= 3)
        SetWorkModeFields(tag - 1);
}

void Tfrm_Q58Main::SetWorkModeFields(int Port)
{
    const TPortTab &t = Tabs[Port];
    const int mode = t.cbb_WorkMode->currentIndex();
    // Going by WorkModes order: ModbusTCP stays enabled only for TCP Client (1) and TCP Server
    // (3). Remote IP is off for UDP Server (2), TCP Server (3) and Web to Serial (5). Server count
    // and TCP style are on only for TCP Server. An index outside 0 to 6, such as -1, leaves
    // ModbusTCP and remote IP enabled and the other two disabled.
    bool modbus = true, remote = true;
    const bool count = mode == 3;
    switch (mode) {
    case 0: modbus = false; break;
    case 2: modbus = false; remote = false; break;
    case 3: remote = false; break;
    case 4: modbus = false; break;
    case 5: modbus = false; remote = false; break;
    case 6: modbus = false; break;
    default: break;
    }
    // Each field and its label are switched together, so a greyed label always matches a disabled
    // field.
    const auto pair = [this](QLabel *l, QWidget *w, bool on) {
        w->setEnabled(on);
        SetLabelEnabled(l, on);
    };
    pair(t.lbl_ModbusTCP, t.cbb_ModbusTCP, modbus);
    pair(t.lbl_RemoteIP, t.edt_RemoteIP, remote);
    pair(t.lbl_TCPSvrCount, t.edt_TCPSvrCount, count);
    pair(t.lbl_TCPStyle, t.cbb_TCPStyle, count);
}

// --- texts ------------------------------------------------------------------------------------

void Tfrm_Q58Main::SetLang_frm_Q58Main()
{
    setWindowTitle(Text("lang_Q58Main_Title"));
    // The menu title is fitted to 160 and each menu item to 420.
    mniN1->setTitle(FitCaption(Text("lang_Q58Menu_Device"), 160));
    mniN3->setText(FitCaption(Text("lang_Q58Menu_SetUDPPort"), 420));
    mniN4->setText(FitCaption(Text("lang_Q58Menu_UsrPaswd"), 420));
    mniN7->setText(FitCaption(Text("lang_Q58Menu_Upgrade"), 420));
    mniN6->setText(FitCaption(Text("lang_Q58Menu_Exit"), 420));
    grp_SearchList->setTitle(Text("lang_Q58grp_SearchList"));
    edt_IdType->setToolTip(ExtraText("lang_Q58Hint_IdType"));
    grp_BaseSave->setTitle(Text("lang_Q58grp_BaseSave"));
    chk_ShowPassword->setText(ExtraText("lang_Q58Chkbox_ShowPassword"));
    lv1->setHeaderLabels({Text("lang_Q58Lv_DevIP"), Text("lang_Q58Lv_DevName"),
                          Text("lang_Q58Lv_MAC"), Text("lang_Q58Lv_Version")});
    const struct { QPushButton *b; const char *key; } buttons[] = {
        {btn_Search, "lang_Q58Btn_SearchDev"}, {btn_Open, "lang_Q58Btn_OpenDev"},
        {btn_Read, "lang_Q58Btn_ReadConfig"}, {btn_ReadTemp, "lang_Q58Btn_ReadTempConfig"},
        {btn_Reset, "lang_Q58Btn_Reset"}, {btn_SaveConfig, "lang_Q58Btn_SaveConfig"},
        {btn_Default, "lang_Q58Btn_Default"}, {btn_BaseSave, "lang_Q58Btn_BaseSave"},
        {Tabs[0].btn_SaveCOM, "lang_Q58Btn_SaveCOM0"}, {Tabs[1].btn_SaveCOM, "lang_Q58Btn_SaveCOM1"},
        {Tabs[2].btn_SaveCOM, "lang_Q58Btn_SaveCOM2"}};
    for (const auto &b : buttons)
        b.b->setText(Text(b.key));
    const struct { QLabel *l; const char *key; } labels[] = {
        {lbl_LocationURLPort, "lang_Q58Lbl_UPNPPort"}, {lbl_HTTPServerPort, "lang_Q58Lbl_HTTPPort"},
        {lbl_Id, "lang_Q58Lbl_DevID"}, {lbl_IdType, "lang_Q58Lbl_DevIDType"},
        {lbl_username, "lang_Q58Lbl_UserName"}, {lbl_password, "lang_Q58Lbl_Password"},
        {lbl_ModName, "lang_Q58Lbl_DevName"}, {lbl_UserMAC, "lang_Q58Lbl_MAC"},
        {lbl_AddrType, "lang_Q58Lbl_IPType"}, {lbl_StaticIP, "lang_Q58Lbl_StaticIP"},
        {lbl_GatewayIP, "lang_Q58Lbl_Gateway"}, {lbl_SubnetMask, "lang_Q58Lbl_SubnetMask"}};
    for (const auto &l : labels)
        l.l->setText(Text(l.key));
    // Rewrites item texts in place, then restores the selection, so a language switch never
    // changes a chosen value. Only as many items as both the text list and the combo have are
    // touched.
    const auto replaceItems = [](QComboBox *c, const QStringList &items) {
        const int sel = c->currentIndex();
        for (int i = 0; i < items.size() && i < c->count(); ++i)
            c->setItemText(i, items.at(i));
        c->setCurrentIndex(sel);
    };
    replaceItems(cbb_AddrType, {Text("lang_Q58Cbb_DHCP"), Text("lang_Q58Cbb_StaticIP")});
    const char *tabKeys[] = {"lang_Q58Ts_Port0", "lang_Q58Ts_Port1", "lang_Q58Ts_Port2"};
    for (int p = 0; p < 3; ++p) {
        TPortTab &t = Tabs[p];
        t.btn_Add->setText(Text("lang_Q58Btn_AddVSCOM"));
        const struct { QLabel *l; const char *key; } pl[] = {
            {t.lbl_BaudRate, "lang_Q58Lbl_Baudrate"}, {t.lbl_PDS, "lang_Q58Lbl_PDS"},
            {t.lbl_FlowControl, "lang_Q58Lbl_FlowControl"}, {t.lbl_LocalPort, "lang_Q58Lbl_LocalPort"},
            {t.lbl_RemotePort, "lang_Q58Lbl_RemotePort"}, {t.lbl_WorkMode, "lang_Q58Lbl_WorkMode"},
            {t.lbl_TCPSvrCount, "lang_Q58Lbl_TCPSvrCount"},
            {t.lbl_TCPSvrCount_Info, "lang_Q58Lbl_TCPSvrCountInfo"},
            {t.lbl_TCPStyle, "lang_Q58Lbl_TCPStyle"}, {t.lbl_ModbusTCP, "lang_Lbl_ModbusTCP"},
            {t.lbl_RemoteIP, "lang_Q58Lbl_RemoteIP"}, {t.lbl_UARTTime, "lang_Q58Lbl_PackTime"},
            {t.lbl_UARTLength, "lang_Q58Lbl_PackLen"},
            {t.lbl_UARTTime_Info, "lang_Q58Lbl_InfoPackTime"},
            {t.lbl_UARTLength_Info, "lang_Q58Lbl_InfoPackLen"}};
        for (const auto &l : pl)
            l.l->setText(Text(l.key));
        replaceItems(t.cbb_TCPStyle, {Text("lang_Q58Cbb_Transparent"), Text("lang_Q58Cbb_NoIDDiscard"),
                                      Text("lang_Q58Cbb_NoIDBroadcast")});
        t.chk_RFC2217->setText(Text("lang_Q58Chkbox_RFC22170"));
        pgc1->setTabText(p, Text(tabKeys[p]));
    }
    // The tab bar names its scroll buttons once, in the language Qt had when it was made.
    const struct { const char *name, *text; } scrolls[] = {{"ScrollLeftButton", "Scroll Left"},
                                                           {"ScrollRightButton", "Scroll Right"}};
    // A tab bar that has no such button yet is skipped.
    for (const auto &b : scrolls)
        if (auto *button = pgc1->tabBar()->findChild<QToolButton *>(QLatin1String(b.name)))
            button->setAccessibleName(QTabBar::tr(b.text));
    for (int k = 0; k < 3; ++k) {
        // Copied first, because SetPanel overwrites m_panels[k]. The text is rebuilt from key and
        // rest in the new language, with the key before or after the rest as it was shown.
        const TPanelState p = m_panels[k];
        if (p.Key)
            SetPanel(k, p.KeyFirst ? Text(p.Key) + p.Rest : p.Rest + Text(p.Key));
    }
    // The note and the window size come last, once every text has its new length.
    ShowNotes();
    FitToTexts();
}

void SetLang_frm_Q58Main()
{
    // Does nothing while no window exists.
    if (frm_Q58Main)
        frm_Q58Main->SetLang_frm_Q58Main();
}
