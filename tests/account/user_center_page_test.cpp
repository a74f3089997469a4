/*
 * Follows the page as a whole: the order of its first loads, the reset when the account changes,
 * writes that must not overlap, reloads on coming back, and the navigation in its wide and compact
 * forms. Timing is steered in two ways. Delayed answers keep a flag such as loading() or busy()
 * raised while the test tries the next step, and the fake clock moves the page past or just short
 * of its reload interval. A last test reads the copy and tab labels without a page.
 */
#include "user_center_fixture.h"

#include "account/user_center_rules.h"
#include "account/user_center_tab_labels.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/window_lifecycle.h"
#include "shell/site_navigator.h"

#include <QComboBox>
#include <QDialog>

namespace account_test {


TEST_F(UserCenterTest, LoadsTheProfileFirstThenGrowthAndTheFourLists)
{
    // Marks where the page's own traffic begins; start-up and sign-in have already sent requests.
    const qsizetype before = app.site.requests().size();
    open();
    QStringList order;
    const QList<test_support::RecordedRequest> all = app.site.requests();
    for (qsizetype i = before; i < all.size(); ++i) {
        // Other parts of the app may send requests meanwhile, so only the page's own paths are
        // compared.
        if (all[i].target.startsWith("/api/user/") || all[i].target.startsWith("/api/growth/")
            || all[i].target.startsWith("/api/messages/") || all[i].target.startsWith("/api/pixel-art/"))
            order << QString::fromLatin1(all[i].method + ' ' + all[i].target);
    }
    // The address ends in the clock's microseconds. It can be worked out afterwards because the
    // test has not moved the fake clock since the fetch.
    const QString live = QStringLiteral("GET /api/user/articles/live/") + QString::number(clock.microsecondsSinceEpoch());
    // The whole list is compared, so a repeated or additional fetch fails just as a wrong order
    // does.
    EXPECT_EQ(order, (QStringList{"GET /api/user/profile", "GET /api/growth/me", live, "GET /api/messages/mine?limit=100",
                                  "GET /api/user/bookmarks?limit=80", "GET /api/pixel-art/manage?limit=100"}));
    // The controller took the nickname the site sent, so the site header shows it too.
    EXPECT_EQ(app.room().account()->nickname, QStringLiteral("Mira Moon"));
    // The account signed in as "Mira"; "Mira Moon" can only have come from the profile answer.
    EXPECT_EQ(find<QLabel>(QStringLiteral("account-display-name"))->text(), QStringLiteral("Mira Moon"));
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("account-navigation")));
    EXPECT_FALSE(shown<QWidget>(QStringLiteral("account-signed-out")));
    EXPECT_EQ(state().growth(), growth);
}

TEST_F(UserCenterTest, AccountKeyIgnoresANicknameButResetsOnAnAccountChange)
{
    open();
    // The number rises when the state is reset for another account, so an equal value means that
    // nothing was dropped.
    const int generation = state().generation();
    // Id and username stay the same and only the nickname differs, so this is still the same
    // account.
    test_support::waitFor(app.room().updateAccountProfile(Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Renamed"}}));
    // Gives a reset the chance to run, should the change wrongly cause one.
    QTest::qWait(20);
    EXPECT_EQ(state().generation(), generation);
    EXPECT_FALSE(state().profile().empty());

    // Text left by the first account, which the second must not find.
    replaceText(QStringLiteral("account-navigation-search"), QStringLiteral("qq"));
    // Answers belong to an account id, so the profile has to be registered for 8 before luna signs
    // in.
    serveProfile(QStringLiteral("8"));
    signIn("luna", "moon-pass");
    ASSERT_TRUE(waitIdle());
    EXPECT_GT(state().generation(), generation);
    // The state and the widget each hold the text, so both are checked.
    EXPECT_EQ(state().editor(QStringLiteral("search")), QString());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("account-navigation-search"))->text(), QString());
    EXPECT_TRUE(state().accountScope().endsWith(QStringLiteral(":8")));
}

