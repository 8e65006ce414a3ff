#pragma once

#include <QDialog>

// The window of the device tools; created once at start and kept until the program ends.
class Tfrm_Q58Upgrade : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Q58Upgrade(QWidget *parent = nullptr);
    ~Tfrm_Q58Upgrade() override;
};

extern Tfrm_Q58Upgrade *frm_Q58Upgrade;

void SetLang_frm_Q58Upgrade();
