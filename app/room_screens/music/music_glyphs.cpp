/*
 * Draws the music controls' glyphs as vector shapes in coordinates from 0 to 1, mapped onto the
 * largest centred square of the given area. musicGlyphIcon uses the same drawing on a transparent
 * pixmap, so painted glyphs and icons share their shapes.
 */
#include "room_screens/music/music_glyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace room_screens {

namespace {

QPainterPath triangle(QPointF a, QPointF b, QPointF c)
{
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

} // namespace

void paintMusicGlyph(QPainter &painter, MusicGlyph glyph, const QRectF &area, const QColor &color)
{
    // Paired with restore() at the end, so the pen, brush and render hint set here do not leak
    // into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(area.width(), area.height());
    const QRectF r(area.center().x() - s / 2, area.center().y() - s / 2, s, s);
    // Maps fractions to the square: with r at (10, 0) and a side of 20, at(0.5, 0.25) is (20, 5).
    auto at = [&r](qreal x, qreal y) { return QPointF(r.left() + x * r.width(), r.top() + y * r.height()); };
    // The stroke grows with the glyph but stays at least 1.5 wide: a side of 24 gives 2.16, a side
    // of 16 would give 1.44 and uses 1.5.
    QPen pen(color, std::max<qreal>(1.5, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case MusicGlyph::Previous:
        // Previous and Next mirror each other around x = 0.5 (tip at 0.36 against 0.64), so a
        // change to one needs its mirror in the other.
        painter.fillPath(triangle(at(0.8, 0.22), at(0.8, 0.78), at(0.36, 0.5)), color);
        painter.fillRect(QRectF(at(0.2, 0.22), at(0.3, 0.78)), color);
        break;
    case MusicGlyph::Next:
        painter.fillPath(triangle(at(0.2, 0.22), at(0.2, 0.78), at(0.64, 0.5)), color);
        painter.fillRect(QRectF(at(0.7, 0.22), at(0.8, 0.78)), color);
        break;
    case MusicGlyph::Play:
        painter.fillPath(triangle(at(0.3, 0.18), at(0.3, 0.82), at(0.82, 0.5)), color);
        break;
    case MusicGlyph::Pause:
        painter.fillRect(QRectF(at(0.26, 0.2), at(0.42, 0.8)), color);
        painter.fillRect(QRectF(at(0.58, 0.2), at(0.74, 0.8)), color);
        break;
    case MusicGlyph::Speaker: {
        QPainterPath body(at(0.12, 0.38));
        body.lineTo(at(0.3, 0.38));
        body.lineTo(at(0.52, 0.18));
        body.lineTo(at(0.52, 0.82));
        body.lineTo(at(0.3, 0.62));
        body.lineTo(at(0.12, 0.62));
        body.closeSubpath();
        painter.fillPath(body, color);
        painter.setPen(pen);
        // Qt counts angles in sixteenths of a degree from three o'clock, so each wave spans 50
        // degrees below to 50 above the horizontal, opening to the right.
        painter.drawArc(QRectF(at(0.46, 0.3), at(0.74, 0.7)), -50 * 16, 100 * 16);
        painter.drawArc(QRectF(at(0.46, 0.16), at(0.9, 0.84)), -50 * 16, 100 * 16);
        break;
    }
    case MusicGlyph::Note:
        painter.setPen(pen);
        painter.drawLine(at(0.62, 0.72), at(0.62, 0.18));
        painter.drawLine(at(0.62, 0.18), at(0.84, 0.3));
        // The stem and flag are stroked, but the head is only filled; keeping the pen would
        // enlarge it by half the stroke width.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(at(0.3, 0.6), at(0.64, 0.86)));
        break;
    case MusicGlyph::Close:
        painter.setPen(pen);
        painter.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        painter.drawLine(at(0.75, 0.25), at(0.25, 0.75));
        break;
    }
    painter.restore();
}

QIcon musicGlyphIcon(MusicGlyph glyph, int size, const QColor &color)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Device pixels: size 20 at a ratio of 1.5 makes a 30-pixel pixmap. Setting the ratio on it
    // lets the drawing below keep using logical coordinates.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMusicGlyph(painter, glyph, QRectF(0, 0, size, size), color);
    // Painting must be finished before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace room_screens
