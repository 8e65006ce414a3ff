/*
 * Keeps the global frm_Q58Main naming the live window: construction sets it and titles the window,
 * destruction clears it only if it still names this one.
 */
#include "Unit_Q58.h"

#include "Unit_lang_Pro.h"

Tfrm_Q58Main *frm_Q58Main = nullptr;

Tfrm_Q58Main::Tfrm_Q58Main(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_Q58Main"));
    frm_Q58Main = this;
    SetLang_frm_Q58Main();
}

Tfrm_Q58Main::~Tfrm_Q58Main()
{
    if (frm_Q58Main == this)
        frm_Q58Main = nullptr;
}

void SetLang_frm_Q58Main()
{
    if (frm_Q58Main)
        frm_Q58Main->setWindowTitle(GetLangText(QStringLiteral("lang_Q58Main_Title")));
}