TEST_F(UserCenterTest, GuardedRequestsRefuseSignedOutAndDropAnswersAfterASwitch)
{
    open();
    // The 400 ms delay leaves the request open when the sign-out starts at 50 ms.
    app.site.http().respond("GET", "/api/slow", test_support::FakeSite::ok(Json::object()).headDelay(400));
    // A QCoro task starts running when it is called, so the request is already under way before
    // anything waits for it.
    QCoro::Task<Json> late = state().request(QStringLiteral("GET"), QStringLiteral("/api/slow"));
    QTimer::singleShot(50, [this] { core::runDetached(app.room().logout(), [](std::exception_ptr) {}); });
    // The site did answer with success, yet the caller gets an error: the answer belongs to an
    // account that is no longer the current one.
    EXPECT_EQ(messageOf(std::move(late)), QStringLiteral("账号已切换，请重试"));
    // With nobody signed in the request is refused with a different message, so the two cases can
    // be told apart.
    EXPECT_EQ(messageOf(state().request(QStringLiteral("GET"), QStringLiteral("/api/user/profile"))),
              QStringLiteral("请先登录"));
    // The reset dropped the profile; the signed-out form shows.
    EXPECT_TRUE(state().profile().empty());
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("account-signed-out")));
}

TEST_F(UserCenterTest, AWriteDoesNothingWhileAnotherRunsTheAccountLoadsOrTheTabLoads)
{
    open();
    const auto attempt = [this] {
        return state().write(QStringLiteral("PUT"), QStringLiteral("/api/user/password"), Json::object(),
                             QStringLiteral("密码已更新"), false);
    };
    // While the account loads.
    app.site.respondFor("7", "GET", "/api/user/profile", test_support::FakeSite::ok(profile).headDelay(300));
    // The load runs up to its first wait inside this call, which is why loading() is already true
    // on the next line.
    core::runDetached(state().load(), [](std::exception_ptr) {});
    ASSERT_TRUE(state().loading());
    // A write that may not start ends with false; it neither throws nor queues.
    EXPECT_FALSE(test_support::waitFor(attempt()));
    ASSERT_TRUE(waitIdle());
    // While the current tab's list loads.
    app.site.respondFor("7", "GET", "/api/user/articles/live/", test_support::FakeSite::ok(Json::array()).headDelay(300));
    state().selectTab(QStringLiteral("articles"));
    // Selecting a tab raises its loading flag at once, before the event loop runs.
    ASSERT_TRUE(state().kindLoading(QStringLiteral("articles")));
    EXPECT_FALSE(test_support::waitFor(attempt()));
    ASSERT_TRUE(waitIdle());
    // While another write runs.
    app.site.respondFor("7", "PUT", "/api/user/password", test_support::FakeSite::ok().headDelay(300));
    // Kept without waiting: the task has already started and holds busy() until the delayed answer
    // arrives.
    QCoro::Task<bool> first = attempt();
    ASSERT_TRUE(state().busy());
    EXPECT_FALSE(test_support::waitFor(attempt()));
    EXPECT_TRUE(test_support::waitFor(std::move(first)));
    // Four attempts were made and one request went out, so the three refused ones never reached
    // the site.
    EXPECT_EQ(sent("/api/user/password").size(), 1);
    EXPECT_EQ(state().notice(), QStringLiteral("密码已更新"));
    EXPECT_EQ(state().error(), QString());
}

TEST_F(UserCenterTest, TwoResumesWithinASecondAndAHalfFetchTheArticlesOnce)
{
    open();
    state().selectTab(QStringLiteral("articles"));
    ASSERT_TRUE(waitIdle());
    const qsizetype fetched = sent("/api/user/articles/live/").size();
    core::WindowLifecycle *lifecycle = app.root()->context().lifecycle;
    ASSERT_NE(lifecycle, nullptr);
    // The first resume comes 1500 ms later and fetches; the second follows it by 1499 ms and does
    // not. The count therefore rises by one, and the interval ends at exactly 1500 ms.
    clock.advanceMilliseconds(1500);
    // Emitted by hand in place of a real window coming to the front.
    emit lifecycle->foregroundChanged(true);
    ASSERT_TRUE(waitIdle());
    clock.advanceMilliseconds(1499);
    emit lifecycle->foregroundChanged(true);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sent("/api/user/articles/live/").size(), fetched + 1);
    // Another tab never fetches on resume.
    state().selectTab(QStringLiteral("profile"));
    // Well past the interval, so only the selected tab can hold the fetch back.
    clock.advanceMilliseconds(5000);
    emit lifecycle->foregroundChanged(true);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sent("/api/user/articles/live/").size(), fetched + 1);
}

