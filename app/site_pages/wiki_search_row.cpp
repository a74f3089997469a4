/*
 * Draws one search result by hand and reports a click on it. setResult() stores the texts, the
 * route and the callback and asks for a repaint; paintEvent() draws from those fields, and
 * mouseReleaseEvent() passes the stored route to the callback.
 */
#include "site_pages/wiki_search_row.h"

#include "core/appearance/site_palette.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace site_pages {

WikiSearchRow::WikiSearchRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wiki-search-result"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    // Repaints the row when the pointer enters or leaves, which paintEvent() needs for its
    // underMouse() colour.
    setAttribute(Qt::WA_Hover);
}

void WikiSearchRow::setResult(const QString &label, const QString &meta, const QString &route, std::function<void(const QString &)> open)
{
    m_label = label;
    m_meta = meta;
    m_route = route;
    m_open = std::move(open);
    setProperty("route", route);
    setAccessibleName(label);
    setVisible(!route.isEmpty());
    update();
}

void WikiSearchRow::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel outline on the pixels, so it stays sharp and is not
    // cut at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.line(), 1));
    painter.setBrush(underMouse() ? palette.selected() : palette.surface());
    painter.drawRoundedRect(box, 10, 10);
    QFont title = font();
    title.setPixelSize(14);
    title.setWeight(QFont::DemiBold);
    QFont small = font();
    small.setPixelSize(12);
    // 10 on the left and 26 on the right: at a width of 300 the text ends at 274 and the arrow's
    // box starts at 276.
    const int textWidth = width() - 36;
    painter.setPen(palette.ink());
    painter.setFont(title);
    painter.drawText(QRect(10, 5, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(title).elidedText(m_label, Qt::ElideRight, textWidth));
    painter.setPen(palette.muted());
    painter.setFont(small);
    painter.drawText(QRect(10, 24, textWidth, 17), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(m_meta, Qt::ElideRight, textWidth));
    painter.setFont(title);
    painter.drawText(QRect(width() - 24, 0, 16, height()), Qt::AlignCenter, QStringLiteral("›"));
}

void WikiSearchRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing the button outside the row cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
        m_open(m_route);
}

} // namespace site_pages
