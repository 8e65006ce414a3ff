/*
 * The program's main window: a list with one row per virtual port, a tool bar, a menu bar, a popup
 * for the list and a notification-area icon with its own menu. Buttons and menu items carry an
 * integer "Tag" property; their click handlers read it from the sender and route it to
 * DeviceCommand, ToolsCommand, ScanCommand, OptionsApply, HelpCommand or TrayCommand. Each bridge
 * in VSCOM2NetArr is wired to the window's slots by BindBridge, and those slots write into the row
 * whose index the signal carries. Byte counters are drawn in batches through TRowCounters, and a
 * five-second timer retries the network side of each row. Closing runs FormClose once, which waits
 * for add threads, deletes every bridge through a delete thread and then frees settings, languages
 * and the lock.
 */
#include "Unit_Main.h"
#include "ui_Unit_Main.h"
#include "ui_Unit_Add.h"

#include "Unit_About.h"
#include "Unit_Add.h"
#include "Unit_FitText.h"
#include "Unit_Monitor.h"
#include "Unit_MsgBox.h"
#include "Unit_Pro.h"
#include "Unit_ProSys.h"
#include "Unit_ProText.h"
#include "Unit_RowCounters.h"
#include "Unit_Thread.h"
#include "Unit_Version.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"

#include "Unit_AirbayScann.h"
#include "Unit_Auto.h"
#include "Unit_Q58.h"
#include "Unit_Scan_Set.h"
#include "Unit_Scann.h"
#include "frmLog.h"
#include "frmUpgrade.h"

#include "LumportPaths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QtMath>
#include <QSessionManager>
#include <QShortcut>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

// Set by the constructor and cleared by the destructor only while it still points to that window;
// the free functions at the end of the file reach the window through it.
Tfrm_Main *frm_Main = nullptr;

namespace {

// Looks up a language key given as a Latin-1 literal, so every caption below follows the language
// chosen at run time.
QString Text(const char *Key)
{
    return GetLangText(QString::fromLatin1(Key));
}

// Only the remark (column 0) is edited in place; the other columns belong to the program.
class TRemarkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // AppendRow makes every item editable, so this is the only thing that keeps the other columns
    // from opening an editor: returning nullptr means no editor for them.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (index.column() != colRemarks)
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

// A 64x64 pixmap: a blue rounded square with a white L-shaped stroke, used both as the window icon
// and as the notification-area icon.
QIcon ProgramIcon()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1e, 0x6f, 0xc8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(20, 14), QPointF(20, 48));
    p.drawLine(QPointF(20, 48), QPointF(44, 48));
    p.end();
    return QIcon(pm);
}

// Captions come from lang.txt, which the user may edit: a caption too long for any screen is cut
// with an ellipsis (the time-out item from the middle, so that its value stays in sight).
constexpr int kToolCaptionWidth = 120;

// Carriage returns and line feeds become spaces first, so that a caption written over several
// lines in lang.txt is measured as one line. The width is measured in the QMenu font; a caption
// that fits comes back flattened but otherwise whole, a longer one elided in the given mode.
QString FitCaption(const QString &Caption, int Width, Qt::TextElideMode Mode)
{
    QString flat = Caption;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics fm(QApplication::font("QMenu"));
    if (fm.horizontalAdvance(flat) <= Width)
        return flat;
    return fm.elidedText(flat, Mode, Width);
}

// Menu items get 420 pixels, while menu bar titles and submenu titles (FitMenuBar) get 160.
QString FitMenu(const QString &Caption, Qt::TextElideMode Mode = Qt::ElideRight)
{
    return FitCaption(Caption, 420, Mode);
}

QString FitMenuBar(const QString &Caption)
{
    return FitCaption(Caption, 160, Qt::ElideRight);
}

// Which of the drawings ToolIcon makes; each tool bar button is given one in the constructor.
enum class TToolPicture { Add, Delete, Reconnect, ResetCount, Monitor, Search, Auto, Quit };

// A serial connector (the shell of a 9-pin plug with its pins), the motif of the port commands.
void DrawConnector(QPainter &p, const QRectF &r)
{
    // The shell is a trapezoid that narrows by 12% of the width on each side at the bottom. The
    // upper row holds five pins at 20%, 35% … 80% of the width, the lower row four at 27.5% …
    // 72.5%, so the lower pins sit between the upper ones. Each pin is 16% of the height across.
    const qreal w = r.width(), h = r.height();
    QPainterPath shell;
    shell.moveTo(r.left(), r.top());
    shell.lineTo(r.right(), r.top());
    shell.lineTo(r.right() - w * 0.12, r.bottom());
    shell.lineTo(r.left() + w * 0.12, r.bottom());
    shell.closeSubpath();
    p.setPen(QPen(QColor(0x2b, 0x3a, 0x4a), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0x8f, 0xa4, 0xb8));
    p.drawPath(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x3a, 0x4a));
    const qreal d = h * 0.16;
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(r.left() + w * (0.2 + 0.15 * i), r.top() + h * 0.32), d / 2, d / 2);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(r.left() + w * (0.275 + 0.15 * i), r.top() + h * 0.7), d / 2, d / 2);
}

// A round badge in the lower right corner carrying a plus or a cross.
void DrawBadge(QPainter &p, const QColor &Color, bool Cross)
{
    // The centre (36,36) with radius 10 lies in the 48x48 logical space of ToolIcon, so the badge
    // overlaps the lower right corner of the connector drawn at (4,8,34,20). The white ring keeps
    // it apart from the connector.
    const QPointF c(36, 36);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Color);
    p.drawEllipse(c, 10, 10);
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
    if (Cross) {
        p.drawLine(c + QPointF(-4.5, -4.5), c + QPointF(4.5, 4.5));
        p.drawLine(c + QPointF(-4.5, 4.5), c + QPointF(4.5, -4.5));
    } else {
        p.drawLine(c + QPointF(-5.5, 0), c + QPointF(5.5, 0));
        p.drawLine(c + QPointF(0, -5.5), c + QPointF(0, 5.5));
    }
}

