#pragma once

#include <QDialog>

// The window of the device tools; created once at start and kept until the program ends.
class Tfrm_WirebayScan : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_WirebayScan(QWidget *parent = nullptr);
    ~Tfrm_WirebayScan() override;
};

extern Tfrm_WirebayScan *frm_WirebayScan;

void SetLang_frm_WirebayScan();
