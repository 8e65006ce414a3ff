#pragma once

#include <QStringList>

class QWidget;

// What keeps the program from making any port, found once at start: the control not registered
// (or its registration empty or not the user's), the port folder not the user's own; and a
// program.ini that cannot be used or changed. Each is written to the standard error and shown in
// one box that does not stop the program.
QStringList StartProblems();
void ReportStartProblems(QWidget *Parent);

// Without a display the program runs on Qt's offscreen platform, where nobody sees a window. The
// first instance then says on its terminal that it runs without windows, where its ports are and
// how to stop it, and leaves a note in the port folder for as long as it runs; a second start
// that finds that note says so on its own terminal instead of ending without a word.
void AnnounceWindowless();
void ForgetWindowless();
void ReportWindowlessInstance();
