#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QTreeWidget;
class QWidget;

// Puts a device window in the middle of the screen it is on (the primary one before it has one).
void CenterOnScreen(QWidget *Window);

// Widens each column of List to the larger of Widths[column] and its title; a column never
// narrows below what it is (or what the user dragged it to). A width of 0 leaves the column.
void FitColumns(QTreeWidget *List, const QList<int> &Widths);

// Widens the columns of List to the cells of rows First to Last; true when one was widened.
bool FitColumnsToRows(QTreeWidget *List, int First, int Last);

// Keeps List's columns as wide as the rows that come or change; Widened runs after a column grew.
void FitColumnsOnNewRows(QTreeWidget *List, const std::function<void()> &Widened = {});

// The width List needs to show all its columns side by side, frame and scroll bar included.
int ListWidthForColumns(const QTreeWidget *List);

// The width at which a window manager shows Window's title whole: the title in the bold face
// title bars use, with room for the frame, an icon and its buttons; never wider than its screen.
int TitleFitWidth(const QWidget *Window);

// For a window of fixed size: fits List's columns to their titles (as FitColumns), makes the list
// wide enough to show them all, and sizes Window to what its layout needs, never below Least.
void FitListWindow(QWidget *Window, QTreeWidget *List, const QList<int> &Widths, const QSize &Least);
