/*
 * Checks the colours that RoomStyle gives for a widget and the pixels that CharacterAvatar paints.
 * The style cases make a widget with a dark or light window colour, in most cases apply a
 * SitePalette to it, then build the style and compare its colours as hex text. The avatar cases
 * hold no reference picture: they work out the expected pixel from the placement of a synthetic
 * portrait, or compare two paintings of the same avatar. The palette has to be applied before the
 * style is built, since the style is made from the widget as it stands then.
 */
#include "core/appearance/character_avatar.h"
#include "core/appearance/room_style.h"
#include "printers.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using core::RoomStyle;
using core::SitePalette;
using core::SiteSeason;

namespace {

// HexArgb puts alpha first and Qt writes lower-case digits, so the text is raised to match tables
// such as "#FFAC4D6D", where the leading FF means opaque.
QString argbHex(const QColor &color)
{
    return color.name(QColor::HexArgb).toUpper();
}

// The widget has no parent, so the caller owns it; the tests hold it in a unique_ptr. Just the
// Window role is changed, which is enough for RoomStyle to tell a dark theme from a light one. The
// two colours equal the Spring backgrounds in the table below.
QWidget *themedWidget(bool darkWindow)
{
    auto *widget = new QWidget;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, darkWindow ? QColor(0x15, 0x19, 0x23) : QColor(0xF7, 0xF9, 0xFC));
    widget->setPalette(palette);
    return widget;
}

} // namespace

TEST(RoomStyleTest, GettersFollowSeasonAndPaletteBrightness)
{
    // background surface soft ink line accent primary
    struct Case
    {
        SiteSeason season;
        bool dark;
        const char *colours;
    };
    // In the light rows accent and primary are the same colour; in the dark rows they differ, so a
    // getter that mixed up the two would be caught only there.
    const Case cases[] = {
        {SiteSeason::Spring, false, "#FFF7F9FC #FFFFFFFF #FFEEF2F8 #FF202B46 #FFDFE6F0 #FFAC4D6D #FFAC4D6D"},
        {SiteSeason::Spring, true, "#FF151923 #FF222836 #FF2C3342 #FFEDF0F7 #FF394153 #FFE5A4BC #FFAC4D6D"},
        {SiteSeason::Summer, false, "#FFF3F8FA #FFFCFEFF #FFE7F0F5 #FF203443 #FFD4E2E9 #FF28647D #FF28647D"},
        {SiteSeason::Summer, true, "#FF111C25 #FF1C2B36 #FF263946 #FFE5F1F7 #FF3A5263 #FF8BC0D5 #FF316B86"},
        {SiteSeason::Autumn, false, "#FFFBF7F1 #FFFFFDF9 #FFF3EADE #FF43332A #FFE8DCCC #FF97562B #FF97562B"},
        {SiteSeason::Autumn, true, "#FF211B17 #FF302721 #FF40342A #FFF6EBDC #FF594839 #FFD89C72 #FF9D602F"},
        {SiteSeason::Winter, false, "#FFF5F8FC #FFFDFEFF #FFE8EDF6 #FF2A3550 #FFD8E1EE #FF46628D #FF46628D"},
        {SiteSeason::Winter, true, "#FF151C2C #FF222C40 #FF2D3950 #FFEAF0FF #FF41516D #FFB4C9F4 #FF4F6897"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.season) << (c.dark ? " dark" : " light"));
        std::unique_ptr<QWidget> widget(themedWidget(c.dark));
        core::applySitePalette(widget.get(), SitePalette(c.season, c.dark));
        const RoomStyle style(widget.get());
        const QStringList got{argbHex(style.background()), argbHex(style.surface()), argbHex(style.soft()), argbHex(style.ink()),
                              argbHex(style.line()),       argbHex(style.accent()),  argbHex(style.primary())};
        // Joining the seven colours into one string makes a failure print the whole row, got
        // against expected.
        EXPECT_EQ(got.join(u' '), QString::fromLatin1(c.colours));
        EXPECT_EQ(style.dark(), c.dark);
        // The expected value goes through the same QColor rounding as a surface given alpha 0.92,
        // so exact equality holds here.
        QColor glass = style.surface();
        glass.setAlphaF(0.92f);
        EXPECT_EQ(style.glass(), glass);
        // These three depend on brightness alone: the same pair of values is expected for the four
        // seasons.
        EXPECT_EQ(argbHex(style.success()), c.dark ? QStringLiteral("#FF8DDAB3") : QStringLiteral("#FF23734E"));
        EXPECT_EQ(argbHex(style.warning()), c.dark ? QStringLiteral("#FFEFD196") : QStringLiteral("#FF8A6112"));
        EXPECT_EQ(argbHex(style.danger()), c.dark ? QStringLiteral("#FFFFACBA") : QStringLiteral("#FFAD344B"));
    }
}

