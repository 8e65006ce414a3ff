/*
 * A fixed-size question box with Yes, No and Minimize buttons, where each button stores its answer
 * in the global MsgBoxResult and then closes the box. Minimize also emits MinimizeRequested. The
 * first box built registers itself in frm_MsgBox, so SetLang_frm_MsgBox can refit its texts after
 * a language change, and it clears that pointer when destroyed. Every show the program asks for
 * centres the box on its screen and makes Minimize the default button.
 */
#include "Unit_MsgBox.h"
#include "ui_Unit_MsgBox.h"

#include "Unit_FitText.h"
#include "Unit_lang_Pro.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

// Set by each button just before the box closes: true only for Yes.
bool MsgBoxResult = false;
Tfrm_MsgBox *frm_MsgBox = nullptr;

Tfrm_MsgBox::Tfrm_MsgBox(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_MsgBox)
{
    ui->setupUi(this);
    // Single fixed border, no system menu and no close box: one of the three buttons answers.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(310, 176);
    // Only the first box becomes the global one, so a later box is never reached by
    // SetLang_frm_MsgBox.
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
    const QFontMetrics fm(ui->lbl_Info->font());
    // As many lines as fit in the label's height, for example 60 px at 17 px spacing gives 3. Both
    // qMax calls keep the count at one or more, even for a zero spacing or a very short label.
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
    // Emitted before close, so receivers already see MsgBoxResult false while the box is still
    // open.
    emit MinimizeRequested();
    close();
}

void Tfrm_MsgBox::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system; only shows the program asks for
    // re-centre the box.
    if (!event->spontaneous()) {
        // Falls back to the primary screen while the widget has no screen of its own.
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
}

void SetLang_frm_MsgBox()
{
    // Does nothing while no box exists.
    if (frm_MsgBox)
        frm_MsgBox->ApplyTexts();
}
