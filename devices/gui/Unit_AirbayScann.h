#pragma once

#include <QDialog>

// The window of the device tools; created once at start and kept until the program ends.
class Tfrm_AirbayScann : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_AirbayScann(QWidget *parent = nullptr);
    ~Tfrm_AirbayScann() override;
};

extern Tfrm_AirbayScann *frm_AirbayScann;

void SetLang_frm_AirbayScann();
