/*
 * Drives the site chrome controller from outside: the tests set the fake room's fields, the site's
 * scripted answers and a clock moved by hand, then read back the controller's state, the requests
 * the site received and the stored drafts. The room's fields are plain, so a change to one is
 * announced by notify() or a sign-in and is otherwise seen when the controller next asks for it.
 * Cache ages, polls and the calendar day follow the moved clock, while delayed answers and QTest
 * waits take real time.
 */
#include "chrome_fixture.h"
#include "core/appearance/window_lifecycle.h"
#include "failure_text.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using core::Json;
using site_shell::SiteChromeController;
using site_shell_test::u8;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

namespace {

using SiteChromeControllerTest = site_shell_test::ChromeFixture;
using site_shell_test::kMorning;
using site_shell_test::siteEnvelope;

TEST_F(SiteChromeControllerTest, RecordsOneViewPerDayAndIdentity)
{
    auto first = chrome();
    first->routeChanged(QStringLiteral("/room"));
    first->start();
    test_support::waitFor(first->recordDailyView());
    // ASSERT rather than EXPECT: the next line indexes the list, which must not be empty.
    ASSERT_EQ(requests("/api/stats/view").size(), 1);
    EXPECT_EQ(requests("/api/stats/view")[0].body, QByteArray(R"({"path":"/room"})"));
    EXPECT_EQ(draft(SiteChromeController::viewStorageKey(origin())), u8("2026-03-07:visitor"));

    // A second run that day finds the stored marker.
    first.reset();
    auto second = chrome();
    second->start();
    test_support::waitFor(second->recordDailyView());
    EXPECT_EQ(requests("/api/stats/view").size(), 1);

    // The stored marker joins the day and the identity. Signing in turns "visitor" into "user:7",
    // so the same day counts a second time.
    room.signIn(QStringLiteral("7"));
    test_support::waitFor(second->recordDailyView());
    ASSERT_EQ(requests("/api/stats/view").size(), 2);
    EXPECT_EQ(draft(SiteChromeController::viewStorageKey(origin())), u8("2026-03-07:user:7"));

    // No notify() follows, so the marker has to be worked out from the room's account at the
    // moment of the call. The scope is put back afterwards because the rows below expect "user:7".
    room.account->scope = QStringLiteral("admin");
    EXPECT_EQ(second->dailyViewMarker(), u8("2026-03-07:admin:7"));
    room.account->scope = QStringLiteral("user");

    // The marker's day changes six hours after kMorning: one second before that it is still
    // 2026-03-07, at the full six hours it is 2026-03-08. Reading the marker sends nothing, and
    // the last row leaves the clock on the new day, which the callback check below relies on.
    const struct { qint64 micros; const char *marker; } days[] = {
        {kMorning + (6 * 3600 - 1) * 1000000LL, "2026-03-07:user:7"},
        {kMorning + 6 * 3600 * 1000000LL, "2026-03-08:user:7"},
    };
    for (const auto &day : days) {
        clock.setMicroseconds(day.micros);
        EXPECT_EQ(second->dailyViewMarker(), u8(day.marker));
    }

    // The callback page of the outside sign-in is never counted, even on a new day.
    second->routeChanged(QStringLiteral("/pelluc/astrbot/callback"));
    test_support::waitFor(second->recordDailyView());
    EXPECT_EQ(requests("/api/stats/view").size(), 2);
    // The visit to the callback page did not use up the new day, so the next ordinary page is
    // still counted. Its query is dropped: "/hub?tab=1" is sent as "/hub".
    second->routeChanged(QStringLiteral("/hub?tab=1"));
    test_support::waitFor(second->recordDailyView());
    ASSERT_EQ(requests("/api/stats/view").size(), 3);
    EXPECT_EQ(requests("/api/stats/view")[2].body, QByteArray(R"({"path":"/hub"})"));
}

TEST_F(SiteChromeControllerTest, NothingIsRecordedWhileLoadingSwitchingOrUnstarted)
{
    auto controller = chrome();
    room.loading = true;
    controller->start();
    test_support::waitFor(controller->recordDailyView());
    room.switching = true;
    // Loading ends while switching is still on, so this call shows that switching alone holds the
    // record back.
    room.loading = false;
    test_support::waitFor(controller->recordDailyView());
    EXPECT_TRUE(requests("/api/stats/view").isEmpty());
    room.switching = false;
    room.loading = true;
    // The controller has to be told of the loading state first; otherwise the second notification
    // would show no change from loading to loaded. Nothing calls recordDailyView() from here on,
    // so the request comes from the notifications.
    room.notify();
    room.loading = false;
    // The end of the start-up load is a trigger of its own.
    room.notify();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("/api/stats/view").size() == 1; }, 5000));
}

