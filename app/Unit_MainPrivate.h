// What the main window's pieces share: the least widths of the list's columns, the menus' caption fit.
#pragma once

#include "Unit_FitText.h"
#include "Unit_Main.h"

#include <QString>

// The least width of each column of the port list.
inline constexpr int kColumnWidths[colCount] = {90, 75, 90, 75, 85, 100, 85, 75, 100, 95, 100, 55, 140, 0};

// Captions come from lang.txt, which the user may edit: a caption too long for any screen is cut
// with an ellipsis (the time-out item from the middle, so that its value stays in sight).
inline QString FitMenu(const QString &Caption, Qt::TextElideMode Mode = Qt::ElideRight)
{
    return FitCaption(Caption, 420, Mode);
}
