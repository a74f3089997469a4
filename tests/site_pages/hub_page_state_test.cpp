/*
 * Checks how the hub's state loads its preview, settings and latest articles, and how it carries a
 * typed text into the room. The fixture scripts the three answers, and open builds a state whose
 * hooks record navigations and snack bars in lists. A test may replace an answer before opening or
 * before a later load. Calls that must be observed halfway run detached with a Finished flag,
 * while slow answers or slow preference writes hold them open.
 */
#include "site_pages_rig.h"

#include "core/appearance/window_lifecycle.h"
#include "core/async.h"
#include "site_pages/hub_page_state.h"
#include "site_shell/site_notice_text.h"

#include <QSignalSpy>
#include <QWindow>

namespace site_pages_test {

using namespace std::chrono_literals;
using site_pages::HubPageState;

// The hub's state over the real room controller and the fake site, which serves a preview with
// a featured article, public settings and three latest articles unless a test says otherwise.
class HubPageStateTest : public ::testing::Test, public SitePagesRig
{
protected:
    QStringList navigations;
    QStringList snackBars;
    // The isTop hook reads this when it is called, so a test can flip it after opening.
    bool top = true;
    QWindow window;
    core::WindowLifecycle lifecycle;
    std::unique_ptr<HubPageState> state;
    Json preview{{"article", Json{{"id", 2}, {"title", "Featured"}}}, {"messages", Json::array()}};

    void SetUp() override
    {
        lifecycle.watch(&window);
        site.respond("GET", "/api/hub-preview", FakeSite::ok(preview));
        site.respond("GET", "/api/settings", FakeSite::ok(Json{{"siteAnnouncement", "Hello"}}));
        serveLatest(FakeSite::ok(Json::array({Json{{"id", 1}}, Json{{"id", 2}}, Json{{"id", 3}}})));
    }