TEST_F(SiteChromeControllerTest, ReadsTheUnreadCountLeniently)
{
    auto controller = chrome();
    room.signIn(QStringLiteral("7"));
    // A numeric string counts as its number, a negative count becomes 0, 3000000000 is capped at
    // the largest int, 4.7 loses its fraction and a word gives 0. As "many" follows a shown 4, an
    // unreadable count replaces the old one instead of leaving it.
    const struct { Json count; int shown; } cases[] = {
        {"5", 5}, {-3, 0}, {3000000000LL, 2147483647}, {4.7, 4}, {"many", 0},
    };
    for (const auto &c : cases) {
        unreadCount = c.count;
        test_support::waitFor(controller->refreshUnread());
        EXPECT_EQ(controller->unread(), c.shown) << c.count.dump();
    }
    controller->publishUnread(9);
    EXPECT_EQ(controller->unread(), 9);
    // The header's bell finds the count through the chrome's scope.
    QWidget page;
    core::AppContext context;
    context.chrome = controller.get();
    context.unread = controller.get();
    core::AppContext::install(&page, &context);
    // The bell is a child of the page but lives on the stack. Declared last, it is destroyed first
    // and leaves the page's child list; in the other order the page would delete it.
    core::SiteNotificationBadge bell(&page);
    EXPECT_TRUE(bell.showsDot());
    EXPECT_EQ(site_shell::SiteChromeScope::maybeOf(&bell), controller.get());
    // Publishing from a widget finds the controller through the context installed on the page, and
    // the bell's dot follows without a turn of the event loop.
    site_shell::publishSiteUnread(&bell, 0);
    EXPECT_FALSE(bell.showsDot());
    controller->publishUnread(9);
    // A published count has the same cap as one read from the site: 5000000000 does not fit an int
    // and shows as 2147483647.
    controller->publishUnread(5000000000LL);
    EXPECT_EQ(controller->unread(), 2147483647);

    room.account.reset();
    room.notify();
    EXPECT_EQ(controller->unread(), 0);
    // Without an account a published count is ignored, so a late caller cannot bring the dot back
    // after sign-out.
    controller->publishUnread(7);
    EXPECT_EQ(controller->unread(), 0);
    // The cases above have already made reads, so the check compares against this number instead
    // of expecting none.
    const qsizetype reads = requests("/api/user/notifications/unread-count").size();
    test_support::waitFor(controller->refreshUnread());
    EXPECT_EQ(requests("/api/user/notifications/unread-count").size(), reads) << "nobody to ask for";
}

TEST_F(SiteChromeControllerTest, ExpiresTheSessionOnceUnderTheSameOwner)
{
    site.respond("GET", "/api/user/notifications/unread-count", ScriptedResponse::json(401, R"({"success":false,"message":"登录已过期"})"));
    auto controller = chrome();
    room.signIn(QStringLiteral("7"));
    controller->publishUnread(3);
    test_support::waitFor(controller->refreshUnread());
    EXPECT_EQ(room.expireCalls, 1);
    // The fake room only counts the expiry and keeps account 7, so the 0 comes from the
    // controller's own handling of the 401.
    EXPECT_EQ(controller->unread(), 0);

    // An answer for an owner that has gone meanwhile changes nothing.
    site.respond("GET", "/api/user/notifications/unread-count",
                 ScriptedResponse::json(401, R"({"success":false})").headDelay(300));
    auto pending = controller->refreshUnread();
    // The request must have reached the site under account 7 before 8 signs in. Its 401 is held
    // back for 300 ms and so arrives under another owner, whose session it must not end.
    ASSERT_TRUE(site.waitForRequests(2));
    room.signIn(QStringLiteral("8"));
    test_support::waitFor(std::move(pending));
    EXPECT_EQ(room.expireCalls, 1);
}

