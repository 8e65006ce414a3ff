#pragma once

#include <QDialog>

class QLabel;

namespace Ui {
class Tfrm_MsgBox;
}

// The quit box's last answer: true for quit. False at start; closing the box without one of its
// buttons (Escape) leaves it as it was.
extern bool MsgBoxResult;

// Asks whether the program is to end, stay, or go into the notification area. The main window
// shows it modally from its close query and reads MsgBoxResult afterwards.
//
// Minimize: the box does not know the main window. It emits MinimizeRequested() before it
// closes; the main window connects it to its own hide-and-show-tray-icon routine (hide the
// window itself, make TrayIcon1 visible).
class Tfrm_MsgBox : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_MsgBox(QWidget *parent = nullptr);
    ~Tfrm_MsgBox() override;

    // Sets the box's texts in the current language (SetLang_frm_MsgBox calls it).
    void ApplyTexts();

signals:
    void MinimizeRequested();

public slots:
    void btn_YesClick();
    void btn_NoClick();
    void btn_MinClick();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::Tfrm_MsgBox *ui;
    QLabel *m_title = nullptr; // own title bar, on X only
};

extern Tfrm_MsgBox *frm_MsgBox;

// Applies the current language to frm_MsgBox.
void SetLang_frm_MsgBox();
