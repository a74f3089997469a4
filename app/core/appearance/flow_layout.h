#pragma once

#include <QLayout>
#include <QList>

namespace core {

// Lays its items out left to right and starts a new row when the next item would pass the right
// edge: the wrapping row of small chips.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    // Each row centred in the width instead of starting at the left edge.
    void setCentred(bool centred) { m_centred = centred; }

private:
    // Places the items in rect (only measures when apply is false) and gives the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
    bool m_centred = false;
};

} // namespace core
