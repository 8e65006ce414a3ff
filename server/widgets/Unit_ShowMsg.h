#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A message box in the program's manner: Title defaults to the application's title; a text far
// too long for the screen (a hand-edited lang.txt) is cut to a readable block. Returns the button
// that closed it.
QMessageBox::StandardButton ShowMsgBox(QWidget *Parent, const QString &Text, const QString &Title,
                                       QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons,
                                       QMessageBox::StandardButton Default = QMessageBox::NoButton);
// A plain message: no icon, the application's title, an OK button.
void ShowMessage(QWidget *Parent, const QString &Text);