TEST(RoomStyleTest, WithoutAPaletteScopeGivesSpringInTheThemeBrightness)
{
    for (bool dark : {false, true}) {
        std::unique_ptr<QWidget> widget(themedWidget(dark));
        // No palette was applied, so brightness comes from the window colour and the season falls
        // back to Spring.
        const RoomStyle style(widget.get());
        EXPECT_EQ(style.dark(), dark);
        EXPECT_EQ(style.palette().season(), SiteSeason::Spring);
        EXPECT_EQ(argbHex(style.surface()), dark ? QStringLiteral("#FF222836") : QStringLiteral("#FFFFFFFF"));
    }
}

TEST(RoomStyleTest, DarkThemeWithALightPaletteTakesEveryColourFromThePalette)
{
    std::unique_ptr<QWidget> widget(themedWidget(true));
    core::applySitePalette(widget.get(), SitePalette(SiteSeason::Winter, false));
    const RoomStyle style(widget.get());
    // The two sources disagree on purpose: dark() answers for the theme, while the colours, status
    // colours included, come from the light palette. Choosing success or danger by dark() would
    // give #FF8DDAB3 and #FFFFACBA instead.
    EXPECT_TRUE(style.dark());
    EXPECT_EQ(argbHex(style.surface()), QStringLiteral("#FFFDFEFF"));
    EXPECT_EQ(argbHex(style.success()), QStringLiteral("#FF23734E"));
    EXPECT_EQ(argbHex(style.danger()), QStringLiteral("#FFAD344B"));
}