    void serveLatest(test_support::ScriptedResponse response)
    {
        // Article reads go through "/api/live/<time>/articles".
        site.respondFor(QString(), "GET", "/api/live/", std::move(response));
    }
    // A test passes wait as false to look at the state while it is loading; limit is how long a
    // read may take before it is given up.
    void open(std::chrono::milliseconds limit = HubPageState::kReadLimit, bool wait = true)
    {
        HubPageState::Hooks hooks;
        hooks.navigate = [this](const QString &path) { navigations << path; };
        hooks.snackBar = [this](const QString &text) { snackBars << text; };
        hooks.isTop = [this] { return top; };
        state = std::make_unique<HubPageState>(controller, std::move(hooks), nullptr, limit);
        state->start(&lifecycle);
        if (wait) {
            ASSERT_TRUE(settled());
        }
    }
    // loading can drop while the settings or the latest articles are still under way, so tests
    // that need those wait for them on their own.
    bool settled()
    {
        return QTest::qWaitFor([this] { return !state->loading(); }, 5000);
    }
};

TEST_F(HubPageStateTest, FirstVisitWithoutTheSiteShowsTheErrorAndTheFallbacks)
{
    site.http().respondOnly("GET", "/api/hub-preview", FakeSite::failure(503, QStringLiteral("站点暂时不可用")));
    site.http().respondOnly("GET", "/api/settings", FakeSite::failure(503, QStringLiteral("站点暂时不可用")));
    serveLatest(FakeSite::failure(503, QStringLiteral("站点暂时不可用")));
    open(HubPageState::kReadLimit, false);
    // The progress bar's condition until the read fails.
    EXPECT_TRUE(state->loading());
    EXPECT_TRUE(state->preview().empty());
    ASSERT_TRUE(settled());
    EXPECT_EQ(state->error(), QStringLiteral("站点暂时不可用"));
    EXPECT_EQ(state->notice(), QString());
    EXPECT_TRUE(state->preview().empty());
    EXPECT_EQ(state->featured(), Json::object());
    // The fallback settings may come after the preview has failed, so they are awaited separately.
    // They hold just the popup text, which the announcement then shows.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state->settings().empty(); }, 3000));
    EXPECT_EQ(state->settings(), (Json{{"visitPopupContent", "弹窗内容暂时无法读取。"}}));
    EXPECT_EQ(site_shell::announcementContent(state->settings()), QStringLiteral("弹窗内容暂时无法读取。"));
    EXPECT_TRUE(state->recent().empty());
}

TEST_F(HubPageStateTest, StoredCopyShowsAtOnceAndALateAnswerPastTheLimitIsDropped)
{
    open();
    ASSERT_EQ(state->preview(), preview);
    state.reset();

    Json later = preview;
    later["article"]["title"] = "Later";
    // 700 ms against a limit of 200: the copy stored by the first visit appears, the read is given
    // up, and the answer comes about 500 ms after that.
    site.http().respondOnly("GET", "/api/hub-preview", FakeSite::ok(later).headDelay(700));
    open(200ms, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state->preview().empty(); }, 2000));
    EXPECT_TRUE(state->loading());
    EXPECT_EQ(state->preview(), preview);
    EXPECT_EQ(state->notice(), QStringLiteral("正在同步，显示上次保存的内容"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(state->error(), QStringLiteral("内容读取超时，请重试"));
    // Waits well past the 700 ms, so the answer titled "Later" has had its chance to arrive; the
    // preview must still be the "Featured" one.
    QTest::qWait(900);
    EXPECT_EQ(state->preview(), preview);
    EXPECT_EQ(state->notice(), QStringLiteral("正在同步，显示上次保存的内容"));
}

TEST_F(HubPageStateTest, APreviewThatIsNotAnObjectIsAFailureAndKeepsThePreview)
{
    open();
    site.http().respondOnly("GET", "/api/hub-preview", FakeSite::ok(Json::array({1, 2})));
    // The answer succeeds by its status, but an array cannot be a preview, so the earlier object
    // stays.
    test_support::waitFor(state->load());
    EXPECT_EQ(state->error(), QStringLiteral("中枢响应缺少预览数据"));
    EXPECT_EQ(state->preview(), preview);
    // A later good answer clears the line; failed settings keep what was read.
    site.http().respondOnly("GET", "/api/hub-preview", FakeSite::ok(preview));
    site.http().respondOnly("GET", "/api/settings", FakeSite::failure(500, QStringLiteral("坏了")));
    test_support::waitFor(state->load());
    EXPECT_EQ(state->error(), QString());
    // Once settings have been read, a failure keeps them; the popup fallback seen on a first visit
    // does not replace them.
    EXPECT_EQ(state->settings(), (Json{{"siteAnnouncement", "Hello"}}));
}

TEST_F(HubPageStateTest, ALoadEndsOnlyWhenAllThreeReadsHaveEnded)
{
    open();
    serveLatest(FakeSite::ok(Json::array({Json{{"id", 9}}})).headDelay(600));
    auto finished = std::make_shared<Finished>();
    // The latest articles are held back 600 ms while the preview answers without delay, so loading
    // ends first and finished stays false until the slow read is in.
    core::runDetached(track(state->load(), finished), [](std::exception_ptr) {});
    ASSERT_TRUE(settled());
    EXPECT_FALSE(finished->done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->done; }, 3000));
    EXPECT_EQ(state->latest(), Json::array({Json{{"id", 9}}}));
}

