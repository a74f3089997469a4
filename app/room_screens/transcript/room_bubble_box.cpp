#include "room_screens/transcript/room_bubble_box.h"

#include <algorithm>

namespace room_screens {

QPainterPath roomBubblePath(const QRectF &box, bool user)
{
    const double limit = std::min(box.width(), box.height()) / 2;
    const double round = std::min(20.0, limit);
    const double sharp = std::min(4.0, limit);
    const double topLeft = user ? round : sharp;
    const double topRight = user ? sharp : round;
    const double bottom = round;

    QPainterPath path;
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

} // namespace room_screens
