#include "Unit_MsgBox.h"
#include "ui_Unit_MsgBox.h"

#include "Unit_FitText.h"
#include "Unit_lang_Pro.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

bool MsgBoxResult = false;
Tfrm_MsgBox *frm_MsgBox = nullptr;

namespace {

// The title bar the box draws itself where the window manager's own one would bring buttons.
// Dragging it moves the box.
class QuitBoxTitle : public QLabel
{
public:
    explicit QuitBoxTitle(QWidget *parent)
        : QLabel(parent)
    {
        setObjectName(QStringLiteral("pnl_Title"));
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Highlight);
        setForegroundRole(QPalette::HighlightedText);
        setIndent(6);
        QFont f = font();
        f.setBold(true);
        setFont(f);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return QLabel::mousePressEvent(event);
        m_dragging = true;
        m_dragFrom = event->globalPosition().toPoint() - window()->pos();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_dragging)
            window()->move(event->globalPosition().toPoint() - m_dragFrom);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_dragging = false;
        QLabel::mouseReleaseEvent(event);
    }

private:
    QPoint m_dragFrom;
    bool m_dragging = false;
};

constexpr int kBorder = 1;

} // namespace

Tfrm_MsgBox::Tfrm_MsgBox(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_MsgBox)
{
    ui->setupUi(this);
    // Single fixed border, no system menu and no close box: one of the three buttons answers.
    QSize size(310, 176);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    } else {
        // X window managers put their buttons on every title bar they draw, whatever the motif
        // hints ask (openbox keeps close and minimise). A window of the splash type gets no frame
        // and nothing but moving, so the box draws its title and border itself, around the client
        // area the other platforms show as it is. Only the X type is splash: a Qt::SplashScreen
        // handles pending events inside show() when no application loop runs, and a close in
        // there would leave exec() waiting for good.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        winId(); // the type reaches only a window that exists
        setAttribute(Qt::WA_X11NetWmWindowTypeSplash);
        m_title = new QuitBoxTitle(this);
        const int titleHeight = m_title->fontMetrics().height() + 8;
        const QPoint offset(kBorder, kBorder + titleHeight);
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child != m_title)
                child->move(child->pos() + offset);
        }
        m_title->setGeometry(kBorder, kBorder, size.width(), titleHeight);
        size += QSize(2 * kBorder, 2 * kBorder + titleHeight);
    }
    setFixedSize(size);
    if (!frm_MsgBox)
        frm_MsgBox = this;

    ui->img_Info->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(32, 32));
    connect(ui->btn_Yes, &QPushButton::clicked, this, &Tfrm_MsgBox::btn_YesClick);
    connect(ui->btn_No, &QPushButton::clicked, this, &Tfrm_MsgBox::btn_NoClick);
    connect(ui->btn_Min, &QPushButton::clicked, this, &Tfrm_MsgBox::btn_MinClick);

    ApplyTexts();
    QPalette pal = ui->pnl_Top->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    ui->pnl_Top->setPalette(pal);
}

Tfrm_MsgBox::~Tfrm_MsgBox()
{
    if (frm_MsgBox == this)
        frm_MsgBox = nullptr;
    delete ui;
}

void Tfrm_MsgBox::ApplyTexts()
{
    setWindowTitle(GetLangText(QStringLiteral("lang_Hint_MsgBoxHint")));
    if (m_title)
        m_title->setText(windowTitle());
    const QFontMetrics fm(ui->lbl_Info->font());
    const int lines = qMax(1, ui->lbl_Info->height() / qMax(1, fm.lineSpacing()));
    SetFittedText(ui->lbl_Info, GetLangText(QStringLiteral("lang_Hint_IsQuit")),
                  ui->lbl_Info->width(), lines);
    SetFittedText(ui->btn_Yes, GetLangText(QStringLiteral("lang_Hint_Yes")), ui->btn_Yes->width());
    SetFittedText(ui->btn_No, GetLangText(QStringLiteral("lang_Hint_No")), ui->btn_No->width());
    SetFittedText(ui->btn_Min, GetLangText(QStringLiteral("lang_Hint_Min")), ui->btn_Min->width());
}

void Tfrm_MsgBox::btn_YesClick()
{
    MsgBoxResult = true;
    close();
}

void Tfrm_MsgBox::btn_NoClick()
{
    MsgBoxResult = false;
    close();
}

void Tfrm_MsgBox::btn_MinClick()
{
    MsgBoxResult = false;
    emit MinimizeRequested();
    close();
}

void Tfrm_MsgBox::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
    // Enter chooses Minimize, the answer that loses nothing.
    ui->btn_Min->setDefault(true);
    ui->btn_Min->setFocus(Qt::ActiveWindowFocusReason);
    // A window manager hands the keyboard to a new splash-type window only now and then (openbox:
    // when its parent had it); Enter and Escape must reach the box all the same.
    if (m_title)
        activateWindow();
}

void Tfrm_MsgBox::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (!m_title)
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -kBorder, -kBorder));
}

void SetLang_frm_MsgBox()
{
    if (frm_MsgBox)
        frm_MsgBox->ApplyTexts();
}
