#pragma once

#include <QPainterPath>
#include <QRectF>

class QColor;
class QPainter;

namespace room_screens {

// The outline of a chat bubble: corners of radius 20, except the top corner on the speaker's
// side (top right for the user, top left for the companion), which has radius 4.
QPainterPath roomBubblePath(const QRectF &box, bool user);

// A one-pixel line along roomBubblePath(box, user) for a box on half-pixel edges: the straight
// sides as pixel rows and columns, only the corners stroked. Stroking the whole path antialiased
// cost a good part of every scroll step's paint.
void paintRoomBubbleOutline(QPainter &painter, const QRectF &box, bool user, const QColor &colour);

} // namespace room_screens
