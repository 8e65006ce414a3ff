#pragma once

#include <QDialog>

// The window of the device tools; created once at start and kept until the program ends.
class Tfrm_Q58Main : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Q58Main(QWidget *parent = nullptr);
    ~Tfrm_Q58Main() override;
};

extern Tfrm_Q58Main *frm_Q58Main;

void SetLang_frm_Q58Main();
