/*
 * Checks two widgets by what they show: the colour a label resolves from its parent's palette, and
 * the height, accessible name and painted pixels of a list row. No window is shown; grab() paints
 * the rows into images, and ink is counted inside fixed rectangles.
 */
#include "core/appearance/site_palette.h"
#include "site_shell/site_label.h"
#include "site_shell/site_list_row.h"
#include "site_shell_fixture.h"

#include <QImage>
#include <QVBoxLayout>

namespace {

// A theme change reaches a label through the palette it inherits from its parent.
TEST(SiteLabelTest, FollowsAThemeChangeOfItsParent)
{
    QWidget parent;
    core::applySitePalette(&parent, core::SitePalette(core::SiteSeason::Spring, false));
    auto *label = new site_shell::SiteLabel(QStringLiteral("标题"), site_shell::SiteLabel::Tone::Ink, 20, QFont::Normal, &parent);
    const QColor light = core::SitePalette(core::SiteSeason::Spring, false).ink();
    const QColor dark = core::SitePalette(core::SiteSeason::Spring, true).ink();
    // Were both inks the same, the check after the switch would pass without any change reaching
    // the label.
    ASSERT_NE(light, dark);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), light);

    core::applySitePalette(&parent, core::SitePalette(core::SiteSeason::Spring, true));
    // Only the Window role differs in this copy, so a further palette change by the parent must
    // leave the label with the dark ink.
    QPalette flipped = parent.palette();
    flipped.setColor(QPalette::Window, Qt::black);
    parent.setPalette(flipped);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), dark);
}

TEST(SiteListRowTest, ALeadingIconMovesTheTextsAndSetsTheLeastHeight)
{
    site_shell::SiteListRow plain(QStringLiteral("月下五子棋"), QStringLiteral("一行说明"));
    site_shell::SiteListRow row(QStringLiteral("月下五子棋"), QStringLiteral("一行说明"));
    row.setLeadingIcon(QStringLiteral(":/site_shell/icons/gamepad.svg"), 56);
    // 76 is the icon's 56 plus 10 above and below. The plain row has to stay under it, which shows
    // that the icon sets the height.
    EXPECT_GE(row.heightForWidth(400), 56 + 2 * 10);
    EXPECT_LT(plain.heightForWidth(400), 56 + 2 * 10);

    row.setSubtitle(QStringLiteral("另一行"));
    EXPECT_EQ(row.accessibleName(), QStringLiteral("月下五子棋, 另一行"));
    for (site_shell::SiteListRow *shown : {&plain, &row}) {
        shown->resize(400, shown->heightForWidth(400));
        shown->setTrailingIcon(QString());
    }
    // The icon fills the start of the row where the plain row begins its title.
    const QImage withIcon = row.grab().toImage();
    const QImage without = plain.grab().toImage();
    // Pixel (2, 2) stands for the background. QRect's bottom() and right() are inclusive, hence
    // <=.
    const auto inked = [](const QImage &image, const QRect &area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixelColor(x, y) != image.pixelColor(2, 2);
        }
        return count;
    };
    // For a row 76 high this covers x 14 to 69 and y 18 to 57.
    const QRect start(14, withIcon.height() / 2 - 20, 56, 40);
    EXPECT_GT(inked(withIcon, start), 200);
    EXPECT_EQ(row.leadingIcon(), QStringLiteral(":/site_shell/icons/gamepad.svg"));
    EXPECT_GT(inked(without, QRect(14, 10, 40, 12)), 0);
}

} // namespace
