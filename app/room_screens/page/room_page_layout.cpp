/*
 * Turns the page size, keyboard height and text scale into rectangles, either for a wide
 * two-column page or for a touch page whose card lies over a full-page stage. The flags and the
 * header height come first because the branches depend on them; fields a branch doesn't set keep
 * their defaults.
 */
#include "room_screens/page/room_page_layout.h"

#include <algorithm>

namespace room_screens {

namespace {

constexpr double kTouchWidth = 860;
constexpr double kMaxHeaderWidth = 1320;
constexpr double kStageFlex = 138;
constexpr double kCardFlex = 100;
constexpr double kRowGap = 17;

} // namespace

RoomPageLayout roomPageLayout(double width, double height, double keyboard, double textScale)
{
    RoomPageLayout out;
    out.mobile = width <= kTouchWidth;
    out.keyboard = keyboard > 0;
    // At scale 1 the text sum is 25.2 + 12 + 24 = 61.2, so touch gets 61.2 and desktop its minimum
    // of 68.
    out.headerHeight = std::max(out.mobile ? 60.0 : 68.0, 1.2 * 21 * textScale + 1.2 * 10 * textScale + 24);
    out.landscapePhone = out.mobile && height < 500 && keyboard == 0;
    out.squeezed = out.mobile && keyboard > 0 && height - keyboard < 240;
    out.shortPage = height < 700;
    const double a = out.headerHeight;

    if (!out.mobile) {
        const double inset = std::max((width - kMaxHeaderWidth) / 2, 24.0);
        out.header = QRectF(inset, 16, width - 2 * inset, a);
        const double top = std::max(36 + a, 104.0);
        const double rowWidth = std::max(width - 48 - kRowGap, 0.0);
        // The columns share what margins and gap leave, 138 to 100: a width of 1255 leaves 1190,
        // so the stage gets 690 and the workspace 500.
        const double stageWidth = rowWidth * kStageFlex / (kStageFlex + kCardFlex);
        const double rowHeight = std::max(height - 20 - top, 0.0);
        out.stage = QRectF(24, top, stageWidth, rowHeight);
        out.workspace = QRectF(24 + stageWidth + kRowGap, top, rowWidth - stageWidth, rowHeight);
        return out;
    }

    out.stage = QRectF(0, 0, width, height);
    out.showsTools = !out.squeezed;
    out.showsHeader = !out.squeezed && !out.keyboard;
    if (out.showsHeader)
        out.header = QRectF(12, 10, width - 24, a);
    out.toolsButton = QPointF(16, a + 22);
    out.settingsButtonTopRight = QPointF(width - 16, a + 22);

    // With the keyboard up, the card starts 24% down the visible height but at least 134 down: 400
    // visible gives 134, 700 gives 168.
    double top = 0;
    if (out.squeezed)
        top = 8;
    else if (out.keyboard)
        top = std::min(std::max(0.24 * (height - keyboard), 134.0), std::max(height - keyboard - 100, 84.0));
    else if (out.landscapePhone)
        top = 134;
    else
        top = out.shortPage ? 0.39 * height : 0.44 * height;
    const double left = out.landscapePhone ? 0.35 * width : 0;
    const double bottom = height - 12 - keyboard;
    out.conversationCard = QRectF(left, top, width - left, std::max(bottom - top, 0.0));
    return out;
}

} // namespace room_screens
