#pragma once

#include <QLayout>
#include <QList>

// Lays its widgets out in a row at their preferred sizes and starts a new row where the next
// one would not fit, so that a narrow window wraps its tool bar instead of squeezing (and
// cutting) the buttons' captions. Vertical separators take the height of their row.
class TFlowLayout : public QLayout
{
public:
    explicit TFlowLayout(QWidget *parent, int spacing = 2);
    ~TFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int doLayout(const QRect &rect, bool testOnly) const;

    QList<QLayoutItem *> m_items;
};
