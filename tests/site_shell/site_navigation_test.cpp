/*
 * Drives the navigation widgets inside a test window by clicks, keys and panel results, then
 * compares labels, entry keys, focus and what the callbacks received. The fixture supplies the
 * window, the language and season scopes, the room and the recording lists. A language set through
 * the scopes has to reach widgets that already exist, so labels are read again from the same
 * objects. Panels opened by a button are looked at only after settle() has run. Placement, column
 * and activity rules are called directly with plain numbers and paths.
 */
#include "navigation_fixture.h"
#include "site_shell/navigation/site_desktop_navigation.h"
#include "site_shell/navigation/site_explore_menu.h"
#include "site_shell/navigation/site_explore_panel.h"
#include "site_shell/navigation/site_mobile_dock.h"
#include "site_shell/navigation/site_mobile_navigation.h"
#include "site_shell/navigation/site_nav_button.h"
#include "site_shell/navigation/site_season_choices.h"
#include "site_shell/search/site_search_dialog.h"

#include <QPushButton>
#include <QToolButton>

namespace site_shell_test {
namespace {

using namespace site_shell;

// Adds nothing to the fixture; GoogleTest builds a new object for each test, so one test does not
// see the navigations recorded by another.
class SiteNavigationTest : public NavigationFixture
{
};

TEST_F(SiteNavigationTest, DesktopRowLabelsPerLanguageWithTheChannelOutlined)
{
    // The window becomes the Qt parent and so owns the row, as it does the other widgets created
    // with new in these tests.
    auto *row = new SiteDesktopNavigation(recordNavigation(), QStringLiteral("/plaza"), Qt::black, &window);
    showWindow(1280);
    const struct
    {
        const char *language;
        QStringList labels;
    } languages[] = {
        {"zh", {u8("汐珀聊天室"), u8("阅读"), u8("图库"), u8("广场"), u8("百科"), u8("游戏"), u8("下载")}},
        {"en", {"Rodu Ziro", "Read", "Gallery", "Plaza", "Wiki", "Play", "Download"}},
        {"ja", {u8("汐琥チャット"), u8("記事"), u8("ギャラリー"), u8("広場"), u8("百科"), u8("ゲーム"), u8("ダウンロード")}},
    };
    // One row goes through all three languages, so its buttons must change their texts in place.
    // The lists are compared in order, which fixes the order of the links too.
    for (const auto &language : languages) {
        SCOPED_TRACE(language.language);
        scopes.setLanguage(language.language);
        QStringList shown;
        for (QPushButton *button : row->buttons())
            shown.append(button->text());
        EXPECT_EQ(shown, language.labels);
    }
    // An assertion, because first() on an empty list is undefined.
    ASSERT_EQ(row->buttons().size(), 7);
    EXPECT_EQ(row->buttons().first()->objectName(), QStringLiteral("site-navigation-link-/chatroom"));
    EXPECT_TRUE(row->button(QStringLiteral("/chatroom"))->styleSheet().contains(QStringLiteral("border: 1px solid")));
    EXPECT_FALSE(row->button(QStringLiteral("/plaza"))->styleSheet().contains(QStringLiteral("border: 1px solid")));
    // Selected for assistive technology only.
    EXPECT_TRUE(row->button(QStringLiteral("/plaza"))->isChecked());
    EXPECT_FALSE(row->button(QStringLiteral("/wiki"))->isChecked());
    // A press hands over the key but does not check the button: the checked state belongs to the
    // current path, still the /plaza given at construction.
    row->button(QStringLiteral("/wiki"))->click();
    EXPECT_EQ(navigated, QStringList{QStringLiteral("/wiki")});
    EXPECT_FALSE(row->button(QStringLiteral("/wiki"))->isChecked());
}

TEST_F(SiteNavigationTest, ExplorePanelFollowsTheWindowWidthNotTheHeaderForm)
{
    QStringList chosen;
    SiteExploreMenuConfig config;
    config.onSelected = [&](const QString &key) { chosen.append(key); };
    config.wide = true;
    auto *menu = new SiteExploreMenu(config, &window);
    menu->move(700, 10);
    // The two sides of the limit: 860 still opens the mobile panel, 861 the wide one. config.wide
    // stays true for both, so only the window's width can make the difference.
    for (const int width : {860, 861}) {
        SCOPED_TRACE(width);
        showWindow(width);
        menu->click();
        settle();
        ASSERT_TRUE(menu->isOpen());
        if (width == 860)
            EXPECT_NE(qobject_cast<SiteMobilePanel *>(menu->openPanel()), nullptr);
        else
            EXPECT_NE(qobject_cast<SiteExplorePanel *>(menu->openPanel()), nullptr);
        // A second press while open does nothing.
        QPointer<SitePanelDialog> first = menu->openPanel();
        // The QPointer turns null if its panel is deleted, so a panel replaced by this press would
        // show up as a difference below.
        menu->click();
        settle();
        EXPECT_EQ(menu->openPanel(), first);
        // Ends the panel as a chosen entry would. The key goes to onSelected, and the focus
        // returns to the menu button.
        first->closeWith(QStringLiteral("/wiki"));
        settle(20);
        EXPECT_FALSE(menu->isOpen());
        EXPECT_TRUE(menu->hasFocus());
    }
    // One key for each pass of the loop; the extra press while open has added none.
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("/wiki"), QStringLiteral("/wiki")}));
}

