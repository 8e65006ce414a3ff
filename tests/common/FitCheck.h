#pragma once

#include <QStringList>

class QWidget;

// What a window does not show in full at its present size, one entry per fault, named
// objectName=text: a label, button or check box narrower than its caption; a text that had to be
// cut with an ellipsis (its full text kept in "fullText"); an edit narrower than its value; a
// choice narrower than any of its items; a list column narrower than its title or its widest
// cell; a group or other container squeezed below the room its layout needs, which makes its
// children run into each other. Hidden widgets and empty texts are not looked at.
QStringList cutTexts(QWidget *window);