TEST_F(UserCenterTest, ComingBackToTheTopRouteReloadsTheArticles)
{
    // The navigator builds this page, not open(). The fixture's own page stays null, so helpers
    // that read it, such as waitIdle() and state(), cannot be used here.
    app.navigator()->push(QStringLiteral("/user"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/user")));
    auto *centre = qobject_cast<account::UserCenterPage *>(app.navigator()->currentPage());
    ASSERT_NE(centre, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !centre->state().loading(); }, 5000));
    centre->state().selectTab(QStringLiteral("articles"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !centre->state().kindLoading(QStringLiteral("articles")); }, 5000));
    const qsizetype fetched = sent("/api/user/articles/live/").size();

    // A child dialog covers the page without changing the route.
    auto *dialog = new QDialog(app.navigator()->currentPage());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    QTest::qWait(50);
    // Being covered fetches nothing; only the return does.
    EXPECT_EQ(sent("/api/user/articles/live/").size(), fetched);
    dialog->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent("/api/user/articles/live/").size() == fetched + 1; }, 5000));
}

TEST_F(UserCenterTest, NavigationSearchFiltersSectionsAndLinksOpenOtherScreens)
{
    open();
    const auto visibleTabs = [this] {
        QCoreApplication::processEvents();
        QStringList ids;
        // The ids come from the object names: "account-tab-" has 12 characters and the rest is the
        // id. Widgets come back in child order, which the list comparisons below rely on.
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            if (button->objectName().startsWith(u"account-tab-") && button->isVisibleTo(page.get()))
                ids << button->objectName().mid(12);
        }
        return ids;
    };
    // Six sections of the page itself and two links to other screens.
    EXPECT_EQ(visibleTabs().size(), 8);
    // Case and outer spaces are ignored. "QQ" is not a tab id, so the search must look at more
    // than the ids.
    replaceText(QStringLiteral("account-navigation-search"), QStringLiteral("  QQ "));
    EXPECT_EQ(visibleTabs(), QStringList{QStringLiteral("security")});
    // A group text matches all its sections.
    replaceText(QStringLiteral("account-navigation-search"), core::siteTr(page.get(), QStringLiteral("userCenter.materials")));
    EXPECT_EQ(visibleTabs(), (QStringList{QStringLiteral("/gallery/manage"), QStringLiteral("/attachments")}));

    replaceText(QStringLiteral("account-navigation-search"), QStringLiteral("nothing-like-this"));
    EXPECT_TRUE(visibleTabs().isEmpty());
    ASSERT_NE(shown<QLabel>(QStringLiteral("account-navigation-empty")), nullptr);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("account-navigation-empty"))->text(), QStringLiteral("没有找到相关功能"));
    click(QStringLiteral("account-navigation-clear"));
    EXPECT_EQ(visibleTabs().size(), 8);

    // An id that begins with a slash is a route: it goes to onNavigate and leaves the current tab
    // as it was.
    click(QStringLiteral("account-tab-/gallery/manage"));
    click(QStringLiteral("account-tab-/attachments"));
    EXPECT_EQ(navigations, (QStringList{QStringLiteral("/gallery/manage"), QStringLiteral("/attachments")}));
    EXPECT_EQ(state().tab(), QStringLiteral("profile"));
}

