#include "Unit_AirbayScann.h"

#include "Unit_lang_Pro.h"

Tfrm_AirbayScann *frm_AirbayScann = nullptr;

Tfrm_AirbayScann::Tfrm_AirbayScann(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_AirbayScann"));
    frm_AirbayScann = this;
    SetLang_frm_AirbayScann();
}

Tfrm_AirbayScann::~Tfrm_AirbayScann()
{
    if (frm_AirbayScann == this)
        frm_AirbayScann = nullptr;
}

void SetLang_frm_AirbayScann()
{
    if (frm_AirbayScann)
        frm_AirbayScann->setWindowTitle(GetLangText(QStringLiteral("lang_AirbayScan_Title")));
}
