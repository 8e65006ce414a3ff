// Fitting the device tools' lists and windows to what they show, and placing windows on their screen.
#include "Unit_DevFit.h"

#include "Unit_lang_Pro.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QWidget>

void CenterOnScreen(QWidget *Window)
{
    const QScreen *s = Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
    if (s)
        Window->move(s->availableGeometry().center() - Window->rect().center());
}

void FitColumns(QTreeWidget *List, const QList<int> &Widths)
{
    QHeaderView *h = List->header();
    for (int c = 0; c < Widths.size() && c < List->columnCount(); ++c) {
        if (h->isSectionHidden(c) || Widths.at(c) == 0)
            continue;
        const int need = qMax(Widths.at(c), h->sectionSizeHint(c));
        if (List->columnWidth(c) < need)
            List->setColumnWidth(c, need);
    }
}

bool FitColumnsToRows(QTreeWidget *List, int First, int Last)
{
    // Only the rows named are measured: a flood of replies must not make each new row cost
    // a pass over all the others.
    const QAbstractItemModel *m = List->model();
    const auto *view = static_cast<const QAbstractItemView *>(List);
    bool widened = false;
    for (int c = 0; c < List->columnCount(); ++c) {
        if (List->isColumnHidden(c) || List->columnWidth(c) == 0)
            continue;
        int need = 0;
        for (int r = qMax(0, First); r <= Last && r < m->rowCount(); ++r)
            need = qMax(need, view->sizeHintForIndex(m->index(r, c)).width());
        if (List->columnWidth(c) < need) {
            List->setColumnWidth(c, need);
            widened = true;
        }
    }
    return widened;
}

int ListWidthForColumns(const QTreeWidget *List)
{
    int columns = 0;
    for (int c = 0; c < List->columnCount(); ++c)
        if (!List->isColumnHidden(c))
            columns += List->columnWidth(c);
    return columns + 2 * List->frameWidth() + List->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, List);
}

void FitListWindow(QWidget *Window, QTreeWidget *List, const QList<int> &Widths, const QSize &Least)
{
    FitColumns(List, Widths);
    List->setMinimumWidth(ListWidthForColumns(List));
    // The layouts between the list and the window learn of its new width now, not at the next
    // turn of the event loop, so that the window's size hint counts it.
    for (QWidget *w = List->parentWidget(); w; w = w->parentWidget()) {
        if (w->layout())
            w->layout()->activate();
        if (w == Window)
            break;
    }
    Window->setFixedSize(Window->sizeHint().expandedTo(Least));
}

void FitColumnsOnNewRows(QTreeWidget *List, const std::function<void()> &Widened)
{
    const auto rows = [List, Widened](int First, int Last) {
        if (FitColumnsToRows(List, First, Last) && Widened)
            Widened();
    };
    QAbstractItemModel *m = List->model();
    QObject::connect(m, &QAbstractItemModel::rowsInserted, List,
                     [rows](const QModelIndex &, int First, int Last) { rows(First, Last); });
    QObject::connect(m, &QAbstractItemModel::dataChanged, List,
                     [rows](const QModelIndex &From, const QModelIndex &To) { rows(From.row(), To.row()); });
}

int TitleFitWidth(const QWidget *Window)
{
    QFont titleFont = Window->font();
    titleFont.setBold(true);
    // As the main window's time-out box allows for the frame, the icon and the buttons.
    const int want = QFontMetrics(titleFont).horizontalAdvance(Window->windowTitle()) + 160;
    const QScreen *screen = Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
    return screen ? qMin(want, screen->availableGeometry().width() - 40) : want;
}
