/*
 * A small fixed-size login dialog built in code: a white banner, user and password fields with a
 * key and a lock glyph, and OK and Cancel buttons. The fields start with the Q58 default login
 * values, and OK copies them into LoginUser and LoginPassword before accepting. Cancel rejects and
 * leaves both untouched. Texts and the fixed size are set at creation and again through
 * SetLang_frm_Q58Log on a language change.
 */
#include "frmLog.h"

#include "Unit_DevFit.h"

#include "Unit_lang_Pro.h"
#include "untQ58Packets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

// The one live instance, cleared by its own destructor, for the language code to reach.
Tfrm_Q58Log *frm_Q58Log = nullptr;

namespace {

// A small key or lock drawn in place of the bundled pictures.
QPixmap Glyph(bool Lock)
{
    // 20 by 20 on a transparent background, so it sits beside a field on any colour.
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x60, 0xA0), 2));
    if (Lock) {
        // Lock: a box for the body and a half-ellipse above it for the shackle.
        p.drawRect(4, 9, 12, 9);
        p.drawArc(6, 2, 8, 12, 0, 180 * 16);
    } else {
        // Key: a ring, then a shaft to the right and one tooth hanging down.
        p.drawEllipse(2, 6, 8, 8);
        p.drawLine(10, 10, 18, 10);
        p.drawLine(15, 10, 15, 14);
    }
    return pm;
}

} // namespace

Tfrm_Q58Log::Tfrm_Q58Log(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_Q58Log"));
    frm_Q58Log = this;
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 8);
    img3 = new QLabel(this);
    img3->setObjectName(QStringLiteral("img3"));
    // An empty banner strip, 89 pixels high, painted white by FormCreate.
    img3->setFixedHeight(89);
    img3->setAutoFillBackground(true);
    root->addWidget(img3);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(16, 6, 16, 0);
    img1 = new QLabel(this);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setPixmap(Glyph(false));
    img2 = new QLabel(this);
    img2->setObjectName(QStringLiteral("img2"));
    img2->setPixmap(Glyph(true));
    edt_UsrName = new QLineEdit(this);
    edt_UsrName->setObjectName(QStringLiteral("edt_UsrName"));
    edt_Paswd = new QLineEdit(this);
    edt_Paswd->setObjectName(QStringLiteral("edt_Paswd"));
    edt_Paswd->setEchoMode(QLineEdit::Password);
    // Both fields accept at most 5 characters.
    for (QLineEdit *e : {edt_UsrName, edt_Paswd})
        e->setMaxLength(5);
    // The dialog starts with the program's start values, never with anything typed before a
    // restart: nothing typed here is kept on disk.
    edt_UsrName->setText(Q58DefaultLoginUser());
    edt_Paswd->setText(Q58DefaultLoginPassword());
    grid->addWidget(img1, 0, 0);
    grid->addWidget(edt_UsrName, 0, 1);
    grid->addWidget(img2, 1, 0);
    grid->addWidget(edt_Paswd, 1, 1);
    btn_OK = new QPushButton(this);
    btn_OK->setObjectName(QStringLiteral("btn_OK"));
    btn_Cancel = new QPushButton(this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    grid->addWidget(btn_OK, 0, 2);
    grid->addWidget(btn_Cancel, 1, 2);
    root->addLayout(grid);
    connect(btn_OK, &QPushButton::clicked, this, &Tfrm_Q58Log::btn_OKClick);
    connect(btn_Cancel, &QPushButton::clicked, this, &Tfrm_Q58Log::btn_CancelClick);
    FormCreate();
}

Tfrm_Q58Log::~Tfrm_Q58Log()
{
    if (frm_Q58Log == this)
        frm_Q58Log = nullptr;
}

void Tfrm_Q58Log::FormCreate()
{
    QPalette p = img3->palette();
    p.setColor(QPalette::Window, Qt::white);
    img3->setPalette(p);
    SetLang_frm_Q58Log();
}

void Tfrm_Q58Log::btn_OKClick()
{
    // Only OK stores what was typed; the caller reads it after a successful exec.
    LoginUser = edt_UsrName->text();
    LoginPassword = edt_Paswd->text();
    accept();
}

void Tfrm_Q58Log::btn_CancelClick()
{
    reject();
}

void Tfrm_Q58Log::SetLang_frm_Q58Log()
{
    setWindowTitle(GetLangText(QStringLiteral("lang_Q58Log_Title")));
    btn_OK->setText(GetLangText(QStringLiteral("lang_Q58Log_OK")));
    btn_Cancel->setText(GetLangText(QStringLiteral("lang_Q58Log_Cancel")));
    const QString hint = ExtraText("lang_Q58Log_MaxSixBytes");
    edt_UsrName->setToolTip(hint);
    edt_Paswd->setToolTip(hint);
    // The classic size, or more where the captions and fields need it.
    setFixedSize(sizeHint().expandedTo(QSize(322, 145)));
}

// Does nothing until the dialog exists.
void SetLang_frm_Q58Log()
{
    if (frm_Q58Log)
        frm_Q58Log->SetLang_frm_Q58Log();
}
