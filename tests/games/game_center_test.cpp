/*
 * Exercises the game centre page in two ways: as a separate page with a recording navigation
 * callback, and through the application's own navigator. The fixture starts the application
 * harness and gives the room up to five seconds to finish loading. The first test compares each
 * row with the static entry list and clicks it. The second goes through route, language, theme and
 * row click in one sequence, so its later steps rely on the state left by the earlier ones.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "games/game_center_page.h"
#include "games/gomoku/gomoku_page.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "site_shell/site_list_row.h"
#include "wait_for.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class GameCenterTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;

    void SetUp() override { ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000)); }
};

TEST_F(GameCenterTest, EachRowNavigatesByItsPathOnly)
{
    QStringList navigations;
    // The callback only records the path, so a click on this page must leave the application's
    // navigator where it was.
    games::GameCenterPage page(app.root()->context(), [&](const QString &path) { navigations.append(path); }, {});
    page.resize(1280, 820);
    page.show();
    const QWidget *before = app.navigator()->currentPage();
    for (const games::GameCenterEntry &entry : games::GameCenterPage::entries()) {
        SCOPED_TRACE(entry.path.toStdString());
        // Cleared for each row, so the comparison after the click expects exactly one path; a
        // second call or a leftover would fail it.
        navigations.clear();
        site_shell::SiteListRow *row = page.row(entry.path);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(), entry.name);
        EXPECT_EQ(row->subtitle(), entry.description);
        QTest::mouseClick(row, Qt::LeftButton);
        EXPECT_EQ(navigations, QStringList{entry.path});
        // The row builds no page of its own.
        EXPECT_EQ(app.navigator()->currentPage(), before);
    }
    EXPECT_EQ(games::GameCenterPage::entries().size(), 2);
    EXPECT_EQ(page.row(QStringLiteral("/game/gomoku"))->leadingIcon(), QStringLiteral(":/games/icons/grid.svg"));
    EXPECT_EQ(page.row(QStringLiteral("/game/miralen-run"))->leadingIcon(), QStringLiteral(":/site_shell/icons/gamepad.svg"));
}

TEST_F(GameCenterTest, TheRouteTableBuildsTheCentreAndGomoku)
{
    app.navigator()->push(QStringLiteral("/game"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/game")));
    auto *centre = qobject_cast<games::GameCenterPage *>(app.navigator()->currentPage());
    ASSERT_NE(centre, nullptr);
    // Waits for the language change to finish, since the texts below are compared in English.
    test_support::waitFor(app.root()->context().locale->setLanguage(QStringLiteral("en")));
    EXPECT_EQ(centre->row(QStringLiteral("/game/gomoku"))->text(), QStringLiteral("Moonlit Gomoku"));
    EXPECT_EQ(centre->row(QStringLiteral("/game/miralen-run"))->subtitle(),
              QStringLiteral("Run to the beat and take on stages and scores."));
    // The line follows a change of theme like the rest of the page.
    auto *line = centre->findChild<QLabel *>(QStringLiteral("game-center-line"));
    ASSERT_NE(line, nullptr);
    const QColor before = line->palette().color(QPalette::WindowText);
    app.root()->context().toggleTheme();
    ASSERT_TRUE(QTest::qWaitFor([&] { return core::SitePalette::of(line).ink() != before; }, 3000));
    // The palette may report the new ink before the label has taken it, so events run a little
    // longer before the two are compared.
    QTest::qWait(50);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), core::SitePalette::of(line).ink());
    QTest::mouseClick(centre->row(QStringLiteral("/game/gomoku")), Qt::LeftButton);
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/game/gomoku")));
    EXPECT_NE(qobject_cast<games::GomokuPage *>(app.navigator()->currentPage()), nullptr);
}

} // namespace
