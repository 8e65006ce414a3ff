#pragma once

#include <QStringList>

class QWidget;

// What keeps the program from making any port, found once at start: the control not registered
// (or its registration empty or not the user's), the port folder not the user's own; and a
// program.ini that cannot be used or changed. Each is written to the standard error and shown in
// one box that does not stop the program.
QStringList StartProblems();
void ReportStartProblems(QWidget *Parent);
