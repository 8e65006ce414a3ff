#pragma once

#include <QDialog>

// The window of the device tools; created once at start and kept until the program ends.
class Tfrm_Auto : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Auto(QWidget *parent = nullptr);
    ~Tfrm_Auto() override;
};

extern Tfrm_Auto *frm_Auto;

void SetLang_frm_Auto();
