/*
 * Computes the shape of a rounded box with one sharper top corner, as a path for filling and as a
 * thin outline painted directly. Both functions take their radii from cornersOf, so an outline
 * fits a fill made with the same box and user flag.
 */
#include "room_screens/transcript/room_bubble_box.h"

#include <QPainter>

#include <algorithm>

namespace room_screens {

namespace {

// Unpacked by position in structured bindings, so the field order matters. Both bottom corners
// share one radius.
struct Corners
{
    double topLeft;
    double topRight;
    double bottom;
};

Corners cornersOf(const QRectF &box, bool user)
{
    // Half the shorter side, so two corners on one side can't overlap. A 100 by 30 box gets radii
    // 15 and 4; at a height of 6 all of them are 3.
    const double limit = std::min(box.width(), box.height()) / 2;
    const double round = std::min(20.0, limit);
    const double sharp = std::min(4.0, limit);
    return {user ? round : sharp, user ? sharp : round, round};
}

} // namespace

QPainterPath roomBubblePath(const QRectF &box, bool user)
{
    const auto [topLeft, topRight, bottom] = cornersOf(box, user);

    QPainterPath path;
    // Goes clockwise from the end of the top left corner. Positive angles turn counter-clockwise
    // in Qt, hence the -90 sweeps; each arc starts where the line before it ended.
    path.moveTo(box.left() + topLeft, box.top());
    path.lineTo(box.right() - topRight, box.top());
    path.arcTo(QRectF(box.right() - 2 * topRight, box.top(), 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(box.right(), box.bottom() - bottom);
    path.arcTo(QRectF(box.right() - 2 * bottom, box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(box.left() + bottom, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(box.left(), box.top() + topLeft);
    path.arcTo(QRectF(box.left(), box.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

void paintRoomBubbleOutline(QPainter &painter, const QRectF &box, bool user, const QColor &colour)
{
    const auto [topLeft, topRight, bottom] = cornersOf(box, user);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Flat caps: an arc ends where its side begins, with no pixel painted twice.
    painter.setPen(QPen(colour, 1, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree and these arcs run counter-clockwise, so the start
    // angles differ from those in roomBubblePath.
    painter.drawArc(QRectF(box.left(), box.top(), 2 * topLeft, 2 * topLeft), 90 * 16, 90 * 16);
    painter.drawArc(QRectF(box.right() - 2 * topRight, box.top(), 2 * topRight, 2 * topRight), 0, 90 * 16);
    painter.drawArc(QRectF(box.right() - 2 * bottom, box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270 * 16, 90 * 16);
    painter.drawArc(QRectF(box.left(), box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 180 * 16, 90 * 16);
    // Each side is a strip reaching half a pixel either way from the edge. With the top at 10.5 it
    // covers 10 to 11, exactly one pixel row, and stops where the corner arcs begin.
    painter.fillRect(QRectF(box.left() + topLeft, box.top() - 0.5, box.width() - topLeft - topRight, 1), colour);
    painter.fillRect(QRectF(box.left() + bottom, box.bottom() - 0.5, box.width() - 2 * bottom, 1), colour);
    painter.fillRect(QRectF(box.left() - 0.5, box.top() + topLeft, 1, box.height() - topLeft - bottom), colour);
    painter.fillRect(QRectF(box.right() - 0.5, box.top() + topRight, 1, box.height() - topRight - bottom), colour);
    painter.restore();
}

} // namespace room_screens
