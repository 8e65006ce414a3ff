#pragma once

#include <QDialog>

// The window of the device tools; created once at start and kept until the program ends.
class Tfrm_Scan_Set : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Scan_Set(QWidget *parent = nullptr);
    ~Tfrm_Scan_Set() override;
};

extern Tfrm_Scan_Set *frm_Scan_Set;

void SetLang_frm_Scan_Set();
