#pragma once

#include <QPainterPath>
#include <QRectF>

namespace room_screens {

// The outline of a chat bubble: corners of radius 20, except the top corner on the speaker's
// side (top right for the user, top left for the companion), which has radius 4.
QPainterPath roomBubblePath(const QRectF &box, bool user);

} // namespace room_screens