TEST(RoomStyleTest, GlassKeepsTheSurfaceChannelsAtAlpha92)
{
    const RoomStyle light(false, SitePalette(SiteSeason::Spring, false));
    // rgb() leaves out the real alpha, so this compares the channels alone. The tolerance of 0.002
    // lets through 0.92 rounded to 235/255 (0.9216) but not 234/255 (0.9176).
    EXPECT_EQ(light.glass().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(light.glass().alphaF(), 0.92, 0.002);
    const RoomStyle winter(true, SitePalette(SiteSeason::Winter, true));
    EXPECT_EQ(winter.glass().rgb(), QColor::fromRgb(0x222C40).rgb());
    EXPECT_NEAR(winter.glass().alphaF(), 0.92, 0.002);
}

// A portrait of 10 x 10 bands: the red channel names the row band, the green one the column
// band, so every avatar pixel tells which part of the portrait it shows.
TEST(CharacterAvatarTest, Size38ShowsThePlacedCropOfTheWholePortrait)
{
    QTemporaryDir dir;
    const int width = 400;
    const int height = 500;
    QImage portrait(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            portrait.setPixel(x, y, qRgb(y / 50 * 25, x / 40 * 25, 128));
    // PNG is lossless, so the band values reach the avatar unchanged; a lossy format would blur
    // the numbers that the test reads back.
    const QString file = dir.filePath(QStringLiteral("portrait.png"));
    ASSERT_TRUE(portrait.save(file));

    core::CharacterAvatar avatar(38, 11, nullptr, file);
    EXPECT_EQ(avatar.size(), QSize(38, 38));
    const QImage shot = avatar.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Stops the test when the grab is not one image pixel per widget pixel, as the geometry below
    // assumes.
    ASSERT_EQ(shot.size(), QSize(38, 38));

    // The portrait is drawn 133 x 166.25 with its top-left corner at (-57.95, -28.215).
    const double scale = 133.0 / width;
    // A factor of 1 would centre the portrait on that axis. 1.22 pushes it further left than
    // centre, and 0.44 keeps it nearer its top edge.
    const QPointF origin((38 - 133.0) / 2 * 1.22, (38 - 166.25) / 2 * 0.44);
    int checked = 0;
    for (int y = 6; y < 32; ++y) {
        for (int x = 6; x < 32; ++x) {
            // Maps the centre of an avatar pixel back into the portrait. For x = 19, (19.5 +
            // 57.95) / 0.3325 is about 232.9, column band 5, so green is 125; for y = 19 it is
            // about 143.5, row band 2, so red is 50.
            const double sx = (x + 0.5 - origin.x()) / scale;
            const double sy = (y + 0.5 - origin.y()) / scale;
            const double inColumn = std::fmod(sx, 40);
            const double inRow = std::fmod(sy, 50);
            // Four portrait pixels are about 1.3 avatar pixels, so samples near a band edge, where
            // smoothing mixes two bands, are left out.
            if (inColumn < 4 || inColumn > 36 || inRow < 4 || inRow > 46)
                continue;
            const QRgb pixel = shot.pixel(x, y);
            ASSERT_EQ(qRed(pixel), int(sy) / 50 * 25) << x << "," << y;
            ASSERT_EQ(qGreen(pixel), int(sx) / 40 * 25) << x << "," << y;
            ++checked;
        }
    }
    // Guards against a pass that compared almost nothing: the loops visit 676 pixels and skip
    // those near band edges.
    EXPECT_GT(checked, 200);
    // Corners are cut by the radius of 11; the middle of each edge is not.
    EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shot.pixel(37, 37)), 0);
    EXPECT_EQ(qAlpha(shot.pixel(19, 0)), 255);
    EXPECT_EQ(qAlpha(shot.pixel(0, 19)), 255);
}

// An avatar on the pixel grid (drawn from a finished square) looks as one drawn straight a
// thousandth of a pixel off it, and at twice the pixels it is drawn sharp, not enlarged.
TEST(CharacterAvatarTest, OnThePixelGridItLooksAsDrawnStraight)
{
    // The canvas has room for the avatar at scale 2, which is 76 pixels wide. White beneath it
    // makes the cut corners comparable too.
    const auto drawn = [](double scale, QPointF at) {
        QImage canvas(80, 80, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.scale(scale, scale);
        core::CharacterAvatar::paint(painter, at, 38, 11);
        return canvas;
    };
    const QImage finished = drawn(1, {0, 0});
    const QImage straight = drawn(1, {0.001, 0.001});
    // Counts pixels whose worst channel differs by more than 16; one is enough to fail.
    int far = 0;
    for (int y = 0; y < 38; ++y) {
        for (int x = 0; x < 38; ++x) {
            const QRgb a = finished.pixel(x, y), b = straight.pixel(x, y);
            // The thousandth moves the samples across the sharpest lines by a few shades.
            far += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 16;
        }
    }
    EXPECT_EQ(far, 0);
    EXPECT_EQ(drawn(1, {0, 0}), finished) << "painted again from the finished square";
    const QImage twice = drawn(2, {0, 0});
    // Counts 2 x 2 blocks whose opposite corners differ. A picture enlarged by repeating pixels
    // would give blocks of one colour and a count of 0.
    int sharp = 0;
    for (int y = 6; y < 32; ++y) {
        for (int x = 6; x < 32; ++x)
            sharp += twice.pixel(2 * x, 2 * y) != twice.pixel(2 * x + 1, 2 * y + 1);
    }
    EXPECT_GT(sharp, 50);
}

TEST(CharacterAvatarTest, TheShippedPortraitLoads)
{
    // With no file given the avatar uses its own portrait. A radius of 10 on a size of 20 makes a
    // full circle, whose middle must be opaque.
    core::CharacterAvatar avatar(20, 10);
    const QImage shot = avatar.grab().toImage();
    EXPECT_EQ(qAlpha(shot.pixel(10, 10)), 255);
}