TEST_F(SiteChromeControllerTest, PollsOnlyWhileTheWindowIsInTheForeground)
{
    QWidget window;
    window.show();
    core::WindowLifecycle lifecycle;
    // windowHandle() is null until the widget has a native window, which show() creates, so the
    // order of these lines matters.
    lifecycle.watch(window.windowHandle());
    room.signIn(QStringLiteral("7"));
    auto controller = chrome(&lifecycle);
    controller->start();
    test_support::waitFor(controller->refreshUnread());
    EXPECT_EQ(requests("/api/user/notifications/unread-count").size(), 1);
    unreadCount = 2;
    // One minute on the clock brings a poll by itself: the new count arrives without a call to
    // refreshUnread().
    clock.advanceMilliseconds(60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->unread() == 2; }, 5000));
    EXPECT_EQ(requests("/api/user/notifications/unread-count").size(), 2);

    window.hide();
    EXPECT_FALSE(controller->isVisible());
    clock.advanceMilliseconds(120000);
    // While the window is hidden even an explicit refresh sends nothing, and the task still ends.
    test_support::waitFor(controller->refreshUnread());
    EXPECT_EQ(requests("/api/user/notifications/unread-count").size(), 2);

    // Back in the foreground the count is read at once.
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("/api/user/notifications/unread-count").size() == 3; }, 5000));
}

TEST_F(SiteChromeControllerTest, ReusesAndSharesPublicSettings)
{
    settings = {{"beianText", "沪ICP备1号"}};
    auto controller = chrome();
    auto a = controller->publicSettings();
    // Asked before the first answer is awaited, the second call joins the request under way, so
    // both get the same object from one request.
    auto b = controller->publicSettings();
    EXPECT_EQ(test_support::waitFor(std::move(a)), settings);
    EXPECT_EQ(test_support::waitFor(std::move(b)), settings);
    EXPECT_EQ(requests("/api/settings").size(), 1);
    // The answer is reused up to an age of 29999 ms and read anew at 30000 ms, the one millisecond
    // added below.
    clock.advanceMilliseconds(29999);
    test_support::waitFor(controller->publicSettings());
    EXPECT_EQ(requests("/api/settings").size(), 1);
    clock.advanceMilliseconds(1);
    test_support::waitFor(controller->publicSettings());
    EXPECT_EQ(requests("/api/settings").size(), 2);

    clock.advanceMilliseconds(30000);
    // HTTP 200 with success false counts as a failure. The caller gets the site's message, not the
    // settings kept from the earlier read.
    site.respond("GET", "/api/settings", ScriptedResponse::json(200, R"({"success":false,"message":"维护中"})"));
    EXPECT_TRUE(test_support::failureText(controller->publicSettings()).endsWith(u8(": 维护中")));
}

TEST_F(SiteChromeControllerTest, TakesTheFilingRecordFromTheDraftThenFromTheSettings)
{
    const QString key = QStringLiteral("orvessa_beian_public_settings:") + origin();
    test_support::waitFor(scopes.storage.saveDraft(key, QStringLiteral(R"({"text":"旧备案","url":"","mpsText":"公网安备 1","mpsUrl":"","mpsIcon":""})")));
    settings = {{"beianText", " 新备案 "}, {"publicSecurityBeianText", "公网安备 2"}, {"mpsIcon", "/i.png"}};
    // The delay leaves time to see the draft's text before the settings replace it.
    settingsDelayMs = 300;
    auto controller = chrome();
    controller->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->beian().text == u8("旧备案"); }, 5000));
    EXPECT_EQ(controller->beian().mpsText, u8("公网安备 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->beian().text == u8("新备案"); }, 5000));
    EXPECT_EQ(controller->beian().mpsText, u8("公网安备 2"));
    EXPECT_EQ(controller->beian().mpsIcon, QStringLiteral("/i.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return draft(key).contains(u8("新备案")); }, 5000));
    // What was stored reads back as an equal record, which lets a later start show it before the
    // settings arrive.
    EXPECT_EQ(site_shell::SiteBeian::from(core::parseJson(core::toUtf8(draft(key)), {})), controller->beian());

    // A site without filing texts leaves an empty draft, so the next start shows nothing.
    controller.reset();
    clock.advanceMilliseconds(60000);
    settings = {{"beianUrl", "https://beian.example/"}};
    settingsDelayMs = 0;
    auto next = chrome();
    next->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return draft(key).isEmpty(); }, 5000));
    EXPECT_EQ(next->beian().url, QStringLiteral("https://beian.example/"));
    EXPECT_TRUE(next->beian().text.isEmpty());
}

