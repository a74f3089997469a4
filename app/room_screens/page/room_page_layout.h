#pragma once

#include <QRectF>

namespace room_screens {

// Where the room page puts its parts for a given window: pure, recomputed on every resize.
struct RoomPageLayout
{
    bool mobile = false;
    bool landscapePhone = false;
    bool squeezed = false;
    bool shortPage = false;
    bool keyboard = false;
    double headerHeight = 0;
    // Desktop: the header bar, and the row holding the stage and the workspace card.
    QRectF header;
    QRectF stage;
    QRectF workspace;
    // Touch layout: the conversation card's rectangle; the header is empty when hidden.
    QRectF conversationCard;
    QPointF toolsButton;
    // The right edge of the settings button and its top.
    QPointF settingsButtonTopRight;
    bool showsHeader = true;
    bool showsTools = true;
};

// width and height: the page's size; keyboard: the on-screen keyboard's height (0 on the
// desktop); textScale: the site's text scale.
RoomPageLayout roomPageLayout(double width, double height, double keyboard = 0, double textScale = 1);

} // namespace room_screens
