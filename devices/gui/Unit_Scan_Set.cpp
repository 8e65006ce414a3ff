#include "Unit_Scan_Set.h"

#include "Unit_lang_Pro.h"

Tfrm_Scan_Set *frm_Scan_Set = nullptr;

Tfrm_Scan_Set::Tfrm_Scan_Set(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_Scan_Set"));
    frm_Scan_Set = this;
    SetLang_frm_Scan_Set();
}

Tfrm_Scan_Set::~Tfrm_Scan_Set()
{
    if (frm_Scan_Set == this)
        frm_Scan_Set = nullptr;
}

void SetLang_frm_Scan_Set()
{
    if (frm_Scan_Set)
        frm_Scan_Set->setWindowTitle(GetLangText(QStringLiteral("lang_ScanSet_Title")));
}
