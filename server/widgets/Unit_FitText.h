#pragma once

#include <QFont>
#include <QString>

class QAbstractButton;
class QLabel;

// Texts come from a file the user may edit, so any of them can be empty or thousands of
// characters long. These helpers keep such a text inside the room its window gives it: wrapped
// where there are several lines, cut with an ellipsis where it still does not fit. The full text
// is kept in the widget's "fullText" property and shown as its tooltip when it had to be cut.

// The text wrapped to Width pixels in Font, at most MaxLines lines joined by "\n"; the last line
// ends in an ellipsis when text was left over, which *Cut then reports.
QString FitTextToBox(const QFont &Font, const QString &Text, int Width, int MaxLines,
                     bool *Cut = nullptr);

// Sets Label's text to Text fitted into Width pixels and MaxLines lines (plain text).
void SetFittedText(QLabel *Label, const QString &Text, int Width, int MaxLines = 1);

// Sets a button's caption, keeping its "&" shortcut when the caption fits into MaxWidth pixels.
void SetFittedText(QAbstractButton *Button, const QString &Text, int MaxWidth);

// A menu caption on one line (line breaks become spaces) in the menu font, cut with an ellipsis
// (at Mode's end) to Width pixels when it is wider.
QString FitCaption(const QString &Caption, int Width, Qt::TextElideMode Mode = Qt::ElideRight);

// The full text last given to one of the setters above (or the widget's own text).
QString FullText(const QLabel *Label);