TEST_F(SiteNavigationTest, SigningOutWhileOpenClosesWithoutSelection)
{
    int selected = 0;
    SiteExploreMenuConfig config;
    config.onSelected = [&](const QString &) { ++selected; };
    config.accountName = QStringLiteral("moon");
    auto *menu = new SiteExploreMenu(config, &window);
    showWindow(1280);
    menu->click();
    settle();
    ASSERT_TRUE(menu->isOpen());
    // The test's config loses the account, and setConfig() hands that to the menu while its panel
    // is open. The closing carries no key, so the counter stays at 0.
    config.accountName.reset();
    menu->setConfig(config);
    settle(20);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(selected, 0);
}

// placement() takes the window's size, the button's rectangle and the wanted height. In the first
// case the button ends at 20 + 40 = 60 and the panel starts 10 below it, at 70; its left edge is
// 1280 - 16 - 800 = 464.
TEST_F(SiteNavigationTest, WidePanelPlacementKeepsInsideTheWindow)
{
    // Button at the right edge: 16 from the window's right edge.
    EXPECT_EQ(SiteExplorePanel::placement(QSize(1280, 820), QRect(1270, 20, 10, 40), 500),
              QRect(1280 - 16 - 800, 70, 800, 500));
    // 1000 wide, button ending 300 from the left: the upper bound 184 holds the panel at 16..816.
    const QRect narrow = SiteExplorePanel::placement(QSize(1000, 820), QRect(260, 20, 40, 40), 500);
    EXPECT_EQ(narrow.left(), 16);
    // QRect::right() is left + width - 1, so 1 is added to get the edge: 16 + 800 = 816.
    EXPECT_EQ(narrow.right() + 1, 816);
    // Lined up with the button's right edge when that fits.
    EXPECT_EQ(SiteExplorePanel::placement(QSize(1280, 820), QRect(1100, 20, 100, 40), 500).right() + 1, 1200);
    // The top stays between 12 and 0.3 of the height; the height within 0.72 of it.
    EXPECT_EQ(SiteExplorePanel::placement(QSize(1280, 820), QRect(1100, -60, 100, 40), 500).top(), 12);
    // Below the button would be 400 + 40 + 10 = 450, but the top is held at 0.3 * 600 = 180. The
    // wanted 900 is cut to 0.72 * 600 = 432.
    const QRect low = SiteExplorePanel::placement(QSize(1280, 600), QRect(1100, 400, 100, 40), 900);
    EXPECT_EQ(low.top(), 180);
    EXPECT_EQ(low.height(), 432);
    EXPECT_EQ(SiteExplorePanel::columnsFor(764), 3);
}

