/*
 * Resizes one page heading through three widths and clicks a pill that starts selected. Because
 * the same heading is reused, each row also shows that the layout moves on from the row before.
 * The pill's clicks are counted by its callback, while its checked state changes only through
 * setSelected.
 */
#include "community/site/site_page_views.h"
#include "site_shell/site_label.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace community_site_test {
namespace {

TEST(SitePageHeading, TitleSizeAndActionFollowTheWidth)
{
    struct Case
    {
        int width;
        int titleSize;
        bool beside;
    };
    const Case cases[] = {{900, 38, true}, {680, 28, true}, {420, 28, false}};
    auto *action = new QPushButton(QStringLiteral("go"));
    community::SitePageHeading heading(QStringLiteral("主舞台"), QStringLiteral("sub"), QStringLiteral("KICKER"), action);
    heading.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        heading.resize(c.width, 200);
        QTest::qWait(10);
        EXPECT_EQ(heading.titleLabel()->font().pixelSize(), c.titleSize);
        EXPECT_EQ(heading.actionBeside(), c.beside);
        const QPoint title = heading.titleLabel()->mapTo(&heading, QPoint());
        const QPoint button = action->mapTo(&heading, QPoint());
        // Both points are in heading coordinates. The button counts as below once its top passes
        // the middle of the title, which must hold at 420 and fail at 900 and 680.
        EXPECT_EQ(button.y() > title.y() + heading.titleLabel()->height() / 2, !c.beside);
    }
}

TEST(SitePill, ATapCallsBackWhetherOrNotSelectedAndFlipsNothing)
{
    int taps = 0;
    community::SitePill pill(QStringLiteral("最新"), true, [&] { ++taps; });
    pill.click();
    EXPECT_TRUE(pill.isChecked());
    pill.setSelected(false);
    pill.click();
    EXPECT_FALSE(pill.isChecked());
    EXPECT_EQ(taps, 2);
}

} // namespace
} // namespace community_site_test
