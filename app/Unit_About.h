#pragma once

#include <QDialog>

namespace Ui {
class Tfrm_About;
}

// The About window: program name, version, description and contact data. An "About.jpg" in the
// program folder takes the place of the built-in picture.
class Tfrm_About : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_About(QWidget *parent = nullptr);
    ~Tfrm_About() override;

    // Sets the window's texts in the current language (SetLang_frm_About calls it).
    void ApplyTexts();

public slots:
    // Opens the address the web-site label shows; an address that cannot be opened is ignored.
    void lbl_About_WebsiteClick();
    void btn_About_YesClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void LoadPicture();

    Ui::Tfrm_About *ui;
};

extern Tfrm_About *frm_About;

// Applies the current language to frm_About.
void SetLang_frm_About();
