#include "frmLog.h"

#include "Unit_lang_Pro.h"

Tfrm_Q58Log *frm_Q58Log = nullptr;

Tfrm_Q58Log::Tfrm_Q58Log(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_Q58Log"));
    frm_Q58Log = this;
    SetLang_frm_Q58Log();
}

Tfrm_Q58Log::~Tfrm_Q58Log()
{
    if (frm_Q58Log == this)
        frm_Q58Log = nullptr;
}

void SetLang_frm_Q58Log()
{
    if (frm_Q58Log)
        frm_Q58Log->setWindowTitle(GetLangText(QStringLiteral("lang_Q58Log_Title")));
}
