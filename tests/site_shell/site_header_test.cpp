/*
 * Exercises the site header as a live widget: what it shows at each width, how the sign-in state
 * changes it and where each action leads. The tests create headers inside the fixture's window,
 * resize them directly and ask for visibility relative to the header. Login and navigation end in
 * hooks that count or record, so an action can be checked by its effect. Controllers are found
 * through the fixture's context, and a test that puts a local controller there sets the pointer
 * back to null before that object dies.
 */
#include "core/appearance/site_text_scale.h"
#include "core/update/app_update_button.h"
#include "core/update/app_update_controller.h"
#include "core/window/desktop_window_controller.h"
#include "core/window/desktop_window_scope.h"
#include "navigation_fixture.h"
#include "site_shell/navigation/site_account_picture.h"
#include "site_shell/navigation/site_desktop_navigation.h"
#include "site_shell/search/site_search_dialog.h"
#include "site_shell/navigation/site_explore_menu.h"
#include "site_shell/navigation/site_header.h"
#include "site_shell/navigation/site_mobile_navigation.h"
#include "site_shell/site_avatar.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

namespace site_shell_test {
namespace {

using namespace site_shell;

// Adds a login counter and a builder of headers to the navigation fixture. Each header is a child
// of the window, which owns and deletes it, so a test may create several and compare them.
class SiteHeaderTest : public NavigationFixture
{
protected:
    int logins = 0;