TEST_F(HubPageStateTest, EnteringStoresTheTrimmedDraftAndOpensTheRoom)
{
    open();
    const QString draftKey = QStringLiteral("draft.") + controller.scope();
    test_support::waitFor(state->enter(QStringLiteral("  word ")));
    EXPECT_EQ(controller.draft(), QStringLiteral("word"));
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/room")});

    // An empty text opens the room and leaves the draft alone.
    preferences.writes.clear();
    // Spaces alone trim to nothing, so the draft is not written; writes was cleared just above to
    // make that visible.
    test_support::waitFor(state->enter(QStringLiteral("   ")));
    EXPECT_EQ(navigations.size(), 2);
    EXPECT_FALSE(preferences.writes.contains(draftKey));
    EXPECT_EQ(controller.draft(), QStringLiteral("word"));

    // A refused write stops with its snack bar.
    preferences.failWrites = true;
    // The write comes before the navigation, so a refused one leaves the count at 2.
    test_support::waitFor(state->enter(QStringLiteral("again")));
    preferences.failWrites = false;
    EXPECT_EQ(snackBars, QStringList{QStringLiteral("草稿保存失败，请重试")});
    EXPECT_EQ(navigations.size(), 2);
}

TEST_F(HubPageStateTest, ABusyRoomOrAScopeChangeDuringTheWriteStopsTheWayIn)
{
    open();
    // A sign-in is under way while its remembered account is written.
    preferences.delayPrefix = QStringLiteral("draft.account.");
    // Slows writes under the prefix by 400 ms, which keeps the sign-in busy long enough for enter
    // to be refused.
    preferences.writeDelay = 400ms;
    auto signedIn = std::make_shared<Finished>();
    core::runDetached(track(controller.login(QStringLiteral("/api/auth/login"), Json{{"username", "mira"}, {"password", "pw7"}}),
                            signedIn),
                      [](std::exception_ptr) {});
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller.isBusy(); }, 3000));
    test_support::waitFor(state->enter(QStringLiteral("hello")));
    EXPECT_EQ(snackBars, QStringList{QStringLiteral("房间正忙，请稍后重试")});
    EXPECT_TRUE(navigations.isEmpty());
    // The sign-in has to be over here: the next step builds its prefix from the scope, which must
    // be the account's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn->done && !controller.isBusy(); }, 5000));

    // The composer draft is written slowly; a sign-out meanwhile moves the scope.
    preferences.delayPrefix = QStringLiteral("draft.") + controller.scope();
    auto entered = std::make_shared<Finished>();
    // enter still has its write pending when the logout moves the scope. Even after the write
    // ends, the room is not opened, since the text belonged to the scope that was left.
    core::runDetached(track(state->enter(QStringLiteral("hello")), entered), [](std::exception_ptr) {});
    test_support::waitFor(controller.logout());
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered->done; }, 3000));
    EXPECT_TRUE(navigations.isEmpty());
}

TEST_F(HubPageStateTest, AnAccountChangeClearsTheFieldAndReloadsOnce)
{
    open();
    QSignalSpy cleared(state.get(), &HubPageState::draftCleared);
    const qsizetype before = requestCount("/api/hub-preview");
    // Notices that change neither scope nor site do nothing.
    test_support::waitFor(controller.saveComposerDraft(QStringLiteral("x"), true));
    QTest::qWait(50);
    EXPECT_EQ(requestCount("/api/hub-preview"), before);

    signIn("mira", "pw7");
    ASSERT_TRUE(settled());
    // Leaves time for a second reload to appear, as the count must rise by exactly one.
    QTest::qWait(100);
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_EQ(requestCount("/api/hub-preview"), before + 1);

    // An expired session keeps the account's scope here: no reload.
    controller.expireSession();
    QTest::qWait(50);
    EXPECT_EQ(requestCount("/api/hub-preview"), before + 1);
}

TEST_F(HubPageStateTest, AResumeReloadsOnlyOnTop)
{
    open();
    // Showing the window is the resume. With top false it causes no reload; the window is then
    // hidden because the next show must again be a move from background to foreground. The final
    // count of one more also shows that the skipped resume is not made up for later.
    const qsizetype before = requestCount("/api/hub-preview");
    top = false;
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return lifecycle.foreground() == true; }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(requestCount("/api/hub-preview"), before);

    window.hide();
    ASSERT_TRUE(QTest::qWaitFor([this] { return lifecycle.foreground() == false; }, 2000));
    top = true;
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount("/api/hub-preview") == before + 1; }, 2000));
}

} // namespace site_pages_test