TEST_F(SiteChromeControllerTest, ShowsTheVisitPopupOnceFromTheOpeningPages)
{
    settings = {{"visitPopupEnabled", true}, {"visitPopupTitle", " 公告 "}, {"visitPopupContent", "欢迎"}, {"visitPopupButton", ""}};
    auto controller = chrome();
    controller->start();
    // The popup depends on the step from one page to the next, so the names are reported in order:
    // "/room" to "/hub" shows nothing, while "/", "/access" and "/access.html" lead to it.
    const auto visit = [&](std::initializer_list<const char *> names) {
        for (const char *name : names)
            controller->routeChanged(QString::fromLatin1(name));
    };

    visit({"/room", "/hub"});
    // An absence has no event to wait for, so the test gives a wrongly shown popup some time to
    // appear.
    QTest::qWait(150);
    EXPECT_FALSE(controller->visitPopup());

    visit({"/", "/hub"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->visitPopup().has_value(); }, 5000));
    EXPECT_EQ(controller->visitPopup()->title, u8("公告"));
    EXPECT_EQ(controller->visitPopup()->button, u8("我知道了"));
    EXPECT_EQ(controller->visitPopup()->signature, site_shell::visitPopupSignature(settings));
    // The signature is the percent-encoded title, content and button joined by line breaks (%0A),
    // taken from the raw settings: the title keeps its spaces as %20 although it is shown trimmed,
    // and the empty button leaves nothing after the last %0A instead of its default label.
    EXPECT_EQ(controller->visitPopup()->signature, QStringLiteral("%20%E5%85%AC%E5%91%8A%20%0A%E6%AC%A2%E8%BF%8E%0A"));
    controller->closeVisitPopup();
    EXPECT_FALSE(controller->visitPopup());

    visit({"/access", "/hub"});
    QTest::qWait(150);
    EXPECT_FALSE(controller->visitPopup()) << "seen";

    // The operators changed the text: shown again once the cached settings are old.
    clock.advanceMilliseconds(30000);
    // A new button label alone changes the signature, so the popup no longer counts as seen.
    settings["visitPopupButton"] = "好";
    visit({"/access.html", "/hub"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->visitPopup().has_value(); }, 5000));
    EXPECT_EQ(controller->visitPopup()->button, u8("好"));
}

TEST_F(SiteChromeControllerTest, ShowsOnlyEnabledPopupsWithText)
{
    // The switch must be a real boolean, so the string "true" shows nothing. Blank texts show
    // nothing either, and content alone gets the default title. A null title stands for no popup.
    const struct { Json settings; const char *title; } cases[] = {
        {{{"visitPopupEnabled", "true"}, {"visitPopupTitle", "T"}, {"visitPopupContent", "C"}}, nullptr},
        {{{"visitPopupEnabled", true}, {"visitPopupTitle", "  "}, {"visitPopupContent", ""}}, nullptr},
        {{{"visitPopupEnabled", true}, {"visitPopupContent", "只有内容"}}, "汐珀空间"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings.dump());
        settings = c.settings;
        // Puts settings read in the previous case past the 30000 ms for which they are reused.
        clock.advanceMilliseconds(30000);
        auto controller = chrome();
        controller->routeChanged(QStringLiteral("/"));
        controller->routeChanged(QStringLiteral("/hub"));
        if (c.title) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return controller->visitPopup().has_value(); }, 5000));
            EXPECT_EQ(controller->visitPopup()->title, u8(c.title));
        } else {
            QTest::qWait(150);
            EXPECT_FALSE(controller->visitPopup());
        }
    }
}

TEST_F(SiteChromeControllerTest, LateAnswersAfterDisposeChangeNothing)
{
    room.signIn(QStringLiteral("7"));
    unreadCount = 4;
    settings = {{"beianText", "备案"}};
    settingsDelayMs = 200;
    site.respond("GET", "/api/user/notifications/unread-count", siteEnvelope({{"count", 4}}).headDelay(200));
    auto controller = chrome();
    QSignalSpy changed(controller.get(), &SiteChromeController::changed);
    controller->start();
    auto settingsRead = controller->publicSettings();
    // dispose() has to come while answers are still outstanding, so the test first waits until the
    // requests are at the site.
    ASSERT_TRUE(site.waitForRequests(2));
    controller->dispose();
    // A caller still waiting at disposal gets an empty object instead of hanging or failing.
    EXPECT_EQ(test_support::waitFor(std::move(settingsRead)), Json::object());
    // Longer than the 200 ms the answers are held back, so they have had time to arrive before the
    // checks.
    QTest::qWait(300);
    EXPECT_EQ(controller->unread(), 0);
    EXPECT_TRUE(controller->beian().text.isEmpty());
    EXPECT_EQ(changed.count(), 0);
    controller->routeChanged(QStringLiteral("/hub"));
    // Account 7 is still signed in, so the count stays 0 because of the disposal and not for want
    // of an owner.
    controller->publishUnread(3);
    EXPECT_EQ(controller->unread(), 0);
}

} // namespace

// The fake room has no source file of its own.
#include "moc_fake_room.cpp"
