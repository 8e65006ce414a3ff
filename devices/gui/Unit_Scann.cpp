#include "Unit_Scann.h"

#include "Unit_lang_Pro.h"

Tfrm_WirebayScan *frm_WirebayScan = nullptr;

Tfrm_WirebayScan::Tfrm_WirebayScan(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_WirebayScan"));
    frm_WirebayScan = this;
    SetLang_frm_WirebayScan();
}

Tfrm_WirebayScan::~Tfrm_WirebayScan()
{
    if (frm_WirebayScan == this)
        frm_WirebayScan = nullptr;
}

void SetLang_frm_WirebayScan()
{
    if (frm_WirebayScan)
        frm_WirebayScan->setWindowTitle(GetLangText(QStringLiteral("lang_Scan_Title")));
}