// A circular arrow around Centre, from angle Start sweeping Span degrees, head at the end.
void DrawCircularArrow(QPainter &p, const QPointF &Centre, qreal Radius, qreal Start, qreal Span,
                       const QColor &Color)
{
    // Qt's arc angles are degrees counter-clockwise from three o'clock, which is why the tip's y
    // takes minus the sine. Example: Start 100 and Span 150 end at 250°, low on the left; the tip
    // is at (Centre.x + R·cos250°, Centre.y − R·sin250°).
    const QRectF box(Centre.x() - Radius, Centre.y() - Radius, 2 * Radius, 2 * Radius);
    p.setPen(QPen(Color, 4.5, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.arcMoveTo(box, Start);
    arc.arcTo(box, Start, Span);
    p.drawPath(arc);
    const qreal end = qDegreesToRadians(Start + Span);
    const QPointF tip(Centre.x() + Radius * qCos(end), Centre.y() - Radius * qSin(end));
    // Tangent in the direction of travel (screen y grows downwards).
    const qreal sgn = Span >= 0 ? 1 : -1;
    // The derivative of (cos a, −sin a) is (−sin a, −cos a); multiplying by the sign of Span turns
    // it for a clockwise (negative) sweep. The head is a triangle whose point lies 7 ahead of the
    // tip, with its base 6.5 to either side along the normal.
    const QPointF dir(-qSin(end) * sgn, -qCos(end) * sgn);
    const QPointF normal(-dir.y(), dir.x());
    QPolygonF head;
    head << tip + dir * 7 << tip + normal * 6.5 << tip - normal * 6.5;
    p.setPen(Qt::NoPen);
    p.setBrush(Color);
    p.drawPolygon(head);
}

// The tool bar's pictures, drawn here so that they are the program's own and sharp at any
// device pixel ratio.
QIcon ToolIcon(TToolPicture Picture)
{
    // The pixmap is 96x96 pixels with a device pixel ratio of 2, so every coordinate below is in a
    // 48x48 logical space and the icon stays sharp on screens with a ratio up to 2.
    const qreal dpr = 2;
    QPixmap pm(QSize(48, 48) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x1e, 0x6f, 0xc8), green(0x2e, 0x9d, 0x4f), red(0xd0, 0x3b, 0x32), dark(0x2b, 0x3a, 0x4a);
    switch (Picture) {
    case TToolPicture::Add:
        DrawConnector(p, QRectF(4, 8, 34, 20));
        DrawBadge(p, green, false);
        break;
    case TToolPicture::Delete:
        DrawConnector(p, QRectF(4, 8, 34, 20));
        DrawBadge(p, red, true);
        break;
    // Two 150° arcs that start half a turn apart (100° and 280°), each ending in a head, so the
    // two arrows chase each other around the centre.
    case TToolPicture::Reconnect:
        DrawCircularArrow(p, QPointF(24, 24), 15, 100, 150, blue);
        DrawCircularArrow(p, QPointF(24, 24), 15, 280, 150, green);
        break;
    case TToolPicture::ResetCount: {
        p.setPen(QPen(dark, 2));
        p.setBrush(QColor(0x24, 0x2c, 0x36));
        p.drawRoundedRect(QRectF(5, 9, 38, 22), 4, 4);
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x7d, 0xe3, 0x8f));
        p.drawText(QRectF(5, 9, 38, 22), Qt::AlignCenter, QStringLiteral("000"));
        // A negative span draws this arrow clockwise; DrawCircularArrow flips the head's direction
        // for it through the sign of Span.
        DrawCircularArrow(p, QPointF(24, 39), 6, 200, -250, blue);
        break;
    }
    case TToolPicture::Monitor: {
        p.setPen(QPen(dark, 2));
        p.setBrush(QColor(0xee, 0xf3, 0xf8));
        p.drawRoundedRect(QRectF(4, 6, 40, 28), 3, 3);
        p.setBrush(dark);
        p.drawRect(QRectF(20, 34, 8, 5));
        p.drawRoundedRect(QRectF(13, 39, 22, 3), 1.5, 1.5);
        QPainterPath wave;
        wave.moveTo(8, 24);
        // The points make a square pulse trace across the screen: it goes up to y 12 or 14 and
        // back down to the base line at y 24.
        const qreal xs[] = {12, 16, 20, 24, 28, 32, 36, 40};
        const qreal ys[] = {24, 12, 12, 24, 24, 14, 14, 24};
        for (int i = 0; i < 8; ++i)
            wave.lineTo(xs[i], ys[i]);
        p.setPen(QPen(green, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        break;
    }
    case TToolPicture::Search:
        p.setPen(QPen(dark, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(30, 30), QPointF(42, 42));
        p.setPen(QPen(blue, 4));
        p.setBrush(QColor(0xd6, 0xe8, 0xfa));
        p.drawEllipse(QPointF(20, 20), 13, 13);
        p.setPen(QPen(blue, 2.5, Qt::SolidLine, Qt::RoundCap));
        // drawArc takes angles in sixteenths of a degree: each arc runs from 20° through 50°. The
        // three arcs grow 6 pixels in diameter, each step keeping the same centre (20,20), giving
        // a highlight inside the lens.
        for (int i = 0; i < 3; ++i)
            p.drawArc(QRectF(14 - 3 * i, 14 - 3 * i, 12 + 6 * i, 12 + 6 * i), 20 * 16, 50 * 16);
        break;
    case TToolPicture::Auto: {
        // A wand with sparks: ports made by themselves.
        p.setPen(QPen(dark, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 40), QPointF(30, 20));
        p.setPen(QPen(QColor(0xf2, 0xb1, 0x1b), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(30, 20), QPointF(34, 16));
        // Eight points at 45° steps alternate between radius r and 0.38·r, so the polygon is a
        // four-pointed star.
        auto star = [&p](QPointF c, qreal r, const QColor &col) {
            QPolygonF s;
            for (int i = 0; i < 8; ++i) {
                const qreal a = M_PI / 4 * i, rr = i % 2 ? r * 0.38 : r;
                s << c + QPointF(rr * qCos(a), rr * qSin(a));
            }
            p.setPen(Qt::NoPen);
            p.setBrush(col);
            p.drawPolygon(s);
        };
        star(QPointF(36, 12), 8, QColor(0xf2, 0xb1, 0x1b));
        star(QPointF(20, 8), 5, blue);
        star(QPointF(42, 28), 5, green);
        break;
    }
    case TToolPicture::Quit: {
        p.setPen(QPen(red, 5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // An arc starting at 120° and sweeping 300° ends at 60°, leaving a 60° gap centred on the
        // top. The vertical line stands in that gap, giving the power symbol.
        p.drawArc(QRectF(9, 10, 30, 30), 120 * 16, 300 * 16);
        p.drawLine(QPointF(24, 6), QPointF(24, 24));
        break;
    }
    }
    p.end();
    return QIcon(pm);
}

// One width per column in the order of the col… constants: fourteen values. The last one, 0, is
// for the cloud password column, which the constructor hides as well.
constexpr int kColumnWidths[colCount] = {90, 75, 90, 75, 85, 100, 85, 75, 100, 95, 100, 55, 140, 0};

// A COM number outside 0 to 255 (for example −1 when no row is selected) yields nullptr rather
// than reading outside the 256 slots.
TVSCOM2NetUnit *BridgeOf(int COMNo)
{
    return COMNo >= 0 && COMNo < 256 ? VSCOM2NetArr[COMNo] : nullptr;
}

// The Save… functions return false when program.ini could not be written; the text of that failure
// comes from IniLastError.
void ShowWriteError(QWidget *Parent, bool Ok)
{
    if (!Ok)
        ShowMsgBox(Parent, IniLastError(), QString(), QMessageBox::Critical, QMessageBox::Ok);
}

} // namespace

Tfrm_Main::Tfrm_Main(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Tfrm_Main)
{
    // Set before anything else, so that code run later in this constructor, FormCreate included,
    // finds the window through the global.
    frm_Main = this;
    ui->setupUi(this);
    setObjectName(QStringLiteral("frm_Main"));
    setWindowIcon(ProgramIcon());

    lv1 = ui->lv1;
    lv1->setColumnCount(colCount);
    for (int c = 0; c < colCount; ++c)
        lv1->setColumnWidth(c, kColumnWidths[c]);
    lv1->hideColumn(colCloudPw);
    // Most headers start out as language keys or empty; SetLang_frm_Main replaces the first twelve
    // with translated texts, while the two cloud columns stay literal.
    lv1->setHeaderLabels({QStringLiteral("lang_Lv_Remarks"), QStringLiteral("lang_Lv_COMName"), QString(), QString(),
                          QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                          QStringLiteral("CloudID"), QStringLiteral("CloudPw")});
    lv1->setItemDelegate(new TRemarkDelegate(lv1));
    // Without stretching, the last column keeps the width set above rather than filling the view.
    lv1->header()->setStretchLastSection(false);
    connect(lv1, &QTreeWidget::itemDoubleClicked, this, [this] { lv1DblClick(); });

    // Tool bar: pictures above captions.
    const struct {
        QToolButton *button;
        TToolPicture picture;
        bool tools;
    } buttons[] = {
        {ui->btn_Add, TToolPicture::Add, false},
        {ui->btn_Del, TToolPicture::Delete, false},
        {ui->btn_Connect, TToolPicture::Reconnect, false},
        {ui->btn_ReCount, TToolPicture::ResetCount, false},
        {ui->btn_Monitor, TToolPicture::Monitor, true},
        {ui->btn_Scan, TToolPicture::Search, true},
        {ui->btn_Auto, TToolPicture::Auto, true},
        {ui->btn_Exit, TToolPicture::Quit, false},
    };
    // Each button is either a tools command or a device command. Either handler reads the sender's
    // Tag to choose what to do, so a button without a Tag resolves to 0, which both switches
    // ignore.
    for (const auto &b : buttons) {
        b.button->setIcon(ToolIcon(b.picture));
        b.button->setIconSize(QSize(48, 48));
        b.button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        if (b.tools)
            connect(b.button, &QToolButton::clicked, this, &Tfrm_Main::ToolsClick);
        else
            connect(b.button, &QToolButton::clicked, this, &Tfrm_Main::DeviceClick);
    }

    // On a screen narrower than the tool bar the buttons at its end are cut off rather than the
    // window growing past the screen.
    ui->lay_ToolBar->setSizeConstraint(QLayout::SetNoConstraint);
    // With the constraint lifted and the tool bar's width policy set to Ignored, the stretch keeps
    // the buttons packed to the left, and the ones that do not fit are cut at the right.
    ui->lay_ToolBar->addStretch();
    ui->ToolBar1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Menus of the menu bar.
    for (QAction *a : {ui->mni_AddCOM, ui->mni_DelCOM, ui->mni_DelAllCOM, ui->mni_ReConnect, ui->mni_ReConnectAll,
                       ui->mni_ResetCount, ui->mni_ResetAllCount, ui->mni_Quit})
        connect(a, &QAction::triggered, this, &Tfrm_Main::DeviceClick);
    for (QAction *a : {ui->mni_Monitor, ui->mni_Auto})
        connect(a, &QAction::triggered, this, &Tfrm_Main::ToolsClick);
    // The search submenu's own action is given Tag 2, the code ToolsCommand uses to pop up the
    // search menu; Ctrl+F calls ToolsCommand(2) directly instead of going through a sender.
    ui->mni_Scan->menuAction()->setProperty("Tag", 2);
    auto *scanKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    connect(scanKey, &QShortcut::activated, this, [this] { ToolsCommand(2); });
    // The three search items share one handler, which picks the dialog through each item's Tag.
    for (QAction *a : {ui->mniCorvelWirebayX1, ui->mni_ScanQ58, ui->mni_ScanWIFI})
        connect(a, &QAction::triggered, this, &Tfrm_Main::mniCorvelWirebayX1Click);
    for (QAction *a : {ui->N38, ui->CPClient1, ui->CPServer1, ui->N7, ui->RFC22171, ui->N_hide,
                       ui->N_Options_ComPacketTimeOut, ui->N_StrictBaudrate})
        connect(a, &QAction::triggered, this, &Tfrm_Main::Options1Click);
    // The packet time-out item opens an input box in OptionsApply (case 7); it is never shown as
    // on or off.
    ui->N_Options_ComPacketTimeOut->setCheckable(false);
    // The options' defaults, in case program.ini cannot be read at all.
    for (QAction *a : {ui->N38, ui->CPClient1, ui->CPServer1, ui->RFC22171})
        a->setChecked(true);
    connect(ui->English2, &QAction::triggered, this, &Tfrm_Main::LangClick);
    for (QAction *a : {ui->mni_About, ui->mni_WebSite, ui->mni_UsersGuide, ui->mni_Version})
        connect(a, &QAction::triggered, this, &Tfrm_Main::N17Click);

    // The name serves as object name and as first caption until SetLang_frm_Main puts in the
    // language's text; the Tag is what the handler switches on.
    auto addItem = [this](QMenu *menu, const char *name, int tag, void (Tfrm_Main::*slot)()) {
        QAction *a = menu->addAction(QString::fromLatin1(name));
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("Tag", tag);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };

    // The list's popup: the same entries as the Device menu.
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    // The tags match the cases of DeviceCommand (1–3, 5–8, 9). SetLang_frm_Main relabels this menu
    // by position, with separators at 3, 6 and 9, so entries must not be reordered without
    // changing its key table.
    addItem(pm1, "pm1_AddCOM", 1, &Tfrm_Main::DeviceClick);
    addItem(pm1, "pm1_DelCOM", 2, &Tfrm_Main::DeviceClick);
    addItem(pm1, "pm1_DelAllCOM", 3, &Tfrm_Main::DeviceClick);
    pm1->addSeparator();
    addItem(pm1, "pm1_ReConnect", 5, &Tfrm_Main::DeviceClick);
    addItem(pm1, "pm1_ReConnectAll", 6, &Tfrm_Main::DeviceClick);
    pm1->addSeparator();
    addItem(pm1, "pm1_ResetCount", 7, &Tfrm_Main::DeviceClick);
    addItem(pm1, "pm1_ResetAllCount", 8, &Tfrm_Main::DeviceClick);
    pm1->addSeparator();
    addItem(pm1, "pm1_Quit", 9, &Tfrm_Main::DeviceClick);
    // The position arrives in viewport coordinates and is mapped to global ones for popup.
    connect(lv1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pm1->popup(lv1->viewport()->mapToGlobal(pos)); });

    // The search drop-down of the tool bar.
    pm_Scan = new QMenu(this);
    pm_Scan->setObjectName(QStringLiteral("pm_Scan"));
    // Tags 1 to 3 select the dialog in ScanCommand: the Wirebay search, the Q58 window and the
    // Airbay search.
    addItem(pm_Scan, "pmScan_M17", 1, &Tfrm_Main::mniCorvelWirebayX1Click);
    addItem(pm_Scan, "pmScan_Q58", 2, &Tfrm_Main::mniCorvelWirebayX1Click);
    addItem(pm_Scan, "pmScan_WIFI", 3, &Tfrm_Main::mniCorvelWirebayX1Click);
    ui->btn_Scan->setMenu(pm_Scan);

    // The notification-area menu.
    pm_Tray = new QMenu(this);
    pm_Tray->setObjectName(QStringLiteral("pm_Tray"));
    addItem(pm_Tray, "pmTray_ShowWindow", 1, &Tfrm_Main::N21Click);
    // SetLang_frm_Main relabels this menu by position as well: 0 show, 1 search, 3 language, 4
    // about and 6 quit, with separators at 2 and 5. The tags 1, 3, 4 and 5 are the cases of
    // TrayCommand.
    QMenu *traySearch = pm_Tray->addMenu(QStringLiteral("pmTray_Scan"));
    traySearch->setObjectName(QStringLiteral("pmTray_Scan"));
    traySearch->menuAction()->setProperty("Tag", 2);
    addItem(traySearch, "pmTray_M17", 1, &Tfrm_Main::mniCorvelWirebayX1Click);
    addItem(traySearch, "pmTray_Q58", 2, &Tfrm_Main::mniCorvelWirebayX1Click);
    addItem(traySearch, "pmTray_WIFI", 3, &Tfrm_Main::mniCorvelWirebayX1Click);
    pm_Tray->addSeparator();
    addItem(pm_Tray, "pmTray_Lang", 3, &Tfrm_Main::N21Click);
    addItem(pm_Tray, "pmTray_About", 4, &Tfrm_Main::N21Click);
    pm_Tray->addSeparator();
    addItem(pm_Tray, "pmTray_Quit", 5, &Tfrm_Main::N21Click);

    TrayIcon1 = new QSystemTrayIcon(ProgramIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setContextMenu(pm_Tray);
    // A single click or a double click brings the window back; other activations, such as the
    // context click, are left to the menu.
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            TrayIcon1Click();
    });

    auto *panel = new QLabel(this);
    panel->setObjectName(QStringLiteral("stat_Main_Panel0"));
    panel->setFixedWidth(50);
    ui->stat_Main->addWidget(panel);

    // Every 5000 ms tmr_ReConnectTimer walks the rows and retries the network side.
    tmr_ReConnect = new QTimer(this);
    tmr_ReConnect->setObjectName(QStringLiteral("tmr_ReConnect"));
    tmr_ReConnect->setInterval(5000);
    connect(tmr_ReConnect, &QTimer::timeout, this, &Tfrm_Main::tmr_ReConnectTimer);
    tmr_ReConnect->start();
    // COMReceive and NetReceive only call Touch; TRowCounters is given RefreshCounters as the call
    // back that writes the counter cells.
    m_rowCounters = new TRowCounters([this] { RefreshCounters(); }, this);

    // The end of the desktop session needs no confirmation: the quit box is not asked.
    if (auto *gapp = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // While the desktop session ends, closeEvent skips the quit box because of this flag, so
        // that the session is not held up by a question.
        connect(gapp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { m_sessionEnding = true; });
    }

    // Language texts, local COM list and settings (with the saved ports) are loaded before the
    // window is sized and shown.
    FormCreate();
    // Centred on the screen, and never larger than it.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // At most 1000x480, smaller on a small screen, and centred in the available area, not
        // counting task bars.
        resize(qMin(1000, avail.width()), qMin(480, avail.height()));
        move(avail.center() - QPoint(width() / 2, height() / 2));
    } else {
        resize(1000, 480);
    }
}

Tfrm_Main::~Tfrm_Main()
{
    // FormClose runs here as well when the window is deleted without going through closeEvent, so
    // the bridges are still deleted; m_closed keeps it from running twice.
    if (!m_closed)
        FormClose();
    if (frm_Main == this)
        frm_Main = nullptr;
    delete ui;
}

void Tfrm_Main::FormCreate()
{
    // A failed step is shown and the program goes on with what it has: built-in texts, default
    // options, the ports that could be restored.
    auto step = [this](auto &&fn) {
        try {
            fn();
        } catch (const std::exception &e) {
            QMessageBox::critical(nullptr, QStringLiteral("Corvel-Lumport"), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            QMessageBox::critical(nullptr, QStringLiteral("Corvel-Lumport"), QStringLiteral("Unknown error"));
        }
    };
    // The order matters: the lock first, then the language texts the messages use, the local COM
    // list, and last the settings file, which restores the ports into this window.
    step([] { InitLock(); });
    step([] { LoadLangList(); });
    step([] { ReadLocalCOMList(); });
    step([this] { LoadIni(this); });
}

// --- rows -------------------------------------------------------------------------------------

int Tfrm_Main::RowCount() const
{
    return lv1->topLevelItemCount();
}

QString Tfrm_Main::Cell(int Row, int Col) const
{
    QTreeWidgetItem *it = lv1->topLevelItem(Row);
    // A row number outside the list, −1 included, gives an empty string rather than a null pointer
    // dereference.
    return it ? it->text(Col) : QString();
}

void Tfrm_Main::SetCell(int Row, int Col, const QString &Text)
{
    if (QTreeWidgetItem *it = lv1->topLevelItem(Row))
        it->setText(Col, Text);
}

int Tfrm_Main::SelectedRow() const
{
    const QList<QTreeWidgetItem *> sel = lv1->selectedItems();
    // −1 when nothing is selected; with several rows selected, the first in selection order.
    return sel.isEmpty() ? -1 : lv1->indexOfTopLevelItem(sel.first());
}

void Tfrm_Main::SelectRow(int Row)
{
    if (QTreeWidgetItem *it = lv1->topLevelItem(Row)) {
        // Both current and selected, so that keyboard focus and the highlighted row agree.
        lv1->setCurrentItem(it);
        it->setSelected(true);
    }
}

int Tfrm_Main::AppendRow(const QStringList &Columns)
{
    auto *it = new QTreeWidgetItem(Columns);
    // Every column is marked editable here; TRemarkDelegate is what confines editing to the
    // remark.
    it->setFlags(it->flags() | Qt::ItemIsEditable);
    lv1->addTopLevelItem(it);
    return lv1->indexOfTopLevelItem(it);
}

void Tfrm_Main::RemoveRow(int Row)
{
    // takeTopLevelItem gives nullptr for a row that does not exist, and deleting nullptr does
    // nothing. The rows after it move up by one.
    delete lv1->takeTopLevelItem(Row);
}

void Tfrm_Main::BindBridge(TVSCOM2NetUnit *b)
{
    // Default (automatic) connections: a bridge raises its signals on its own I/O thread, so these
    // slots run queued on the window's thread, with the row index as it was when the signal was
    // raised.
    connect(b, &TVSCOM2NetUnit::OnCOMOpenClose, this, &Tfrm_Main::COMOpenClose);
    connect(b, &TVSCOM2NetUnit::OnCOMReceive, this, &Tfrm_Main::COMReceive);
    connect(b, &TVSCOM2NetUnit::OnCOMParam, this, &Tfrm_Main::COMParam);
    connect(b, &TVSCOM2NetUnit::OnClntConnect, this, &Tfrm_Main::ClntConnect);
    connect(b, &TVSCOM2NetUnit::OnClntConnecting, this, &Tfrm_Main::ClntConnecting);
    connect(b, &TVSCOM2NetUnit::OnClntDisconnect, this, &Tfrm_Main::ClntDisconnect);
    connect(b, &TVSCOM2NetUnit::OnNetReceive, this, &Tfrm_Main::NetReceive);
    connect(b, &TVSCOM2NetUnit::OnSvrClientConnect, this, &Tfrm_Main::SvrClientConnect);
    connect(b, &TVSCOM2NetUnit::OnSvrClientDisconnect, this, &Tfrm_Main::SvrClientDisconnect);
    connect(b, &TVSCOM2NetUnit::OnUDPSend, this, &Tfrm_Main::OnUDPSend);
    connect(b, &TVSCOM2NetUnit::OnUDPNoTarget, this, &Tfrm_Main::OnUDPNoTarget);
    connect(b, &TVSCOM2NetUnit::OnSysSendData, this, &Tfrm_Main::OnSysSendData);
}

// --- sinks ------------------------------------------------------------------------------------

bool Tfrm_Main::Watched(int index) const
{
    // True only while the monitor window exists, is active and watches this row.
    return frm_Monitor && MonitorPort.Active && MonitorPort.Row == index;
}

void Tfrm_Main::COMParam(int index, int Baudrate, const QString &ParamText)
{
    // The cell reads the baud rate, a comma and the parameter text: for example 9600 gives "9600,"
    // followed by ParamText.
    SetCell(index, colParam, QString::number(Baudrate) + QLatin1Char(',') + ParamText);
}

void Tfrm_Main::COMOpenClose(int index, bool Opened)
{
    // A closed port has no line settings, so its parameter cell is cleared; the monitor is told
    // "Com1" or "Com0" with no data.
    if (!Opened)
        SetCell(index, colParam, QString());
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(Opened ? QStringLiteral("Com1") : QStringLiteral("Com0"), QByteArray());
    SetCell(index, colCOMState, PickStr(Opened, Text("lang_Lv_COMOpen"), Text("lang_Lv_COMClose")));
}

// The counters reach their cells through m_rowCounters: Count is the bridge's running total,
// which the refresh reads from the bridge itself.
void Tfrm_Main::COMReceive(int index, int Count, const QByteArray &Data)
{
    // The count that arrives here is not written; RefreshCounters reads the bridge's own atomic
    // counter when it runs, so a burst of packets costs one row update.
    Q_UNUSED(Count);
    m_rowCounters->Touch();
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(QStringLiteral("COM"), Data);
}

void Tfrm_Main::NetReceive(int index, int Count, const QByteArray &Data)
{
    Q_UNUSED(Count);
    m_rowCounters->Touch();
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(QStringLiteral("NET"), Data);
}

void Tfrm_Main::RefreshCounters()
{
    // Walks all 256 slots rather than the rows: empty slots and bridges with no row yet (RowIndex
    // −1) are skipped, as is a RowIndex beyond the list.
    for (TVSCOM2NetUnit *b : VSCOM2NetArr) {
        if (!b || b->RowIndex < 0)
            continue;
        QTreeWidgetItem *it = lv1->topLevelItem(b->RowIndex);
        if (!it)
            continue;
        // An unchanged text is not written again: each write makes the list redo the row.
        const QString com = QString::number(b->COMReceived);
        if (it->text(colCOMReceived) != com)
            it->setText(colCOMReceived, com);
        const QString net = QString::number(b->NetReceived);
        if (it->text(colNetReceived) != net)
            it->setText(colNetReceived, net);
    }
}

void Tfrm_Main::ClntConnecting(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_CltConnecting"));
}

void Tfrm_Main::ClntConnect(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_CltConnected"));
}

void Tfrm_Main::ClntDisconnect(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_CltConnectionFailed"));
}

void Tfrm_Main::SvrClientConnect(int index, int Clients)
{
    // With 0 clients the cell says the server listens; otherwise the count follows in brackets,
    // for example 2 gives the connected text followed by "(2)". SetLang_frm_Main splits at '(' to
    // translate only the part before it.
    if (Clients != 0)
        SetCell(index, colNetState, Text("lang_Lv_SvrConnected") + QLatin1Char('(') + QString::number(Clients) + QLatin1Char(')'));
    else
        SetCell(index, colNetState, Text("lang_Lv_SvrListen"));
}

void Tfrm_Main::SvrClientDisconnect(int index, int Clients)
{
    // A disconnect shows the same way as a connect: only the remaining count matters.
    SvrClientConnect(index, Clients);
}

void Tfrm_Main::OnUDPSend(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_UDPPSend"));
}

void Tfrm_Main::OnUDPNoTarget(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_UDPNoTarget"));
}

void Tfrm_Main::OnSysSendData(int index, const QByteArray &Data)
{
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(QStringLiteral("Sys"), Data);
}

void Tfrm_Main::tmr_ReConnectTimer()
{
    const int rows = RowCount();
    for (int row = 0; row < rows; ++row) {
        TVSCOM2NetUnit *b = nullptr;
        // A row whose COM number cannot be read throws; the row is skipped rather than ending the
        // whole pass.
        try {
            b = BridgeOf(GetRowCOMNo(row));
        } catch (const std::exception &) {
            continue;
        }
        if (!b)
            continue;
        if (b->Mode == 1) {
            if (!b->ClientConnected && !b->ClientConnecting)
                b->Reconnect();
        } else if (b->Mode == 2) {
            // A mode-2 bridge whose server stopped listening is opened again; the state cell then
            // shows listening or that the port is in use.
            if (!b->ServerListening()) {
                const bool ok = b->OpenServer();
                SetCell(b->RowIndex, colNetState, Text(ok ? "lang_Lv_SvrListen" : "lang_Hint_PortInUse"));
            }
        }
    }
}

// --- commands ---------------------------------------------------------------------------------

int Tfrm_Main::TagOf(QObject *Sender)
{
    // No sender, or a sender without a Tag property, gives 0, which every command switch in this
    // file falls through to its default for.
    return Sender ? Sender->property("Tag").toInt() : 0;
}

void Tfrm_Main::DeviceClick()
{
    DeviceCommand(TagOf(sender()));
}

void Tfrm_Main::DeviceCommand(int Tag)
{
    // n is the COM number of the selected row, or −1 when no row is selected or its COM number
    // cannot be read. Commands that need one row (2, 5, 7) ask the user to select one in that
    // case.
    int n = -1;
    try {
        n = GetRowCOMNo(SelectedRow());
    } catch (const std::exception &) {
        n = -1;
    }
    auto selectOne = [this] { ShowMessage(this, Text("lang_Hint_SelectOne")); };
    switch (Tag) {
    case 1:
        ShowFrmAdd();
        break;
    case 2:
        if (n == -1)
            selectOne();
        else
            DelCOM(n);
        break;
    case 3:
        DelAllCOM();
        break;
    case 5:
        if (n == -1) {
            selectOne();
        } else if (TVSCOM2NetUnit *b = BridgeOf(n)) {
            if (b->Mode == 1)
                b->Reconnect();
        }
        break;
    case 6:
        ReConnectAll();
        break;
    case 7:
        if (n == -1)
            selectOne();
        else
            ResetCount(n);
        break;
    case 8:
        ResetAllCount();
        break;
    case 9:
        // close() goes through closeEvent, so the quit box is asked.
        close();
        break;
    default:
        break;
    }
}

void Tfrm_Main::ToolsClick()
{
    ToolsCommand(TagOf(sender()));
}

void Tfrm_Main::ToolsCommand(int Tag)
{
    switch (Tag) {
    case 1:
        if (RowCount() > 0 && SelectedRow() >= 0) {
            // The monitor is told which row to watch before it opens; Watched compares this row
            // with the index each signal carries.
            MonitorPort.Row = SelectedRow();
            if (frm_Monitor)
                frm_Monitor->exec();
        } else {
            ShowMessage(this, Text("lang_Hint_SelectOne"));
        }
        break;
    case 2:
        // The search menu opens just below the button's lower left corner.
        pm_Scan->popup(ui->btn_Scan->mapToGlobal(QPoint(0, ui->btn_Scan->height())));
        break;
    case 3:
        if (frm_Auto)
            frm_Auto->exec();
        break;
    default:
        break;
    }
}

void Tfrm_Main::mniCorvelWirebayX1Click()
{
    ScanCommand(TagOf(sender()));
}

void Tfrm_Main::ScanCommand(int Tag)
{
    // A dialog already on screen is only brought to the front, so exec is not started a second
    // time on it; a hidden one is run modally.
    auto modalOrFront = [](QDialog *w) {
        if (!w)
            return;
        if (w->isVisible()) {
            w->raise();
            w->activateWindow();
        } else {
            w->exec();
        }
    };
    switch (Tag) {
    case 1:
        modalOrFront(frm_WirebayScan);
        break;
    case 2:
        if (frm_Q58Main) {
            // The Q58 window is shown modeless, unlike the two search dialogs.
            frm_Q58Main->show();
            frm_Q58Main->raise();
            frm_Q58Main->activateWindow();
        }
        break;
    case 3:
        modalOrFront(frm_AirbayScann);
        break;
    default:
        break;
    }
}

QAction *Tfrm_Main::OptionAction(TIniOption Option) const
{
    switch (Option) {
    case TIniOption::N38: return ui->N38;
    case TIniOption::CPClient1: return ui->CPClient1;
    case TIniOption::CPServer1: return ui->CPServer1;
    case TIniOption::N7: return ui->N7;
    case TIniOption::RFC22171: return ui->RFC22171;
    case TIniOption::N_StrictBaudrate: return ui->N_StrictBaudrate;
    }
    // Values not listed here have no menu item, and callers treat nullptr as unchecked and skip
    // setting it.
    return nullptr;
}

void Tfrm_Main::Options1Click()
{
    // The menu has already toggled the check mark of the item.
    OptionsApply(TagOf(sender()));
}

void Tfrm_Main::OptionsCommand(int Tag)
{
    // The array is indexed by Tag. For callers that do not come through the menu, the check mark
    // is toggled here first, so OptionsApply finds the same state as after a click. Example: Tag 3
    // toggles "CPServer1". Tag 7 is the time-out box, which has nothing to toggle, and Tag 0 is
    // out of range.
    static const char *const names[] = {nullptr, "N38", "CPClient1", "CPServer1", "N7", "RFC22171", "N_hide", nullptr, "N_StrictBaudrate"};
    if (Tag >= 1 && Tag <= 8 && names[Tag]) {
        if (QAction *a = findChild<QAction *>(QString::fromLatin1(names[Tag])))
            a->setChecked(!a->isChecked());
    }
    OptionsApply(Tag);
}

void Tfrm_Main::OptionsApply(int Tag)
{
    // Every bridge, from the last row to the first.
    auto forEachBridge = [this](auto &&fn) {
        // From the last row to the first; rows whose COM name cannot be read, or that have no
        // bridge, are skipped silently.
        for (int row = RowCount() - 1; row >= 0; --row) {
            try {
                if (TVSCOM2NetUnit *b = BridgeOf(GetCOMNo(Cell(row, colCOMName))))
                    fn(b);
            } catch (const std::exception &) {
            }
        }
    };
    try {
        switch (Tag) {
        case 1:
            ShowWriteError(this, SaveAutoRun());
            break;
        case 2: {
            const bool on = ui->CPClient1->isChecked();
            // The option reaches every existing bridge first, and only then is it saved; a failed
            // save is reported but the bridges keep the new setting.
            forEachBridge([on](TVSCOM2NetUnit *b) { b->SetClntKeepAlive(on); });
            ShowWriteError(this, SaveKeepAlive());
            break;
        }
        case 3: {
            const bool on = ui->CPServer1->isChecked();
            forEachBridge([on](TVSCOM2NetUnit *b) { b->SetSvrKeepAlive(on); });
            ShowWriteError(this, SaveKeepAlive());
            break;
        }
        case 4:
            ShowWriteError(this, SaveFormMini());
            // Turning minimise-to-tray on sends the window to the notification area at once, with
            // the balloon.
            if (ui->N7->isChecked())
                MinimizeToTray(true);
            break;
        case 5: {
            const bool on = ui->RFC22171->isChecked();
            forEachBridge([on](TVSCOM2NetUnit *b) { b->RFC2217 = on; });
            ShowWriteError(this, SaveRFC2217());
            break;
        }
        case 6:
            // Hiding is a command rather than a state, so its check is cleared at once. Both the
            // window and the icon go; OnShowRequest shows both again.
            ui->N_hide->setChecked(false);
            ShowMessage(this, Text("lang_Hint_HideForm"));
            hide();
            TrayIcon1->hide();
            break;
        case 7: {
            QInputDialog box(this);
            box.setObjectName(QStringLiteral("InputQuery"));
            box.setInputMode(QInputDialog::TextInput);
            box.setWindowTitle(Text("lang_Hint_InQryComPktTitle"));
            box.setLabelText(FitTextToBox(box.font(), Text("lang_Hint_InQryComPktValue"), 360, 3));
            box.setTextValue(QString::number(ComPktTimeOut));
            if (box.exec() != QDialog::Accepted)
                break;
            const QString t = box.textValue();
            int v = -1;
            try {
                // StrToInt throws EConvertError for text that is no number, which turns into −1
                // and is refused like any value outside 0 to 1000 ms. Example: "250" is kept as
                // 250, and the caption becomes the time-out text followed by "250" as typed.
                v = StrToInt(t);
            } catch (const EConvertError &) {
                v = -1;
            }
            if (v < 0 || v > 1000) {
                ShowMessage(this, Text("lang_Hint_ComPktNotInt"));
                break;
            }
            ComPktTimeOut = v;
            ui->N_Options_ComPacketTimeOut->setText(FitMenu(Text("lang_Menu_ComPacketTimeOut") + t, Qt::ElideMiddle));
            forEachBridge([](TVSCOM2NetUnit *b) { b->SetPacketTimeOut(ComPktTimeOut); });
            ShowWriteError(this, SaveComPacketTimeOut());
            break;
        }
        case 8: {
            const bool on = ui->N_StrictBaudrate->isChecked();
            forEachBridge([on](TVSCOM2NetUnit *b) {
                // After the switch, a bridge in strict mode takes its strict time-out, and every
                // other bridge goes back to the global ComPktTimeOut.
                b->SetStrictBaudrate(on);
                if (b->StrictBaudrate)
                    b->ApplyStrictTimeOut();
                else
                    b->SetPacketTimeOut(ComPktTimeOut);
            });
            ShowWriteError(this, SaveStrictBaudrate());
            break;
        }
        default:
            break;
        }
    } catch (const std::exception &e) {
        // Any exception thrown by a command is shown in a box, and the window carries on.
        ShowMsgBox(this, QString::fromLocal8Bit(e.what()), QString(), QMessageBox::Critical, QMessageBox::Ok);
    }
}

void Tfrm_Main::LangClick()
{
    // The language is toggled, every window is relabelled and the choice is saved; the tray's
    // language entry (TrayCommand case 3) toggles and relabels without saving.
    if (LangList)
        LangList->IsChinese = !LangList->IsChinese;
    SetLang_All();
    ShowWriteError(this, SaveLanguage());
}

void Tfrm_Main::N17Click()
{
    HelpCommand(TagOf(sender()));
}

void Tfrm_Main::HelpCommand(int Tag)
{
    switch (Tag) {
    case 1:
        if (frm_About) {
            if (frm_About->isVisible()) {
                frm_About->raise();
                frm_About->activateWindow();
            } else {
                frm_About->exec();
            }
        }
        break;
    case 2:
        // The web site and latest-version addresses come from the language texts, so each language
        // can point to its own page.
        QDesktopServices::openUrl(QUrl(Text("lang_About_Website")));
        break;
    case 3: {
        // The manual's file name comes from the language texts and is looked for in the program
        // directory; if it is missing, a message says so instead of opening nothing.
        const QString path = LumportPaths::ProgramDir() + QLatin1Char('/') + Text("lang_Hint_PDFName");
        if (QFileInfo::exists(path))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        else
            ShowMessage(this, Text("lang_Hint_PDFNoFound"));
        break;
    }
    case 4:
        QDesktopServices::openUrl(QUrl(Text("lang_About_LastVersion")));
        break;
    default:
        break;
    }
}

void Tfrm_Main::N21Click()
{
    TrayCommand(TagOf(sender()));
}

void Tfrm_Main::TrayCommand(int Tag)
{
    switch (Tag) {
    case 1:
        ShowFromTray();
        break;
    case 3:
        if (LangList)
            LangList->IsChinese = !LangList->IsChinese;
        SetLang_All();
        break;
    case 4:
        if (frm_About) {
            // From the tray the About box is shown modeless, while the Help menu runs it modally
            // when it is hidden.
            frm_About->show();
            frm_About->raise();
            frm_About->activateWindow();
        }
        break;
    case 5:
        close();
        break;
    default:
        break;
    }
}

void Tfrm_Main::TrayIcon1Click()
{
    ShowFromTray();
}

void Tfrm_Main::lv1DblClick()
{
    const int row = SelectedRow();
    if (row < 0 || !frm_Add)
        return;
    int n = -1;
    try {
        n = GetCOMNo(Cell(row, colCOMName));
    } catch (const std::exception &) {
        return;
    }
    Ui::Tfrm_Add *a = frm_Add->ui;
    // The combo boxes are indexed from 0: COM1 is entry 0 and protocol mode 1 (TCP client) is
    // entry 0. A row without a bridge gets index −1, which leaves the protocol box empty.
    a->cbb_COM->setCurrentIndex(n - 1);
    a->edt_Remarks->setText(Cell(row, colRemarks));
    TVSCOM2NetUnit *b = BridgeOf(n);
    a->cbb_NetProtocol->setCurrentIndex(b ? b->Mode - 1 : -1);
    a->edt_ReIp->setText(Cell(row, colRemoteIP));
    a->edt_RePort->setText(Cell(row, colRemotePort));
    a->edt_LoPort->setText(Cell(row, colLocalPort));
    a->edt_RegID->setText(Cell(row, colRegID));
    frm_Add->Change_COMboxEnable(false);
    a->lbledtCloudId->setText(Cell(row, colCloudID));
    a->lbledtCommunicationCode->setText(Cell(row, colCloudPw));
    frm_Add->exec();
}

// --- the window's states ----------------------------------------------------------------------

void Tfrm_Main::ShowTrayBalloon()
{
    TrayIcon1->showMessage(Text("lang_Hint_TrayHint"), Text("lang_Hint_TrayInfo"), QSystemTrayIcon::Information, 10000);
}

void Tfrm_Main::MinimizeToTray(bool Balloon)
{
    // changeEvent reads this flag to skip the balloon, and it is cleared again before returning. A
    // window already minimised sees no state change, so the tray step is run directly through
    // changeEvent(nullptr).
    m_quietMinimize = !Balloon;
    if (isVisible() && !isMinimized())
        showMinimized();
    else if (isVisible())
        changeEvent(nullptr);
    m_quietMinimize = false;
}

void Tfrm_Main::changeEvent(QEvent *event)
{
    // A null event is the direct call from MinimizeToTray; only real events go to the base class.
    if (event)
        QMainWindow::changeEvent(event);
    // m_closing keeps a minimise during shutdown from bringing the icon back.
    if ((!event || event->type() == QEvent::WindowStateChange) && isMinimized() && !m_closing) {
        // Minimising puts the window into the notification area.
        TrayIcon1->show();
        if (!m_quietMinimize) {
            ShowTrayBalloon();
            m_balloonCount++;
        }
        // Hiding waits for the next turn of the event loop, so that the state change finishes
        // first; if the window was restored meanwhile, it stays.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
    }
}

void Tfrm_Main::ShowAtStart()
{
    if (m_startMinimized) {
        // Straight into the notification area, without the balloon.
        m_quietMinimize = true;
        // The state is set without show(), so the window never appears; m_quietMinimize only keeps
        // the balloon away in case changeEvent runs inside this call.
        setWindowState(windowState() | Qt::WindowMinimized);
        m_quietMinimize = false;
        TrayIcon1->show();
    } else {
        show();
    }
}

void Tfrm_Main::ShowFromTray()
{
    // The minimised bit is cleared before showing, so the window comes back at its normal size
    // rather than staying minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Tfrm_Main::OnShowRequest()
{
    ShowFromTray();
    TrayIcon1->show();
}

void Tfrm_Main::SetMinimized(bool Minimized)
{
    // Kept for ShowAtStart; if the window is already visible, the choice takes effect at once,
    // without a balloon.
    m_startMinimized = Minimized;
    if (isVisible()) {
        if (Minimized)
            MinimizeToTray(false);
        else
            setWindowState(windowState() & ~Qt::WindowMinimized);
    }
}

// --- closing ----------------------------------------------------------------------------------

bool Tfrm_Main::FormCloseQuery()
{
    if (!frm_MsgBox)
        return true;
    // Without a quit box, closing is allowed; otherwise the answer the box leaves in MsgBoxResult
    // decides.
    frm_MsgBox->exec();
    return MsgBoxResult;
}

void Tfrm_Main::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    // The quit box is skipped when closing was ordered without asking, and when the desktop
    // session ends.
    if (!m_closeWithoutAsking && !m_sessionEnding && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // The application quits on the next turn of the loop, so that this close event finishes first.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void Tfrm_Main::CloseWithoutAsking()
{
    if (m_closed)
        return;
    m_closeWithoutAsking = true;
    // A modal window may be open; its loop ends with the application's.
    FormClose();
    hide();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void Tfrm_Main::FormClose()
{
    if (m_closed || m_closing)
        return;
    // m_closing is set first so that a second call, or a minimise during the waits below, does
    // nothing.
    m_closing = true;
    // A port that is still being created would get its bridge after its slot was passed; let
    // those threads finish first (they only wait for the control's create call and for us).
    QElapsedTimer t;
    t.start();
    // Waits at most 10 s for add threads, handling events in slices of up to 20 ms so that calls
    // they are waiting on can run on this thread.
    while (TAddCNThread::Running() > 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();

    for (int i = 0; i < 256; ++i) {
        if (VSCOM2NetArr[i]) {
            // Each bridge is deleted through its own delete thread, and each one is waited for
            // before the next; events are handled between slots so queued signals of the gone
            // bridge do not pile up.
            TDelCNThread del(VSCOM2NetArr[i]);
            del.wait();
        }
        QCoreApplication::processEvents();
    }
    // The settings, language list and lock are freed only after every bridge has gone; m_closed is
    // set last.
    LocalCOMList.clear();
    FreeIni();
    FreeLangList();
    DoneLock();
    m_closed = true;
}

// --- settings host ----------------------------------------------------------------------------

bool Tfrm_Main::OptionChecked(TIniOption Option) const
{
    QAction *a = OptionAction(Option);
    // An option without a menu item counts as unchecked.
    return a && a->isChecked();
}

void Tfrm_Main::SetOptionChecked(TIniOption Option, bool Checked)
{
    if (QAction *a = OptionAction(Option))
        a->setChecked(Checked);
}

void Tfrm_Main::SetAutoRun()
{
    ::SetAutoRun();
}

void Tfrm_Main::DelAutoRun()
{
    ::DelAutoRun();
}

void Tfrm_Main::SetComPacketTimeOutCaption(const QString &Caption)
{
    ui->N_Options_ComPacketTimeOut->setText(FitMenu(Caption, Qt::ElideMiddle));
}

void Tfrm_Main::SetLang_frm_Main()
{
    // The title carries the version number; the application name also becomes the tooltip of the
    // notification-area icon.
    setWindowTitle(Text("lang_Main_Title") + QStringLiteral(" V") + GetVersionText());
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(Text("lang_Main_AppTitle"));
    TrayIcon1->setToolTip(Text("lang_Main_AppTitle"));

    ui->Device1->setTitle(FitMenuBar(Text("lang_Menu_Dev")));
    ui->mni_AddCOM->setText(FitMenu(Text("lang_Menu_AddCOM")));
    ui->mni_DelCOM->setText(FitMenu(Text("lang_Menu_DelCOM")));
    ui->mni_DelAllCOM->setText(FitMenu(Text("lang_Menu_DelAllCOM")));
    ui->mni_ReConnect->setText(FitMenu(Text("lang_Menu_ReConnect")));
    ui->mni_ReConnectAll->setText(FitMenu(Text("lang_Menu_ReConnectAll")));
    ui->mni_ResetCount->setText(FitMenu(Text("lang_Menu_ResetCount")));
    ui->mni_ResetAllCount->setText(FitMenu(Text("lang_Menu_ResetAllCount")));
    ui->mni_Quit->setText(FitMenu(Text("lang_Menu_Quit")));
    ui->Tools1->setTitle(FitMenuBar(Text("lang_Menu_Tools")));
    ui->mni_Monitor->setText(FitMenu(Text("lang_Menu_Monitor")));
    ui->mni_Scan->setTitle(FitMenuBar(Text("lang_Menu_Scan")));
    ui->mniCorvelWirebayX1->setText(FitMenu(Text("lang_pm_M17")));
    ui->mni_ScanQ58->setText(FitMenu(Text("lang_pm_Q58")));
    ui->mni_ScanWIFI->setText(FitMenu(Text("lang_pm_WIFI")));
    ui->mni_Auto->setText(FitMenu(Text("lang_Menu_Auto")));
    ui->Options1->setTitle(FitMenuBar(Text("lang_Menu_Options")));
    ui->N38->setText(FitMenu(Text("lang_Menu_AutoRun")));
    ui->KeepAlive1->setTitle(FitMenuBar(Text("lang_Menu_KeepAlive")));
    ui->CPClient1->setText(FitMenu(Text("lang_Menu_TCPClntKAlive")));
    ui->CPServer1->setText(FitMenu(Text("lang_Menu_TCPSvrKAlive")));
    ui->N7->setText(FitMenu(Text("lang_Menu_FormMini")));
    ui->RFC22171->setText(FitMenu(Text("lang_Menu_RFC2217")));
    ui->N_hide->setText(FitMenu(Text("lang_Menu_FormBackground")));
    ui->N_Options_ComPacketTimeOut->setText(
        FitMenu(Text("lang_Menu_ComPacketTimeOut") + QString::number(ComPktTimeOut), Qt::ElideMiddle));
    ui->N_StrictBaudrate->setText(FitMenu(Text("lang_Menu_StrictBaudrate")));
    ui->English2->setText(FitMenu(Text("lang_Menu_lang")));
    ui->Help1->setTitle(FitMenuBar(Text("lang_Menu_Help")));
    ui->mni_About->setText(FitMenu(Text("lang_Menu_About")));
    // A custom build hides the web site, manual and version entries rather than relabelling them.
    if (IsCustom) {
        ui->mni_WebSite->setVisible(false);
        ui->mni_UsersGuide->setVisible(false);
        ui->mni_Version->setVisible(false);
    } else {
        ui->mni_WebSite->setText(FitMenu(Text("lang_Menu_WebSite")));
        ui->mni_UsersGuide->setText(FitMenu(Text("lang_Menu_UsersGuide")));
        ui->mni_Version->setText(FitMenu(Text("lang_Menu_Version")));
    }

    // Relabelled by position: 2 and 5 are separators, and the search submenu's entries are reached
    // through entry 1's menu.
    const QList<QAction *> tray = pm_Tray->actions();
    tray.at(0)->setText(FitMenu(Text("lang_PmTray_ShowWindow")));
    tray.at(1)->setText(FitMenu(Text("lang_PmTray_Scan")));
    const QList<QAction *> traySearch = tray.at(1)->menu()->actions();
    traySearch.at(0)->setText(FitMenu(Text("lang_pm_M17")));
    traySearch.at(1)->setText(FitMenu(Text("lang_pm_Q58")));
    traySearch.at(2)->setText(FitMenu(Text("lang_pm_WIFI")));
    tray.at(3)->setText(FitMenu(Text("lang_PmTray_Lang")));
    tray.at(4)->setText(FitMenu(Text("lang_PmTray_About")));
    tray.at(6)->setText(FitMenu(Text("lang_PmTray_Quit")));

    const QList<QAction *> scan = pm_Scan->actions();
    scan.at(0)->setText(FitMenu(Text("lang_pm_M17")));
    scan.at(1)->setText(FitMenu(Text("lang_pm_Q58")));
    scan.at(2)->setText(FitMenu(Text("lang_pm_WIFI")));

    SetFittedText(ui->btn_Add, Text("lang_Btn_AddCOM"), kToolCaptionWidth);
    SetFittedText(ui->btn_Del, Text("lang_Btn_DelCOM"), kToolCaptionWidth);
    SetFittedText(ui->btn_Connect, Text("lang_Btn_ReConnect"), kToolCaptionWidth);
    SetFittedText(ui->btn_ReCount, Text("lang_Btn_ResetCount"), kToolCaptionWidth);
    SetFittedText(ui->btn_Monitor, Text("lang_Btn_Monitor"), kToolCaptionWidth);
    SetFittedText(ui->btn_Scan, Text("lang_Btn_Scan"), kToolCaptionWidth);
    SetFittedText(ui->btn_Auto, Text("lang_Btn_Auto"), kToolCaptionWidth);
    SetFittedText(ui->btn_Exit, Text("lang_Btn_Quit"), kToolCaptionWidth);

    const QList<QAction *> pop = pm1->actions();
    const char *const popKeys[] = {"lang_Menu_AddCOM", "lang_Menu_DelCOM", "lang_Menu_DelAllCOM", nullptr,
                                   "lang_Menu_ReConnect", "lang_Menu_ReConnectAll", nullptr,
                                   "lang_Menu_ResetCount", "lang_Menu_ResetAllCount", nullptr, "lang_Menu_Quit"};
    // nullptr marks the separators, which keep no caption; at most 11 entries are relabelled, the
    // size of the key table.
    for (int i = 0; i < pop.size() && i < 11; ++i) {
        if (popKeys[i])
            pop.at(i)->setText(FitMenu(Text(popKeys[i])));
    }

    const char *const titles[] = {"lang_Lv_Remarks", "lang_Lv_COMName", "lang_Lv_Param", "lang_Lv_COMState",
                                  "lang_Lv_NetProtocol", "lang_Lv_RemoteIP", "lang_Lv_RemotePort",
                                  "lang_Lv_LocalPort", "lang_Lv_COMReceived", "lang_Lv_NetReceived",
                                  "lang_Lv_NetState", "lang_Lv_RegID"};
    QTreeWidgetItem *header = lv1->headerItem();
    // Only the first twelve columns are translated; the two cloud columns keep their literal
    // titles.
    for (int c = 0; c < 12; ++c)
        header->setText(c, Text(titles[c]));
    header->setText(colCloudID, QStringLiteral("CloudID"));
    header->setText(colCloudPw, QStringLiteral("CloudPw"));

    for (int row = 0; row < RowCount(); ++row) {
        // The text now in each state cell is looked up again through GetLangText. For a server
        // state with a count, only the part before '(' is looked up, and the count is kept as it
        // was.
        SetCell(row, colCOMState, GetLangText(Cell(row, colCOMState)));
        const QString state = Cell(row, colNetState);
        const int paren = state.indexOf(QLatin1Char('('));
        if (paren >= 0)
            SetCell(row, colNetState, GetLangText(state.left(paren)) + state.mid(paren));
        else
            SetCell(row, colNetState, GetLangText(state));
    }
}

void Tfrm_Main::ProcessEvents()
{
    QCoreApplication::processEvents();
}

int Tfrm_Main::Add_VSCOM2Net(bool TCPClntKeepAlive, bool TCPSvrKeepAlive, bool RFC2217, bool StrictBaudrate,
                             const QString &Remarks, const QString &COMName, const QString &NetProtocol,
                             const QString &RemoteIP, const QString &RemotePort, const QString &LocalPort,
                             const QString &RegID, int PacketTimeOut, const QString &CloudId,
                             const QString &CloudPw)
{
    // Forwards to the add dialog's static Add_VSCOM2Net, which creates the port and its row.
    return Tfrm_Add::Add_VSCOM2Net(TCPClntKeepAlive, TCPSvrKeepAlive, RFC2217, StrictBaudrate, Remarks, COMName,
                                   NetProtocol, RemoteIP, RemotePort, LocalPort, RegID, PacketTimeOut, CloudId,
                                   CloudPw);
}

QList<TRcd_CN> Tfrm_Main::PortRows() const
{
    QList<TRcd_CN> rows;
    for (int r = 0; r < RowCount(); ++r) {
        // One record per row in list order, with nine fields read straight from the cells, the
        // hidden cloud password included.
        rows.append({Cell(r, colRemarks), Cell(r, colCOMName), Cell(r, colNetProtocol), Cell(r, colRemoteIP),
                     Cell(r, colRemotePort), Cell(r, colLocalPort), Cell(r, colRegID), Cell(r, colCloudID),
                     Cell(r, colCloudPw)});
    }
    return rows;
}

void SetLang_frm_Main()
{
    // Does nothing while no main window exists.
    if (frm_Main)
        frm_Main->SetLang_frm_Main();
}

// --- the program's windows --------------------------------------------------------------------

void CreateAllForms()
{
    // The main window is created first, since every other window is given frm_Main as its parent.
    new Tfrm_Main;
    new Tfrm_Add(frm_Main);
    new Tfrm_Monitor(frm_Main);
    new Tfrm_About(frm_Main);
    new Tfrm_WirebayScan(frm_Main);
    new Tfrm_Scan_Set(frm_Main);
    new Tfrm_MsgBox(frm_Main);
    // The quit box's Minimize: the window hides itself (no balloon) and the icon shows.
    QObject::connect(frm_MsgBox, &Tfrm_MsgBox::MinimizeRequested, frm_Main, [] {
        frm_Main->hide();
        frm_Main->TrayIcon1->show();
    });
    new Tfrm_AirbayScann(frm_Main);
    new Tfrm_Q58Main(frm_Main);
    new Tfrm_Q58Upgrade(frm_Main);
    new Tfrm_Q58Log(frm_Main);
    new Tfrm_Auto(frm_Main);
}

void DestroyAllForms()
{
    // The destructor runs FormClose if the window was not closed yet; afterwards the slots are
    // cleared and the loading flag and monitor state return to their defaults.
    delete frm_Main;
    // The bridges went with the main window, their owner.
    for (TVSCOM2NetUnit *&slot : VSCOM2NetArr)
        slot = nullptr;
    LoadingPortList = false;
    MonitorPort = TMonitorPort();
}
