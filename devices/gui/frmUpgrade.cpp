#include "frmUpgrade.h"

#include "Unit_lang_Pro.h"

Tfrm_Q58Upgrade *frm_Q58Upgrade = nullptr;

Tfrm_Q58Upgrade::Tfrm_Q58Upgrade(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_Q58Upgrade"));
    frm_Q58Upgrade = this;
    SetLang_frm_Q58Upgrade();
}

Tfrm_Q58Upgrade::~Tfrm_Q58Upgrade()
{
    if (frm_Q58Upgrade == this)
        frm_Q58Upgrade = nullptr;
}

void SetLang_frm_Q58Upgrade()
{
    if (frm_Q58Upgrade)
        frm_Q58Upgrade->setWindowTitle(GetLangText(QStringLiteral("lang_Q58Upgrade_Title")));
}
