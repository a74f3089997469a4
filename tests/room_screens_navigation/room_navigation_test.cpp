#include "core/app_context.h"
#include "room_controller_fixture.h"
#include "room_screens/navigation/room_navigation.h"

#include <QWidget>

namespace {

class RoomNavigationTest : public room_engine_tests::RoomControllerFixture
{
protected:
    // The bar under a window that carries the application context with the room controller, as
    // the root hangs it; withController false leaves the controller out of the context.
    room_screens::RoomNavigation &build(bool withController, std::function<void()> onAccount = {})
    {
        context.session = withController ? &controller.session() : nullptr;
        context.onToggleTheme = [this] { ++themes; };
        core::AppContext::install(&window, &context);
        bar = new room_screens::RoomNavigation([this](const QString &path) { paths.append(path); }, std::move(onAccount),
                                               &window);
        window.resize(1280, 68);
        bar->setGeometry(0, 0, 1280, 68);
        window.show();
        return *bar;
    }
    const site_shell::SiteHeaderConfig &config() const { return bar->header()->config(); }

    core::AppContext context;
    QWidget window;
    room_screens::RoomNavigation *bar = nullptr;
    QStringList paths;
    int themes = 0;
};

TEST_F(RoomNavigationTest, ShowsTheSignedInAccountAndPassesItsActionsOn)
{
    initialize();
    signIn(42);
    int accounts = 0;
    build(true, [&] { ++accounts; });
    ASSERT_TRUE(config().accountName);
    EXPECT_EQ(*config().accountName, QStringLiteral("四十二"));
    EXPECT_EQ(config().accountRole, std::optional<QString>(QStringLiteral("user")));
    EXPECT_FALSE(config().overlay);
    EXPECT_EQ(bar->header()->geometry(), QRect(0, 0, 1280, 68));

    bar->header()->act(QStringLiteral("/login"));
    bar->header()->act(QStringLiteral("/wiki"));
    bar->header()->act(QStringLiteral("theme"));
    EXPECT_EQ(accounts, 1);
    EXPECT_EQ(paths, QStringList{QStringLiteral("/wiki")});
    EXPECT_EQ(themes, 1);
}

// The bar does not follow the controller by itself: the account shows as of the last refresh,
// and an expired session with its remembered account reads as signed out.
TEST_F(RoomNavigationTest, ExpiredSessionShowsSignedOutAfterRefresh)
{
    initialize();
    signIn(42);
    build(true);
    ASSERT_TRUE(config().accountName);
    controller.expireSession();
    ASSERT_TRUE(controller.account());
    EXPECT_TRUE(config().accountName);
    bar->refresh();
    EXPECT_FALSE(config().accountName);
    EXPECT_FALSE(config().accountRole);
}

// No controller in reach and no account action: the signed-out header whose sign-in entry is
// still callable and does nothing.
TEST_F(RoomNavigationTest, WithoutControllerOrActionShowsSignedOutHeader)
{
    initialize();
    signIn(42);
    build(false);
    EXPECT_FALSE(config().accountName);
    ASSERT_TRUE(config().onLogin);
    bar->header()->act(QStringLiteral("/login"));
    EXPECT_TRUE(paths.isEmpty());
}

// Built before it reaches the context (as a page is, before the navigator takes it), the bar
// reads the account once it is shown there.
TEST_F(RoomNavigationTest, ReadsTheAccountWhenShownUnderTheContext)
{
    initialize();
    signIn(42);
    context.session = &controller.session();
    core::AppContext::install(&window, &context);
    auto *page = new QWidget;
    bar = new room_screens::RoomNavigation([](const QString &) {}, {}, page);
    EXPECT_FALSE(config().accountName);
    page->setParent(&window);
    window.show();
    page->show();
    ASSERT_TRUE(config().accountName);
    EXPECT_EQ(*config().accountName, QStringLiteral("四十二"));
}

} // namespace