TEST_F(SiteNavigationTest, WidePanelEntriesSelectionLabelsAndKeys)
{
    SiteExploreMenuConfig config;
    config.extraEntries = {{QStringLiteral("search"), u8("搜索汐珀空间")}, {QStringLiteral("language:en"), QStringLiteral("English")}};
    // The account group comes last, and the extra entries follow its three fixed keys.
    QList<SiteNavGroup> groups = SiteExploreMenu::menuGroups(config);
    QStringList account;
    for (const SiteNavEntry &entry : groups.last().entries)
        account.append(entry.key);
    EXPECT_EQ(account, (QStringList{"/user", "/payments", "/notifications", "search", "language:en"}));
    config.administrator = true;
    groups = SiteExploreMenu::menuGroups(config);
    account.clear();
    for (const SiteNavEntry &entry : groups.last().entries)
        account.append(entry.key);
    // Skips the three fixed keys and the two extras; the administrator's entries come after them.
    EXPECT_EQ(account.mid(5), (QStringList{"/admin", "/admin/drift", "/terminal"}));

    // The query is dropped before the comparison, but a path below the entry does not count. The
    // mobile panel's rule, tested further down, is wider: there /room/settings does mark /room.
    EXPECT_TRUE(SiteExplorePanel::entrySelected(QStringLiteral("/room?tab=1"), QStringLiteral("/room")));
    EXPECT_FALSE(SiteExplorePanel::entrySelected(QStringLiteral("/articles/7"), QStringLiteral("/stage")));
    EXPECT_FALSE(SiteExplorePanel::entrySelected(QStringLiteral("/room/settings"), QStringLiteral("/room")));

    scopes.setLanguage("en");
    showWindow(1280);
    // The groups were built for an administrator, which is why /admin/drift can be looked up
    // below. Three labels stay Chinese although the language is English, while the search entry,
    // given a Chinese label in the config, shows an English one.
    auto *panel = new SiteExplorePanel(groups, config.extraEntries, QStringLiteral("/room?tab=1"), &window);
    panel->show();
    settle();
    EXPECT_EQ(panel->entry(QStringLiteral("/conversations"))->text(), u8("会话与记忆"));
    EXPECT_EQ(panel->entry(QStringLiteral("/"))->text(), u8("重看开场"));
    EXPECT_EQ(panel->entry(QStringLiteral("/admin/drift"))->text(), u8("来信审核"));
    EXPECT_EQ(panel->entry(QStringLiteral("search"))->text(), QStringLiteral("Search Orvessa"));
    EXPECT_EQ(panel->entry(QStringLiteral("/room/settings"))->text(), QStringLiteral("Room settings"));
    EXPECT_TRUE(panel->entry(QStringLiteral("/room"))->isActive());

    // The first entry has the focus; arrows move in reading order and wrap; Escape closes.
    EXPECT_TRUE(panel->entry(QStringLiteral("/room"))->hasFocus());
    QTest::keyClick(panel, Qt::Key_Down);
    EXPECT_TRUE(panel->entry(QStringLiteral("/room/settings"))->hasFocus());
    // Left goes back from the second entry to the first, Up from there wraps to the last, and
    // Right wraps to the first again.
    QTest::keyClick(panel, Qt::Key_Left);
    QTest::keyClick(panel, Qt::Key_Up);
    EXPECT_TRUE(panel->entries().last()->hasFocus());
    QTest::keyClick(panel, Qt::Key_Right);
    EXPECT_TRUE(panel->entry(QStringLiteral("/room"))->hasFocus());
    panel->entry(QStringLiteral("/wiki"))->click();
    EXPECT_EQ(panel->result(), QStringLiteral("/wiki"));
    // A new panel, since the first already holds a result. Escape must leave no key at all, which
    // differs from an empty one.
    auto *second = new SiteExplorePanel(groups, {}, {}, &window);
    second->show();
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_EQ(second->result(), std::nullopt);
    EXPECT_FALSE(second->isVisible());
}

QStringList shownKeys(const SiteMobileNavigation &navigation)
{
    return navigation.entryKeys();
}

