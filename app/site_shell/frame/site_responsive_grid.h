#pragma once

#include <QList>
#include <QWidget>

namespace site_shell {

// Items of one width in rows that wrap: as many columns as minItemWidth (times the text scale)
// fits, 1 to maxColumns, sharing the width less the spacing between them.
class SiteResponsiveGrid : public QWidget
{
    Q_OBJECT

public:
    SiteResponsiveGrid(int minItemWidth, int spacing, int maxColumns, QWidget *parent = nullptr);

    void addItem(QWidget *item);
    const QList<QWidget *> &items() const { return m_items; }

    static int columnsFor(qreal width, qreal minItemWidth, qreal textScale, int maxColumns);
    static qreal itemWidthFor(qreal width, int columns, qreal spacing);

    // For the current width.
    int columns() const;
    qreal itemWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int arrange(int width, bool apply) const;

    int m_minItemWidth;
    int m_spacing;
    int m_maxColumns;
    QList<QWidget *> m_items;
};

} // namespace site_shell