    SiteHeader *header(std::optional<QString> accountName = std::nullopt, std::optional<QString> role = std::nullopt)
    {
        SiteHeaderConfig config;
        config.accountName = std::move(accountName);
        config.accountRole = std::move(role);
        config.onNavigate = recordNavigation();
        config.onLogin = [this] { ++logins; };
        return new SiteHeader(config, &window);
    }
};

TEST_F(SiteHeaderTest, CompactBelowElevenSixtyTimesTheTextScale)
{
    // The limit is 1160 times the scale and is itself still wide: at 1.25 it is 1450, so 1449 is
    // compact and 1450 is not.
    EXPECT_TRUE(SiteHeader::compactAt(1159, 1));
    EXPECT_FALSE(SiteHeader::compactAt(1160, 1));
    EXPECT_TRUE(SiteHeader::compactAt(1449, 1.25));
    EXPECT_FALSE(SiteHeader::compactAt(1450, 1.25));

    SiteHeader *bar = header();
    showWindow(1280);
    // The two limits are independent: below 1160 the desktop parts go, while the search button
    // stays down to 461 and disappears at 460.
    const struct
    {
        int width;
        bool compact;
        bool search;
    } cases[] = {{1280, false, true}, {1159, true, true}, {461, true, true}, {460, true, false}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.width);
        bar->resize(row.width, 76);
        EXPECT_EQ(bar->isCompact(), row.compact);
        EXPECT_EQ(bar->searchButton()->isVisibleTo(bar), row.search);
        EXPECT_EQ(bar->desktopNavigation()->isVisibleTo(bar), !row.compact);
        EXPECT_EQ(bar->enterRoomButton()->isVisibleTo(bar), !row.compact);
        EXPECT_EQ(bar->themeButton()->isVisibleTo(bar), !row.compact);
        EXPECT_EQ(bar->exploreMenu()->config().wide, !row.compact);
    }
    // A body size of 17.5 against the normal 14 gives the scale 1.25. The bar at 1449 would be
    // wide at normal size, so being compact here comes from the text. The size is global and is
    // put back below, or it would reach later tests.
    core::setSiteBodyFontSize(14 * 1.25);
    bar->resize(1449, 76);
    EXPECT_TRUE(bar->isCompact());
    core::setSiteBodyFontSize(14);
    // Without a room in scope there is no search button at any width.
    context.siteRoom = nullptr;
    bar->resize(1280, 76);
    EXPECT_FALSE(bar->searchButton()->isVisibleTo(bar));
}

// Touch-sized bars: the buttons keep their full size (the style sheet of the application, which
// gives them the same, is absent here) and the account picture shows whole.
TEST_F(SiteHeaderTest, IconButtonsKeepTheirSizeInNarrowBars)
{
    SiteHeader *bar = header();
    showWindow(1280);
    for (const int width : {1280, 776, 461, 396}) {
        SCOPED_TRACE(width);
        bar->resize(width, SiteHeader::kCompactHeight);
        // Lets the pending layout work run, so that the sizes read below belong to the new width.
        QApplication::processEvents();
        for (QToolButton *button : {bar->searchButton(), bar->themeButton(), bar->accountButton()}) {
            // A hidden button has no meaningful geometry. The visibility of the search button is
            // checked separately at the end of the loop, so skipping cannot conceal that it is
            // missing.
            if (!button->isVisibleTo(bar))
                continue;
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_GE(button->width(), 44);
            EXPECT_GE(button->height(), 44);
            EXPECT_TRUE(bar->rect().contains(button->geometry()));
        }
        EXPECT_TRUE(bar->accountButton()->rect().contains(bar->accountPicture()->geometry()));
        EXPECT_EQ(bar->searchButton()->isVisibleTo(bar), width > 460);
    }
}

TEST_F(SiteHeaderTest, SignInStatesDecideBellPanelAndPicture)
{
    showWindow(1280);
    // Signed out.
    SiteHeader *out = header();
    out->resize(1280, 76);
    EXPECT_FALSE(out->notificationButton()->isVisibleTo(out));
    EXPECT_EQ(out->accountPicture()->avatar(), nullptr);
    EXPECT_EQ(out->findChild<QToolButton *>(QStringLiteral("site-account-menu")), out->accountButton());

    // Signed in with a picture: bell, avatar keyed by the account.
    room.signInAs(QStringLiteral("7"), QStringLiteral("super_admin"), QStringLiteral("/avatars/7.png"));
    // Built after signInAs, so it starts out with the room's new account; the name and role are
    // handed over as well.
    SiteHeader *in = header(QStringLiteral("user7"), QStringLiteral("super_admin"));
    in->resize(1280, 76);
    EXPECT_TRUE(in->notificationButton()->isVisibleTo(in));
    ASSERT_NE(in->accountPicture()->avatar(), nullptr);
    EXPECT_EQ(in->accountPicture()->avatar()->objectName(), QStringLiteral("nav-account-avatar:7"));
    EXPECT_TRUE(in->administrator());
    EXPECT_TRUE(in->exploreMenu()->config().administrator);

    // Expired with the old name still given: no bell, profile icon, an empty panel account.
    room.expired = true;
    room.notify();
    // Given the old name and role on purpose: the room's expired state must outweigh what the
    // configuration says.
    SiteHeader *expired = header(QStringLiteral("user7"), QStringLiteral("super_admin"));
    expired->resize(1280, 76);
    expired->show();
    EXPECT_FALSE(expired->notificationButton()->isVisibleTo(expired));
    EXPECT_EQ(expired->accountPicture()->avatar(), nullptr);
    // This header was built before the session expired, so it lost its avatar through the
    // notification and not by being rebuilt.
    EXPECT_EQ(in->accountPicture()->avatar(), nullptr);
    expired->accountButton()->click();
    settle();
    auto *panel = mobilePanel();
    ASSERT_NE(panel, nullptr);
    auto *navigation = qobject_cast<SiteMobileNavigation *>(panel->content());
    ASSERT_NE(navigation, nullptr);
    EXPECT_TRUE(navigation->showsAccountView());
    // The panel must not carry on the stale name or the administrator role that this header was
    // configured with.
    EXPECT_EQ(navigation->config().accountName, std::nullopt);
    EXPECT_FALSE(navigation->config().administrator);
    // A value the panel closes with goes to the action handler.
    panel->closeWith(QStringLiteral("/login"));
    settle(20);
    EXPECT_EQ(logins, 1);
}

TEST_F(SiteHeaderTest, ActionTable)
{
    SiteHeader *bar = header();
    showWindow(1280);
    bar->resize(1280, 76);
    bar->act(QStringLiteral("language:ja"));
    settle(20);
    EXPECT_EQ(scopes.locale.language(), QStringLiteral("ja"));
    // A language that is not offered is ignored, and the previous choice stays.
    bar->act(QStringLiteral("language:fr"));
    settle(20);
    EXPECT_EQ(scopes.locale.language(), QStringLiteral("ja"));
    EXPECT_EQ(bar->enterRoomButton()->text(), u8("部屋に入る"));
    // The search tooltip says what it does in the language, not the bare key.
    EXPECT_EQ(bar->searchButton()->toolTip(), u8("汐琥空間を検索"));
    bar->act(QStringLiteral("theme"));
    EXPECT_EQ(themes, 1);
    // Looks like a path but goes to the login hook. The list of navigated paths further down holds
    // only /gallery, which shows that no navigation happened as well.
    bar->act(QStringLiteral("/login"));
    EXPECT_EQ(logins, 1);
    bar->act(QStringLiteral("logout"));
    EXPECT_EQ(room.logoutCalls, 1);
    bar->act(QStringLiteral("/gallery"));
    EXPECT_EQ(navigated, QStringList{QStringLiteral("/gallery")});
    // No music in scope: nothing, not even the hook.
    int music = 0;
    context.showRoomMusic = [&](QWidget *) { ++music; };
    bar->act(QStringLiteral("music"));
    EXPECT_EQ(music, 0);
    EXPECT_FALSE(bar->musicButton()->isVisibleTo(bar));
    bar->act(QStringLiteral("search"));
    settle();
    ASSERT_NE(openSiteSearch(&window), nullptr);
    // Closing the search without a result must not navigate, hence the unchanged count of one
    // below.
    openSiteSearch(&window)->reject();
    settle(20);
    EXPECT_EQ(navigated.size(), 1);
}

TEST_F(SiteHeaderTest, MenuEntriesFollowTheControllersInScope)
{
    SiteHeader *bar = header();
    showWindow(1280);
    QStringList keys;
    for (const auto &[key, label] : bar->extraEntries())
        keys.append(key);
    EXPECT_EQ(keys, (QStringList{"search", "music", "theme", "season", "language:zh", "language:ja", "language:en"}));

    bool fullscreen = false;
    // The two functions stand in for the platform window: one reads the local flag, the other sets
    // it. It starts as false, so the entry is labelled as the way into full screen.
    core::DesktopWindowController windowController(
        true, [&]() -> QCoro::Task<bool> { co_return fullscreen; },
        [&](bool on) -> QCoro::Task<void> {
            fullscreen = on;
            co_return;
        });
    context.window = &windowController;
    // A new header is created once the controller is in scope. Its fullscreen entry lands at index
    // 4, right after search, music, theme and season and before the languages.
    auto *inside = new SiteHeader({}, &window);
    keys.clear();
    QString label;
    for (const auto &[key, text] : inside->extraEntries()) {
        keys.append(key);
        if (key == u"fullscreen")
            label = text;
    }
    EXPECT_EQ(keys.indexOf(QStringLiteral("fullscreen")), 4);
    EXPECT_EQ(label, u8("窗口全屏"));
    // The controller is a local object and dies at the end of this test, while the headers live on
    // in the window, so the scope must let go of it first.
    context.window = nullptr;
}

TEST_F(SiteHeaderTest, UpdateButtonShowsInTheFormOfTheLayoutOnlyWithAnUpdateController)
{
    SiteHeader *bare = header();
    showWindow(1280);
    bare->resize(1280, 76);
    EXPECT_FALSE(bare->wideUpdateButton()->isVisibleTo(bare));
    EXPECT_FALSE(bare->compactUpdateButton()->isVisibleTo(bare));

    core::AppUpdateController update(scopes.preferences);
    context.update = &update;
    SiteHeader *bar = header();
    bar->show();
    // Returns to 1280 after 800 to show that the two forms of the button swap in both directions.
    const struct
    {
        int width;
        bool compact;
    } cases[] = {{1280, false}, {800, true}, {1280, false}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.width);
        bar->resize(row.width, 76);
        EXPECT_EQ(bar->wideUpdateButton()->isVisibleTo(bar), !row.compact);
        EXPECT_EQ(bar->compactUpdateButton()->isVisibleTo(bar), row.compact);
        EXPECT_EQ(bar->compactUpdateButton()->text(), QStringLiteral("App"));
    }
    bar->wideUpdateButton()->click();
    ASSERT_FALSE(navigated.isEmpty());
    EXPECT_EQ(navigated.last(), QStringLiteral("/app/update"));

    // A frame builds its header before it joins the window that holds the controllers.
    auto *frame = new QWidget;
    SiteHeaderConfig config;
    // The frame has no parent yet, so no controller can be found when the header is built and
    // resized. Once the frame joins the window the button must appear without another resize.
    auto *early = new SiteHeader(config, frame);
    early->resize(1280, 76);
    frame->setParent(&window);
    frame->show();
    EXPECT_TRUE(early->wideUpdateButton()->isVisibleTo(early));
    // The frame is deleted while the update controller still exists, and only then is the
    // controller taken out of scope.
    delete frame;
    context.update = nullptr;
}

} // namespace
} // namespace site_shell_test
