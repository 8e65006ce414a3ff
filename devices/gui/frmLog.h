#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog of the multi-port window: the user name and password that every later command
// carries until the program ends. What is typed here is never written to disk.
class Tfrm_Q58Log : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Q58Log(QWidget *parent = nullptr);
    ~Tfrm_Q58Log() override;

    void SetLang_frm_Q58Log();

public slots:
    void btn_OKClick();
    void btn_CancelClick();

private:
    void FormCreate();

    QLabel *img1 = nullptr, *img2 = nullptr, *img3 = nullptr;
    QLineEdit *edt_UsrName = nullptr, *edt_Paswd = nullptr;
    QPushButton *btn_OK = nullptr, *btn_Cancel = nullptr;
};

extern Tfrm_Q58Log *frm_Q58Log;

void SetLang_frm_Q58Log();