TEST_F(SiteNavigationTest, MobileViewsSignedInAndOut)
{
    showWindow(420);
    SiteMobileNavigationConfig config;
    config.currentPath = QStringLiteral("/hub");
    auto *explore = new SiteMobileNavigation(config, &window);
    // The keys of these leading entries carry the prefix primary-, which entry() needs as well
    // when one of them is looked up.
    const QStringList signedOut = shownKeys(*explore);
    EXPECT_EQ(signedOut.mid(0, 5), (QStringList{"primary-/hub", "primary-/stage", "primary-/chatroom", "primary-/room",
                                                "primary-/plaza"}));
    // /growth needs an account; /app/update appears only when the config brings it as an extra
    // entry.
    EXPECT_FALSE(signedOut.contains(QStringLiteral("/growth")));
    EXPECT_FALSE(signedOut.contains(QStringLiteral("/app/update")));
    EXPECT_NE(explore->findChild<QPushButton *>(QStringLiteral("mobile-nav-search")), nullptr);
    EXPECT_NE(explore->findChild<QWidget *>(QStringLiteral("mobile-navigation-scroll")), nullptr);
    EXPECT_EQ(explore->accountButton()->text(), u8("登录"));

    config.accountName = QStringLiteral("moon");
    config.extraEntries = {{QStringLiteral("/app/update"), u8("应用更新")}};
    auto *signedIn = new SiteMobileNavigation(config, &window);
    EXPECT_TRUE(shownKeys(*signedIn).contains(QStringLiteral("/growth")));
    EXPECT_TRUE(shownKeys(*signedIn).contains(QStringLiteral("/app/update")));
    EXPECT_EQ(signedIn->accountButton()->text(), u8("用户中心"));

    // The account button switches the view in place.
    signedIn->accountButton()->click();
    EXPECT_TRUE(signedIn->showsAccountView());
    EXPECT_EQ(shownKeys(*signedIn), (QStringList{"/user", "/growth", "/notifications", "/attachments", "/room/settings", "logout"}));
    // The further entries go in before logout, which stays last: six keys become eleven.
    signedIn->moreButton()->click();
    EXPECT_EQ(shownKeys(*signedIn), (QStringList{"/user", "/growth", "/notifications", "/attachments", "/room/settings",
                                                 "/conversations", "/live2d", "/editor", "/gallery/manage", "/payments",
                                                 "logout"}));
    // The second argument turns on the administrator's entries. A change of account rebuilds the
    // list without folding the further entries away again.
    signedIn->setAccount(QStringLiteral("moon"), true);
    EXPECT_TRUE(signedIn->showsMore());
    EXPECT_TRUE(shownKeys(*signedIn).contains(QStringLiteral("/terminal")));
    // Without an account the list starts with login and registration, and the room settings
    // remain. The administrator's entries and logout must go, though the view stays open.
    signedIn->setAccount(std::nullopt, false);
    EXPECT_EQ(shownKeys(*signedIn).mid(0, 3), (QStringList{"/login", "/register", "/room/settings"}));
    EXPECT_FALSE(shownKeys(*signedIn).contains(QStringLiteral("logout")));
    EXPECT_FALSE(shownKeys(*signedIn).contains(QStringLiteral("/admin")));
}

TEST_F(SiteNavigationTest, LanguageAndThemeControlsAct)
{
    showWindow(420);
    QStringList actions;
    SiteMobileNavigationConfig config;
    config.onAction = [&](const QString &action) { actions.append(action); };
    config.accountView = true;
    auto *navigation = new SiteMobileNavigation(config, &window);
    // The button names the language it would switch to: Japanese while Chinese is on, Chinese once
    // English is on.
    EXPECT_EQ(navigation->languageButton()->text(), u8("日本語"));
    navigation->languageButton()->click();
    // The language changes here through the scope; the click before it is checked only for the
    // action it reported.
    scopes.setLanguage("en");
    EXPECT_EQ(navigation->languageButton()->text(), u8("中文"));
    navigation->languageButton()->click();
    // The English button does not exist until the further entries are unfolded, so it is asserted
    // before it is used.
    EXPECT_EQ(navigation->englishButton(), nullptr);
    navigation->moreButton()->click();
    ASSERT_NE(navigation->englishButton(), nullptr);
    EXPECT_EQ(navigation->englishButton()->text(), QStringLiteral("English"));
    navigation->englishButton()->click();
    navigation->themeButton()->click();
    // Four clicks give four actions in their order; unfolding the further entries reports none.
    EXPECT_EQ(actions, (QStringList{"language:ja", "language:zh", "language:en", "theme"}));
    // English keeps the panel's channel label, which the catalogue does not translate.
    SiteMobileNavigation explore({}, &window);
    EXPECT_EQ(explore.entry(QStringLiteral("primary-/chatroom"))->text(), u8("聊天室"));
}

