#pragma once

#include <QStringList>

class QWidget;

// What went wrong at start: the steps of the main window's creation that failed (an autostart
// entry that cannot be written, ...), what keeps the program from making any port (the control
// not registered, or its registration empty or not the user's; the port folder not the user's
// own), a program.ini that cannot be used or changed, and saved ports that were left out. Each
// is written to the standard error and shown in one box that does not stop the program.
QStringList StartProblems();
void ReportStartProblems(QWidget *Parent);
// A failed step of the main window's creation, kept for StartProblems; forgotten when the next
// creation begins.
void NoteStartFailure(const QString &Text);
void ForgetStartFailures();

// Without a display the program runs on Qt's offscreen platform, where nobody sees a window. The
// first instance then says on its terminal, once the saved ports are all made, that it runs
// without windows, which ports it made and where (or why it made none) and how to stop it, and
// leaves a note in the port folder (unless that folder was refused) for as long as it runs; a
// second start that finds that note says so on its own terminal instead of ending without a word.
void AnnounceWindowless();
void ForgetWindowless();
void ReportWindowlessInstance();
