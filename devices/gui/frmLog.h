#pragma once

#include <QDialog>

// The window of the device tools; created once at start and kept until the program ends.
class Tfrm_Q58Log : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Q58Log(QWidget *parent = nullptr);
    ~Tfrm_Q58Log() override;
};

extern Tfrm_Q58Log *frm_Q58Log;

void SetLang_frm_Q58Log();