TEST_F(SiteNavigationTest, ActiveRulesOfThePanelAndTheDock)
{
    // panel is the expected answer of mobileEntryActive(). An entry matches its own path and those
    // below it after a slash, so /room takes /room/settings but not /room-settings. /stage also
    // stands for /articles/12 and /editor, a query is ignored, and the malformed address does not
    // match /hub.
    const struct
    {
        const char *path;
        const char *key;
        bool panel;
    } cases[] = {
        {"/room", "/room", true},           {"/room/settings", "/room", true}, {"/room-settings", "/room", false},
        {"/articles/12", "/stage", true},   {"/editor", "/stage", true},       {"/wiki/venloe", "/wiki", true},
        {"/stage?page=2", "/stage", true},  {"/hub", "/stage", false},         {"/wiki", "/wiki", true},
        {"http://[bad", "/hub", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(mobileEntryActive(QString::fromUtf8(row.path), QString::fromUtf8(row.key)), row.panel);
    }
    showWindow(420);
    // The dock is stricter than the panel: /articles/12 marks /stage there but not here.
    SiteMobileDock dock({.currentPath = QStringLiteral("/articles/12")}, &window);
    EXPECT_FALSE(dock.item(QStringLiteral("/stage"))->isActive());
    dock.setCurrentPath(QStringLiteral("/stage"));
    EXPECT_TRUE(dock.item(QStringLiteral("/stage"))->isActive());
    // /more opens a panel and is no place of its own, so even a current path of that name leaves
    // it unmarked.
    dock.setCurrentPath(QStringLiteral("/more"));
    EXPECT_FALSE(dock.item(QStringLiteral("/more"))->isActive());
}

TEST_F(SiteNavigationTest, DockLabelsAndGridColumns)
{
    showWindow(420);
    SiteMobileDock dock({.currentPath = QStringLiteral("/hub")}, &window);
    // The object name is dock- followed by the key; item() takes the bare key.
    EXPECT_EQ(dock.findChild<SiteNavButton *>(QStringLiteral("dock-/more"))->text(), u8("更多"));
    scopes.setLanguage("en");
    EXPECT_EQ(dock.item(QStringLiteral("/chatroom"))->text(), QStringLiteral("Chat"));
    EXPECT_EQ(dock.item(QStringLiteral("/hub"))->text(), QStringLiteral("Hub"));
    EXPECT_EQ(dock.item(QStringLiteral("/more"))->text(), QStringLiteral("More"));
    scopes.setLanguage("ja");
    // The dock has wording of its own: the desktop row's Japanese label for /chatroom is longer,
    // and its label for /articles or reading is another word than the one here.
    EXPECT_EQ(dock.item(QStringLiteral("/chatroom"))->text(), u8("チャット"));
    EXPECT_EQ(dock.item(QStringLiteral("/stage"))->text(), u8("読む"));
    // The dock may be wider than its card, which stops growing at kMaxWidth.
    dock.resize(800, SiteMobileDock::kHeight);
    EXPECT_EQ(dock.cardRect().width(), SiteMobileDock::kMaxWidth);

    // Two columns start at a width of 250 when the second value is 1. That limit does not simply
    // grow in proportion: 250 * 21 / 13 is about 404, yet 400 still gives two columns, and only
    // 1.7 brings it down to one.
    EXPECT_EQ(SiteMobileNavigation::gridColumns(249, 1), 1);
    EXPECT_EQ(SiteMobileNavigation::gridColumns(250, 1), 2);
    EXPECT_EQ(SiteMobileNavigation::gridColumns(400, 21.0 / 13), 2);
    EXPECT_EQ(SiteMobileNavigation::gridColumns(400, 1.7), 1);
}

TEST_F(SiteNavigationTest, DockKeysReachNavigationSearchAndLogout)
{
    room.signIn(QStringLiteral("7"));
    showWindow(420);
    auto *dock = new SiteMobileDock({.currentPath = QStringLiteral("/hub"), .onNavigate = recordNavigation()}, &window);
    dock->setGeometry(0, 700, 420, SiteMobileDock::kHeight);
    dock->item(QStringLiteral("/plaza"))->click();
    EXPECT_EQ(navigated, QStringList{QStringLiteral("/plaza")});

    // Opens the panel from the dock and ends it with key, as choosing that entry would. A missing
    // panel is recorded as a failure and skipped, so it is not dereferenced and the steps after it
    // still run.
    const auto chooseFromMore = [&](const QString &key) {
        dock->item(QStringLiteral("/more"))->click();
        settle();
        SiteMobilePanel *panel = mobilePanel();
        EXPECT_NE(panel, nullptr);
        if (panel)
            panel->closeWith(key);
        settle(20);
    };
    // Opened by hand here, because the panel's content is needed while it is open.
    dock->item(QStringLiteral("/more"))->click();
    settle();
    auto *navigation = qobject_cast<SiteMobileNavigation *>(mobilePanel()->content());
    ASSERT_NE(navigation, nullptr);
    EXPECT_FALSE(navigation->showsAccountView());
    EXPECT_EQ(navigation->config().accountName, QStringLiteral("user7"));
    // Theme acts while the panel stays open; a sign-out shows at once.
    navigation->themeButton()->click();
    EXPECT_EQ(themes, 1);
    // The flag alone tells the panel nothing; notify() does, and the account is gone from its
    // config without a turn of settle().
    room.expired = true;
    room.notify();
    EXPECT_EQ(navigation->config().accountName, std::nullopt);
    // Cleared again so that the logout step below does not run with an expired session.
    room.expired = false;
    navigation->entry(QStringLiteral("/wiki"))->click();
    settle(20);
    EXPECT_EQ(navigated.last(), QStringLiteral("/wiki"));

    // This key ends in a call to the room and not in a navigation.
    chooseFromMore(QStringLiteral("logout"));
    EXPECT_EQ(room.logoutCalls, 1);
    chooseFromMore(QStringLiteral("search"));
    // Gives the search dialog of this window; it is rejected before the dock is used again.
    EXPECT_NE(openSiteSearch(&window), nullptr);
    openSiteSearch(&window)->reject();
    settle(20);
    // Dismissed: nothing follows.
    const int before = int(navigated.size());
    dock->item(QStringLiteral("/more"))->click();
    settle();
    // An empty optional means dismissed, so the count of navigations must stay as it was.
    mobilePanel()->closeWith(std::nullopt);
    settle(20);
    EXPECT_EQ(navigated.size(), before);
}

TEST_F(SiteNavigationTest, SeasonChipsKeepTheHemisphereAndTellARefusingStore)
{
    // Starts from winter with the southern flag set, and waits because select() returns a task.
    ASSERT_TRUE(test_support::waitFor(scopes.season.select(QStringLiteral("winter"), true)));
    showWindow(420);
    auto *chips = new SiteSeasonChoices(&window);
    chips->show();
    EXPECT_TRUE(chips->chip(QStringLiteral("winter"))->isChecked());
    // A chip chooses only the mode; the southern flag set above has to survive the change.
    chips->chip(QStringLiteral("auto"))->click();
    settle(20);
    EXPECT_EQ(scopes.season.mode(), QStringLiteral("auto"));
    EXPECT_TRUE(scopes.season.southern());
    EXPECT_TRUE(chips->chip(QStringLiteral("auto"))->isChecked());
    EXPECT_FALSE(chips->chip(QStringLiteral("winter"))->isChecked());
    EXPECT_TRUE(window.snackBars.isEmpty());
    // From here the store refuses writes. The new season still takes effect for the running
    // application, and exactly one message says that it could not be saved; the successful change
    // before it showed none.
    scopes.preferences.failWrites = true;
    chips->chip(QStringLiteral("spring"))->click();
    settle(50);
    EXPECT_EQ(scopes.season.mode(), QStringLiteral("spring"));
    EXPECT_EQ(window.snackBars, QStringList{u8("主题已切换，暂时无法保存到本机")});
}

} // namespace
} // namespace site_shell_test