TEST_F(UserCenterTest, ASignOutRefusedByTheControllerShowsItsMessage)
{
    open();
    // A synchronisation holds the session: the controller refuses to sign out meanwhile.
    app.site.respond("GET", "/api/room/chat", test_support::FakeSite::ok(Json::array()).headDelay(600));
    // Started without waiting, so the sync still holds the session when the button is clicked.
    core::runDetached(app.room().sync(), [](std::exception_ptr) {});
    click(QStringLiteral("account-logout"));
    // The limit is longer than the 600 ms delay, so the text checked next shows that the refusal
    // came from the running sync.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state().error().isEmpty(); }, 2000));
    EXPECT_EQ(state().error(), QStringLiteral("请等待同步完成"));
    EXPECT_TRUE(state().loggedIn());
    EXPECT_TRUE(banner(QStringLiteral("account-error")).contains(QStringLiteral("请等待同步完成")));
}

TEST_F(UserCenterTest, CompactLayoutUsesTheDropDownAndMenu)
{
    open(600);
    QTest::qWait(20);
    EXPECT_EQ(page->layoutMode(), account::UserCenterPage::Layout::Compact);
    auto *sections = shown<QComboBox>(QStringLiteral("account-mobile-section"));
    ASSERT_NE(sections, nullptr);
    // The drop-down lists the page's own six sections; the two links that the wide navigation
    // shows are not among them.
    EXPECT_EQ(sections->count(), 6);
    EXPECT_FALSE(shown<QWidget>(QStringLiteral("account-navigation")));
    sections->setCurrentIndex(sections->findData(QStringLiteral("messages")));
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user.
    emit sections->activated(sections->currentIndex());
    EXPECT_EQ(state().tab(), QStringLiteral("messages"));

    // Thresholds scale with the text: 656 × s and 1086 × s, s within 1..2.
    using Layout = account::UserCenterPage::Layout;
    // Each threshold belongs to the wider layout: 655 is still compact, 656 is medium and 1086 is
    // wide.
    EXPECT_EQ(account::UserCenterPage::layoutFor(655, 1), Layout::Compact);
    EXPECT_EQ(account::UserCenterPage::layoutFor(656, 1), Layout::Medium);
    EXPECT_EQ(account::UserCenterPage::layoutFor(1086, 1), Layout::Wide);
    // At 1.5 the limits are 984 and 1629, and 1086 lies between them.
    EXPECT_EQ(account::UserCenterPage::layoutFor(1086, 1.5), Layout::Medium);
    // A scale below 1 counts as 1. Taken as 0.5, the wide limit would be 543 and 700 would already
    // be wide.
    EXPECT_EQ(account::UserCenterPage::layoutFor(700, 0.5), Layout::Medium);
    // A scale above 2 counts as 2, so the limits are 1312 and 2172. Taken as 3, the lower one
    // would be 1968 and 1400 would be compact.
    EXPECT_EQ(account::UserCenterPage::layoutFor(1400, 3), Layout::Medium);
}

TEST(UserCenterCopyTest, ReadsTheLanguageThenChineseAndLabelsTabs)
{
    EXPECT_EQ(core::siteMessage(QStringLiteral("en"), QStringLiteral("userCenter.noSections")), QStringLiteral("No matching sections"));
    EXPECT_EQ(core::siteMessage(QStringLiteral("ja"), QStringLiteral("userCenter.xp")), QStringLiteral("EXP"));
    // There is no French text for this key, so the Chinese one is used.
    EXPECT_EQ(core::siteMessage(QStringLiteral("fr"), QStringLiteral("userCenter.room")), QStringLiteral("绮沙罗在这里"));
    // Without a locale scope the tabs read in Chinese, from either family of keys.
    EXPECT_EQ(account::userCenterTabLabel(nullptr, QStringLiteral("/attachments")), QStringLiteral("附件库"));
    EXPECT_EQ(account::userCenterTabLabel(nullptr, QStringLiteral("profile")), QStringLiteral("个人资料"));
    // An unknown key comes back unchanged, so a missing label is visible instead of blank.
    EXPECT_EQ(account::userCenterTabLabel(nullptr, QStringLiteral("noSuchKey")), QStringLiteral("noSuchKey"));
}

} // namespace account_test
