#include "FitCheck.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTreeView>
#include <QVariant>

namespace {

QString entry(const QWidget *w, const QString &text)
{
    return w->objectName() + QLatin1Char('=') + text;
}

// Room for the text inside an edit's frame, as QLineEdit itself reckons it.
int editRoom(const QLineEdit *e)
{
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins m = e->textMargins();
    return r.width() - m.left() - m.right() - 2 * 2; // QLineEdit's own horizontal margin of 2
}

int comboRoom(const QComboBox *c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
}

void checkList(QTreeView *v, QStringList &cut)
{
    QHeaderView *h = v->header();
    for (int c = 0; c < h->count(); ++c) {
        if (h->isSectionHidden(c) || h->sectionSize(c) == 0)
            continue;
        const QString title = v->model()->headerData(c, Qt::Horizontal).toString();
        if (!h->isHidden() && !title.isEmpty() && h->sectionSize(c) < h->sectionSizeHint(c))
            cut << entry(v, QStringLiteral("title %1 %2").arg(c).arg(title));
        if (h->sectionSize(c) < static_cast<QAbstractItemView *>(v)->sizeHintForColumn(c))
            cut << entry(v, QStringLiteral("column %1 %2").arg(c).arg(title));
    }
}

} // namespace

QStringList cutTexts(QWidget *window)
{
    QStringList cut;
    QList<QWidget *> all = window->findChildren<QWidget *>();
    all.prepend(window);
    for (QWidget *w : std::as_const(all)) {
        if (w != window && !w->isVisibleTo(window))
            continue;
        const QVariant full = w->property("fullText");
        // A container smaller than its layout's least size squeezes its children into each other.
        if (QLayout *l = w->layout(); l && !w->isWindow()) {
            const QSize need = l->minimumSize();
            if (w->width() < need.width() || w->height() < need.height())
                cut << entry(w, QStringLiteral("squeezed %1x%2 < %3x%4")
                                    .arg(w->width()).arg(w->height()).arg(need.width()).arg(need.height()));
        }
        bool fits = true;
        QString text;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            text = l->text();
            if (text.isEmpty())
                continue;
            fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height() : l->sizeHint().width() <= l->width();
            // A fitted text that had to be cut carries its full text as its tooltip.
            fits = fits && (!full.isValid() || l->toolTip().isEmpty());
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            text = b->text();
            if (text.isEmpty())
                continue;
            fits = b->sizeHint().width() <= b->width();
            // A fitted caption that had to be cut differs from its full text (a button may
            // carry a hint of its own as tooltip).
            QString whole = full.toString();
            whole.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            fits = fits && (!full.isValid() || b->text() == whole);
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            text = e->displayText();
            if (text.isEmpty())
                continue;
            fits = e->fontMetrics().horizontalAdvance(text) <= editRoom(e);
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            // Any item may come to stand in the field, so every one of them must fit.
            const int room = comboRoom(c);
            for (int i = 0; i < c->count(); ++i)
                if (c->fontMetrics().horizontalAdvance(c->itemText(i)) > room)
                    cut << entry(w, c->itemText(i));
            continue;
        } else if (auto *v = qobject_cast<QTreeView *>(w)) {
            checkList(v, cut);
            continue;
        } else {
            continue;
        }
        if (!fits)
            cut << entry(w, text);
    }
    return cut;
}
