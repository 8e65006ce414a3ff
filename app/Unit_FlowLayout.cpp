/*
 * Implements the wrapping layout. The layout owns its items in m_items, and doLayout does all the
 * placing: heightForWidth calls it only to measure, while setGeometry also moves the items. A row
 * breaks where the next item's preferred width would pass the right edge, and each row's height is
 * that of its tallest item that is not a separator.
 */
#include "Unit_FlowLayout.h"

#include <QFrame>
#include <QWidget>

namespace {

bool IsSeparator(const QLayoutItem *item)
{
    // An item with no widget, or whose widget is not a vertical-line frame, is not a separator.
    const auto *frame = qobject_cast<const QFrame *>(item->widget());
    return frame && frame->frameShape() == QFrame::VLine;
}

} // namespace

TFlowLayout::TFlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout()
{
    // The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int TFlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *TFlowLayout::itemAt(int index) const
{
    // value() gives null for an out-of-range index, as QLayout's iteration over items expects.
    return m_items.value(index);
}

QLayoutItem *TFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations TFlowLayout::expandingDirections() const
{
    // Claims no expansion, so items keep their preferred sizes.
    return {};
}

bool TFlowLayout::hasHeightForWidth() const
{
    return true;
}

int TFlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

QSize TFlowLayout::minimumSize() const
{
    // The widest single item: narrower than that nothing fits, however many rows.
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const
{
    // Everything in one row.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        width += s.width();
        height = qMax(height, s.height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    // For example widths 40, 30 and 50 with spacing 2 give 120 + 2×2 = 124.
    return QSize(width + qMax(0, shown - 1) * spacing() + m.left() + m.right(), height + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int TFlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing();
    // Rows first, then their heights: a separator stands as tall as the buttons beside it.
    QList<QList<QLayoutItem *>> rows(1);
    int x = area.x();
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const int w = item->sizeHint().width();
        // The first item of a row is placed even when wider than the area, so no row is left
        // empty. With area x 0 and width 100 (right 99), an item 40 wide at x 70 reaches 110 > 100
        // and starts a new row.
        if (x > area.x() && x + w > area.right() + 1) {
            rows.append(QList<QLayoutItem *>());
            x = area.x();
        }
        rows.last().append(item);
        x += w + gap;
    }
    int y = area.y();
    for (const QList<QLayoutItem *> &row : std::as_const(rows)) {
        if (row.isEmpty())
            continue;
        int height = 0;
        for (const QLayoutItem *item : row)
            if (!IsSeparator(item))
                height = qMax(height, item->sizeHint().height());
        // A row holding only separators takes the first one's height.
        if (height == 0)
            height = row.first()->sizeHint().height();
        x = area.x();
        for (QLayoutItem *item : row) {
            const QSize s = item->sizeHint();
            if (!testOnly)
                item->setGeometry(QRect(x, y, s.width(), IsSeparator(item) ? height : s.height()));
            x += s.width() + gap;
        }
        y += height + gap;
    }
    const QMargins m = contentsMargins();
    // With no shown items only the margins remain.
    if (y == area.y())
        return m.top() + m.bottom();
    // Drops the gap after the last row; e.g. two rows 24 high with gap 2 and no margins end at y
    // 52, giving 50.
    return y - gap - rect.y() + m.bottom();
}
