#include "Unit_Auto.h"

#include "Unit_lang_Pro.h"

Tfrm_Auto *frm_Auto = nullptr;

Tfrm_Auto::Tfrm_Auto(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_Auto"));
    frm_Auto = this;
    SetLang_frm_Auto();
}

Tfrm_Auto::~Tfrm_Auto()
{
    if (frm_Auto == this)
        frm_Auto = nullptr;
}

void SetLang_frm_Auto()
{
    if (frm_Auto)
        frm_Auto->setWindowTitle(GetLangText(QStringLiteral("lang_Auto_Title")));
}
