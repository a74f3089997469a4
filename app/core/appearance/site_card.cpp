#include "core/appearance/site_card.h"

#include "core/appearance/site_palette.h"
#include "core/appearance/theme_transition.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include <cmath>

namespace core {

namespace {

SiteCard::Shape blendShapes(const SiteCard::Shape &from, const SiteCard::Shape &to, double t)
{
    return {lerpColor(from.fill, to.fill, t), lerpColor(from.border, to.border, t),
            from.radius + (to.radius - from.radius) * t};
}

} // namespace

SiteCard::SiteCard(QWidget *child, int padding, QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_padding(padding),
      m_glide(this, kShapeMillis, blendShapes, [this] {
          updateMask();
          update();
      })
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(0);
    m_glide.reset(paletteShape());
    setChild(child);
}

void SiteCard::setChild(QWidget *child)
{
    if (child == m_child)
        return;
    delete m_child;
    m_child = child;
    if (child)
        m_layout->addWidget(child);
}

void SiteCard::setPadding(int padding)
{
    m_padding = padding;
    m_layout->setContentsMargins(padding, padding, padding, padding);
}

void SiteCard::setClipsContent(bool clips)
{
    m_clips = clips;
    updateMask();
}

void SiteCard::setRadius(qreal radius)
{
    m_radius = radius;
    m_glide.retarget(paletteShape());
}

SiteCard::Shape SiteCard::paletteShape() const
{
    const SitePalette palette = SitePalette::of(this);
    return {palette.surface(), palette.line(), m_radius};
}

bool SiteCard::event(QEvent *event)
{
    if (m_glide.isLookChange(event))
        m_glide.retarget(paletteShape());
    return QWidget::event(event);
}

void SiteCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Shape &shape = m_glide.shown();
    if (!paintPieces(painter, shape))
        paintOutline(painter, size(), shape);
}

namespace {

QPainterPath outlinePath(QSize size, qreal radius)
{
    QPainterPath card;
    card.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return card;
}

// The corner of outline that the quarter curve at element index rounds: the curve between the
// two edges it joins, each edge carried on past the corner square (reach points further), closed
// around the inside. The curve keeps the very points of the whole outline.
QPainterPath cornerPiece(const QPainterPath &outline, int index, qreal reach)
{
    const QPointF start = outline.elementAt(index - 1);
    const QPointF first = outline.elementAt(index);
    const QPointF second = outline.elementAt(index + 1);
    const QPointF end = outline.elementAt(index + 2);
    // Each edge runs along one axis: from start back the way the curve leaves it, from end on
    // the way the curve arrives.
    const QPointF leaving = first - start;
    const QPointF arriving = end - second;
    const bool startVertical = std::abs(leaving.y()) > std::abs(leaving.x());
    const QPointF before = startVertical ? QPointF(start.x(), start.y() - std::copysign(reach, leaving.y()))
                                         : QPointF(start.x() - std::copysign(reach, leaving.x()), start.y());
    const QPointF after = startVertical ? QPointF(end.x() + std::copysign(reach, arriving.x()), end.y())
                                        : QPointF(end.x(), end.y() + std::copysign(reach, arriving.y()));
    QPainterPath piece(before);
    piece.lineTo(start);
    piece.cubicTo(first, second, end);
    piece.lineTo(after);
    piece.lineTo(startVertical ? QPointF(after.x(), before.y()) : QPointF(before.x(), after.y()));
    piece.closeSubpath();
    return piece;
}

void fillAndStroke(QPainter &painter, const QPainterPath &path, const SiteCard::Shape &shape)
{
    painter.fillPath(path, shape.fill);
    painter.setPen(QPen(shape.border, 1));
    painter.drawPath(path);
}

} // namespace

void SiteCard::paintOutline(QPainter &painter, QSize size, const Shape &shape)
{
    fillAndStroke(painter, outlinePath(size, shape.radius), shape);
}

bool SiteCard::paintPieces(QPainter &painter, const Shape &shape) const
{
    // Away from the corners the outline is whole pixels: a border line one pixel wide over the
    // fill, both opaque, cover them fully. Only each corner square needs the curve, drawn from
    // the same points with the edges beside it; the whole outline costs in proportion to its
    // length. With see-through colours, a radius under two pixels, or a scaled or part-pixel
    // painter, the whole outline is drawn.
    const QTransform &device = painter.deviceTransform();
    const bool wholePixels = device.type() <= QTransform::TxTranslate && device.dx() == std::round(device.dx())
                             && device.dy() == std::round(device.dy());
    const int corner = int(std::ceil(shape.radius)) + 2;
    const int w = width();
    const int h = height();
    if (!wholePixels || shape.fill.alpha() != 255 || shape.border.alpha() != 255 || shape.radius < 2
        || w < 2 * corner + 2 || h < 2 * corner + 2)
        return false;
    const QPainterPath outline = outlinePath(size(), shape.radius);
    // The curves have to meet the edges on half pixels, as with a radius of whole or half
    // pixels: at some sizes the outline's corners come out a hair off them, and the whole
    // outline is then drawn a hair otherwise.
    const auto onHalfPixels = [](const QPointF &point) {
        return point.x() * 2 == std::round(point.x() * 2) && point.y() * 2 == std::round(point.y() * 2);
    };
    QList<int> curves;
    for (int i = 1; i < outline.elementCount(); ++i) {
        const QPainterPath::Element element = outline.elementAt(i);
        if (element.type != QPainterPath::CurveToElement)
            continue;
        if (i + 2 >= outline.elementCount() || !onHalfPixels(outline.elementAt(i - 1))
            || !onHalfPixels(outline.elementAt(i + 2)))
            return false;
        curves.append(i);
    }
    if (curves.size() != 4)
        return false;
    for (int index : std::as_const(curves)) {
        const QPointF middle = outline.elementAt(index);
        const QPoint square(middle.x() < w / 2.0 ? 0 : w - corner, middle.y() < h / 2.0 ? 0 : h - corner);
        painter.setClipRect(QRect(square, QSize(corner, corner)));
        fillAndStroke(painter, cornerPiece(outline, index, corner + 2), shape);
    }
    painter.setClipping(false);
    painter.fillRect(QRect(corner, 0, w - 2 * corner, 1), shape.border);
    painter.fillRect(QRect(corner, h - 1, w - 2 * corner, 1), shape.border);
    painter.fillRect(QRect(0, corner, 1, h - 2 * corner), shape.border);
    painter.fillRect(QRect(w - 1, corner, 1, h - 2 * corner), shape.border);
    painter.fillRect(QRect(corner, 1, w - 2 * corner, h - 2), shape.fill);
    painter.fillRect(QRect(1, corner, corner - 1, h - 2 * corner), shape.fill);
    painter.fillRect(QRect(w - corner, corner, corner - 1, h - 2 * corner), shape.fill);
    return true;
}

void SiteCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void SiteCard::updateMask()
{
    if (!m_clips) {
        clearMask();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_glide.shown().radius, m_glide.shown().radius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace core

#include "moc_site_card.cpp"
