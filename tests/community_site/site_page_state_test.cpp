/*
 * Drives the state behind a site page, without its widgets, against a fake site and a hand-moved
 * clock, and checks the loaded fields, the requests sent and the drafts left in storage. A test
 * scripts the site, opens a state on a route, waits for loadSettled and then reads fields(). The
 * growth and plaza actions are built over such a settled state and work through it. Storage and
 * the request log live as long as the test's rig, so later states see earlier stored copies, and
 * request counts are taken as differences.
 */
#include "community/site/growth_actions.h"
#include "community/site/growth_invites.h"
#include "community/site/plaza/plaza_actions.h"
#include "community/site/reading_record.h"
#include "core/appearance/window_lifecycle.h"
#include "fake_desktop_services.h"
#include "site_page_fixture.h"
#include "core/site_room_access.h"
#include "site_shell/chrome/site_chrome_controller.h"

#include <QWidget>
#include <QWindow>

namespace community_site_test {
namespace {

using community::SitePageState;
using test_support::ScriptedResponse;

class SitePageStateTest : public ::testing::Test, public SitePageRig
{
};

TEST_F(SitePageStateTest, AsksEachRouteForItsMainData)
{
    signIn(42);
    struct Case
    {
        const char *path;
        const char *request;
    };
    // The expected text is the first request of each route. The notifications start at page 1
    // whatever page the route names, and the stage writes its query anew, so "a%20b" goes out as
    // "a+b".
    const Case cases[] = {
        {"/plaza", "/api/messages"},
        {"/growth", "/api/growth/me"},
        {"/notifications?page=3", "/api/user/notifications?limit=12&page=1"},
        {"/conversations", "/api/room/chat?limit=100"},
        {"/conversations?tab=diary", "/api/room/diary?cursor="},
        {"/stage?sort=featured&page=2&category=%E9%9A%8F%E7%AC%94&q=a%20b",
         "/api/articles?limit=6&page=2&sort=featured&category=%E9%9A%8F%E7%AC%94&q=a+b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The log grows over all cases, so the requests of this state are those after this mark.
        // value(0) yields an empty string when nothing was sent, which fails the comparison
        // without a crash.
        const qsizetype before = sitePaths().size();
        auto state = openSettled(QString::fromUtf8(c.path));
        EXPECT_EQ(sitePaths().mid(before).value(0), QString::fromUtf8(c.request));
    }
}

TEST_F(SitePageStateTest, PlazaLoadsItsExtrasAndTheAuthorsLevels)
{
    // The one message is by user 7, which is where ids=7 in the request for the levels comes from.
    site.community().setMessages(Json::array({message(1, "2025-01-01 10:00:00", "hi", nullptr, 7)}));
    site.community().setStats(Json{{"messages", 1}});
    signIn(42);
    auto state = openSettled("/plaza");
    EXPECT_EQ(state->fields().pageData["data"].size(), 1u);
    EXPECT_EQ(state->fields().sideData["stats"]["messages"], 1);
    EXPECT_TRUE(state->fields().sideData.contains("likedMessages"));
    EXPECT_TRUE(state->fields().sideData.contains("topics"));
    EXPECT_TRUE(state->fields().anchorsReady);
    EXPECT_TRUE(sitePaths().contains(QStringLiteral("/api/growth/public?ids=7")));
    EXPECT_EQ(state->fields().noticeText, u"");
}

TEST_F(SitePageStateTest, ShowsTheStoredCopyBeforeTheFreshOne)
{
    site.community().setMessages(Json::array({message(1, "2025-01-01 10:00:00", "old")}));
    // The returned state is dropped at once. What matters is that its finished load leaves "old"
    // in storage for the next state to find.
    openSettled("/plaza");
    site.community().setMessages(Json::array({message(2, "2025-01-02 10:00:00", "new")}));
    // The 400 ms before the answer starts give the stored copy time to be seen on its own; an
    // immediate answer could replace it before the checks below run.
    site.community().respond("GET", "/api/messages", FakeSite::ok(site.community().messages()).headDelay(400));
    auto state = open("/plaza");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->fields().pageData.empty(); }, 3000));
    EXPECT_EQ(state->fields().pageData["data"][0]["content"], "old");
    EXPECT_EQ(state->fields().noticeText, u"正在同步，显示上次保存的内容");
    // Settling swaps the rows and also takes the syncing notice away.
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(state->fields().pageData["data"][0]["content"], "new");
    EXPECT_EQ(state->fields().noticeText, u"");
}

TEST_F(SitePageStateTest, AFailedExtraKeepsTheMainDataWithANotice)
{
    site.community().setMessages(Json::array({message(1, "2025-01-01 10:00:00", "hi")}));
    // Only the statistics fail. The messages are the main data and arrive, so this must end as a
    // notice and not as the error card.
    site.community().respond("GET", "/api/stats", FakeSite::failure(403, QStringLiteral("禁止")));
    auto state = openSettled("/plaza");
    EXPECT_EQ(state->fields().pageData["data"].size(), 1u);
    EXPECT_EQ(state->fields().noticeText, u"部分内容暂未同步，请重试；本机内容已保留");
    EXPECT_EQ(state->fields().errorText, u"");
}

TEST_F(SitePageStateTest, AMisbehavingSiteLeavesAnErrorToRetryOrTheStoredCopy)
{
    const QByteArray good = "{\"success\":true,\"data\":[{\"id\":1,\"parent_id\":null,\"content\":\"hi\","
                            "\"created_at\":\"2025-01-01 10:00:00\"}],\"message\":\"\"}";
    struct Case
    {
        const char *name;
        ScriptedResponse response;
    };
    // The order matters: the first case is the only one that meets an empty store. Its retry at
    // the end of the loop stores the good answer, and the later cases fall back on that copy.
    const Case cases[] = {
        {"cut mid body", ScriptedResponse::json(200, good).piece(good.left(40)).closeMidBody()},
        {"not JSON", ScriptedResponse::text(200, "<html>gateway</html>", "text/html")},
        {"a list, not an answer", ScriptedResponse::json(200, "[1,2]")},
        {"a server error", FakeSite::failure(500, QStringLiteral("服务器开小差了"))},
        {"nested too deep", ScriptedResponse::json(200, "{\"success\":true,\"data\":" + QByteArray(60'000, '[')
                                                            + QByteArray(60'000, ']') + "}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing stored yet: the error card, nothing shown, and "重试" loads once the site is back.
        site.community().respond("GET", "/api/messages", c.response);
        // The path differs in each case, yet the stored copy is found again, so the extra query
        // parameter does not part the copies.
        auto state = openSettled(QStringLiteral("/plaza?c=") + QString::fromUtf8(c.name));
        // After the first case a stored copy stands in for the broken answer.
        const bool stale = !state->fields().pageData.empty();
        // Comparing addresses singles out the first row of the table: no copy is expected there
        // and one is expected in the others.
        EXPECT_EQ(stale, &c != &cases[0]);
        if (!stale) {
            EXPECT_FALSE(state->fields().errorText.isEmpty());
            EXPECT_FALSE(state->fields().loading);
        } else {
            EXPECT_EQ(state->fields().pageData["data"][0]["content"], "hi");
            EXPECT_FALSE(state->fields().noticeText.isEmpty());
        }
        // The same state recovers through load() alone, and the error text has to be gone
        // afterwards. This answer is also the stored copy for the next case.
        site.community().respond("GET", "/api/messages", ScriptedResponse::json(200, good));
        test_support::waitFor(state->load());
        EXPECT_EQ(state->fields().errorText, u"");
        EXPECT_EQ(state->fields().pageData["data"][0]["content"], "hi");
    }
}

TEST_F(SitePageStateTest, ASlowAnswerAfterThePageClosedChangesNothing)
{
    site.community().respond("GET", "/api/messages",
                             FakeSite::ok(Json::array({message(1, "2025-01-01 10:00:00", "late")})).headDelay(300));
    auto state = open("/plaza");
    QSignalSpy changed(state.get(), &SitePageState::changed);
    // Waits until the request has reached the site, so that dispose() meets an answer under way
    // and not a load that has yet to ask.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.requests().isEmpty(); }, 3000));
    state->dispose();
    // Signals sent up to and including dispose() are not at issue; only what follows counts.
    changed.clear();
    // 600 ms is twice the delay of the answer, so it has had time to arrive before the checks.
    QTest::qWait(600);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(state->fields().pageData.empty());
}

TEST_F(SitePageStateTest, UnsupportedAndPrivateRoutesFailWithTheirTexts)
{
    // An unsupported route is refused without an answer to wait for, which is why openSettled
    // connects its spy before start().
    auto unknown = openSettled("/somewhere");
    EXPECT_EQ(unknown->fields().errorText, u"此页面暂未提供原生版本");

    // From here on the sign-in dialog of the rig signs in account 42 when it is asked for. Opening
    // /growth does not ask by itself: the count is still 1 after login() below.
    signInOnLogin = 42;
    auto growth = openSettled("/growth");
    EXPECT_EQ(growth->fields().errorText, u"请先登录");
    EXPECT_TRUE(growth->fields().pageData.empty());
    site.community().setGrowth("42", Json{{"level", Json{{"level", 3}}}});
    // The record is there as soon as login() ends, so it covers the dialog as well as the load
    // that follows.
    test_support::waitFor(growth->login());
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(growth->fields().errorText, u"");
    EXPECT_EQ(growth->fields().pageData["data"]["level"]["level"], 3);
}

TEST_F(SitePageStateTest, AppendingMergesRepeatedArticlesInPlace)
{
    // Article 2 is on both pages, as happens when a list shifts between two reads. The merged list
    // must be 1, 2, 3, with article 2 keeping its place and taking the newer title "b2".
    site.community().setArticlePage(
        1, Json::array({Json{{"id", 1}, {"title", "a"}}, Json{{"id", 2}, {"title", "b"}}}), "0123456789abcdef01234567");
    site.community().setArticlePage(2, Json::array({Json{{"id", 2}, {"title", "b2"}}, Json{{"id", 3}, {"title", "c"}}}));
    auto state = openSettled("/stage?sort=featured");
    test_support::waitFor(state->load(true));
    // This refers into the fields of the state, so nothing may load again before the rows have
    // been checked.
    const Json &rows = state->fields().pageData["data"];
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["title"], "a");
    EXPECT_EQ(rows[1]["title"], "b2");
    EXPECT_EQ(rows[2]["title"], "c");
    EXPECT_EQ(state->fields().page, 2);
    // Appending moves page on to 2 while loadedPage stays at 1.
    EXPECT_EQ(state->fields().loadedPage, 1);
    const QStringList paths = sitePaths();
    // The first request cannot carry a snapshot, since the value comes with the answer to page 1.
    // It is then sent along with page 2.
    EXPECT_FALSE(paths.filter("page=1").first().contains("snapshot"));
    EXPECT_TRUE(paths.filter("page=2").first().contains("&snapshot=0123456789abcdef01234567&"));
}

TEST_F(SitePageStateTest, SendsOnlyALowerCaseHexSnapshotAndNeverForLatest)
{
    struct Case
    {
        const char *path;
        const char *snapshot;
        bool sent;
    };
    // Each row breaks one condition: capital letters, 23 digits where 24 are needed, and the
    // default order, latest. The case in which a snapshot is sent is covered by the appending test
    // above.
    const Case cases[] = {
        {"/stage?sort=daily", "0123456789ABCDEF01234567", false},
        {"/stage?sort=daily", "0123456789abcdef0123456", false},
        {"/stage", "0123456789abcdef01234567", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.snapshot);
        site.community().setArticlePage(1, Json::array({Json{{"id", 1}}}), c.snapshot);
        const qsizetype before = sitePaths().size();
        auto state = openSettled(c.path);
        test_support::waitFor(state->load(true));
        EXPECT_EQ(sitePaths().mid(before).join(' ').contains("snapshot"), c.sent);
    }
}

TEST_F(SitePageStateTest, AppendConflictReloadsSilentlyAndOtherFailuresOfferToAppendAgain)
{
    site.community().setArticlePage(1, Json::array({Json{{"id", 1}}}));
    auto state = openSettled("/stage");
    // A 409 on page 2 means the list has to be read afresh: the state goes back to page 1 by
    // itself, shows no error, and its last article request is for page 1.
    site.community().failArticlePage(2, 409);
    test_support::waitFor(state->load(true));
    EXPECT_EQ(state->fields().errorText, u"");
    EXPECT_EQ(state->fields().page, 1);
    EXPECT_EQ(sitePaths().filter("/api/articles?").last(), u"/api/articles?limit=6&page=1&sort=latest&category=&q=");

    // Another failure is shown to the reader. The row already loaded stays, and loadMoreFailed
    // tells that the append failed and not the whole page.
    site.community().failArticlePage(2, 400);
    test_support::waitFor(state->load(true));
    EXPECT_EQ(state->fields().errorText, u"推荐列表已更新");
    EXPECT_TRUE(state->fields().loadMoreFailed);
    EXPECT_EQ(state->fields().pageData["data"].size(), 1u);
}

TEST_F(SitePageStateTest, AppendDoesNothingWhileLoadingOrOffTheStage)
{
    // The plaza has no pages to append, so load(true) returns without a request.
    auto plaza = openSettled("/plaza");
    const qsizetype before = site.requests().size();
    test_support::waitFor(plaza->load(true));
    EXPECT_EQ(site.requests().size(), before);

    // The stage is opened without waiting, so its first load is still running when the append is
    // tried. An unchanged generation shows that this load was neither restarted nor replaced.
    auto stage = open("/stage");
    ASSERT_TRUE(stage->fields().loading);
    const int generation = stage->fields().generation;
    test_support::waitFor(stage->load(true));
    EXPECT_EQ(stage->fields().generation, generation);
}

TEST_F(SitePageStateTest, AScopeChangeDropsTheLateAnswerAndShowsTheNewAccount)
{
    // The load starts as account 42, whose answer is held back for 600 ms. Account 7 signs in
    // meanwhile and gets its own row, so the text of the row tells whose answer won.
    signIn(42);
    site.respondFor("42", "GET", "/api/live/",
                    FakeSite::ok(Json::array({message(1, "2025-01-01 10:00:00", "for 42")})).headDelay(600));
    site.community().setMessages(Json::array({message(2, "2025-01-02 10:00:00", "for 7")}));
    // A composer draft is stored under the origin, the account id and the route, so the draft of 7
    // must turn up in the composer without a new state being opened.
    storeDraft(QStringLiteral("site-draft:") + site.origin() + QStringLiteral(":7:/plaza"), QStringLiteral("draft of 7"));
    auto state = open("/plaza");
    signIn(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->composerText() == u"draft of 7"; }, 3000));
    ASSERT_TRUE(settle(*state));
    // Outlasts the 600 ms delay, so the answer for 42 would have overwritten the rows by now if it
    // were still accepted.
    QTest::qWait(700);
    EXPECT_EQ(state->fields().pageData["data"][0]["content"], "for 7");
    EXPECT_EQ(state->fields().loadedScope, site.origin() + QStringLiteral(":7"));
}

TEST_F(SitePageStateTest, AFragmentChangeRevealsWithoutARequest)
{
    site.community().setMessages(Json::array({
        message(1, "2025-01-01 10:00:00", "one"),
        message(2, "2025-01-02 10:00:00", "reply", 1),
    }));
    auto state = openSettled("/plaza");
    QSignalSpy reveals(state.get(), &SitePageState::revealRequested);
    const qsizetype before = site.requests().size();
    // Only the fragment differs from the open path. The rows in hand are enough, and since message
    // 2 is a reply to 1, thread 1 has to be expanded before the reply can be shown.
    state->setPath("/plaza#msg-2");
    ASSERT_TRUE(reveals.wait(2000));
    EXPECT_EQ(reveals.first().first().toString(), u"2");
    EXPECT_TRUE(state->fields().expandedThreads.contains("1"));
    EXPECT_EQ(site.requests().size(), before);
}

TEST_F(SitePageStateTest, AnAnchorToAReplyOpensItsThreadsPage)
{
    Json rows = Json::array();
    // Ten threads on ten days, with the day padded to two digits. Thread 1 is the oldest, so it is
    // not on the first page.
    for (int i = 1; i <= 10; ++i)
        rows.push_back(message(i, QStringLiteral("2025-01-%1 10:00:00").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(), "t"));
    // The reply is newer than all threads but belongs to the oldest one. Its page therefore has to
    // be found through its parent, which gives page 2.
    rows.push_back(message(50, "2025-02-01 10:00:00", "late reply", 1));
    site.community().setMessages(rows);
    // Uses open() and not openSettled(), so that the spy is connected before the event loop runs
    // and the reveal cannot be missed.
    auto state = open("/plaza#msg-50");
    QSignalSpy reveals(state.get(), &SitePageState::revealRequested);
    ASSERT_TRUE(reveals.wait(5000));
    EXPECT_EQ(reveals.first().first().toString(), u"50");
    EXPECT_EQ(state->fields().page, 2);
    EXPECT_TRUE(state->fields().expandedThreads.contains("1"));
    // Once revealed, the anchor is used up, so a later load does not jump to it again.
    EXPECT_FALSE(state->fields().pendingAnchor);
}

// What decides whether reading time counts: a window that can be hidden, the lifecycle that
// watches it, and a flag standing for the top route. The lifecycle is declared after the window,
// so it is destroyed before the window it watches.
struct ReadingRig
{
    QWindow window;
    core::WindowLifecycle lifecycle;
    QWidget host;
    bool onTop = true;
};

TEST_F(SitePageStateTest, RecordsReadingAfterThirteenVisibleSecondsOnce)
{
    ReadingRig rig;
    rig.lifecycle.watch(&rig.window);
    rig.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.lifecycle.foreground() == true; }, 2000));
    // The context outlives this test's local objects, so both hooks are cleared again at the end
    // of the test.
    context.lifecycle = &rig.lifecycle;
    context.isTopRoute = [&](const QWidget *) { return rig.onTop; };
    site.community().addArticle(Json{{"id", 12}, {"title", "t"}, {"view_count", 3}}, QStringLiteral("tok-12"));
    auto state = open("/articles/12");
    state->setHost(&rig.host);
    ASSERT_TRUE(settle(*state));
    auto reads = [&] { return site.requests("/api/articles/12/read").size(); };

    // Twelve seconds are one short of the thirteen needed. The short wait afterwards lets the
    // event loop run, so a post made too early would show up in the log.
    for (int i = 0; i < 12; ++i)
        clock.advanceMilliseconds(1000);
    QTest::qWait(50);
    EXPECT_EQ(reads(), 0);
    // Time behind another page or in the background does not count.
    rig.onTop = false;
    // Five seconds behind another page, and five more with the window hidden, would bring the
    // count to 22 if they were added. The log must still be empty.
    for (int i = 0; i < 5; ++i)
        clock.advanceMilliseconds(1000);
    rig.onTop = true;
    rig.window.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.lifecycle.foreground() == false; }, 2000));
    for (int i = 0; i < 5; ++i)
        clock.advanceMilliseconds(1000);
    QTest::qWait(50);
    EXPECT_EQ(reads(), 0);
    rig.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.lifecycle.foreground() == true; }, 2000));
    // Coming back reloads the article, which starts the count again.
    ASSERT_TRUE(settle(*state));
    // The count begins at zero after the reload: were the first twelve seconds kept, a post would
    // go out within this loop. Only the next single second makes thirteen.
    for (int i = 0; i < 12; ++i)
        clock.advanceMilliseconds(1000);
    QTest::qWait(50);
    EXPECT_EQ(reads(), 0);
    clock.advanceMilliseconds(1000);
    // Waits for view_count to move from 3 to 1 and not just for the request, because recorded()
    // holds only after the answer has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->fields().pageData["data"]["view_count"] == 1; }, 3000));
    ASSERT_EQ(reads(), 1);
    // The token came with the article and is sent back with the reading.
    EXPECT_EQ(Json::parse(site.requests("/api/articles/12/read").first().body.toStdString())["token"], "tok-12");
    EXPECT_TRUE(state->reading().recorded());

    // A reading already recorded is not started again by a reload, even though 20 more seconds
    // pass.
    test_support::waitFor(state->load());
    for (int i = 0; i < 20; ++i)
        clock.advanceMilliseconds(1000);
    QTest::qWait(50);
    EXPECT_EQ(reads(), 1);
    context.lifecycle = nullptr;
    context.isTopRoute = nullptr;
}

TEST_F(SitePageStateTest, AFailedOrStaleReadingPostsNothingMore)
{
    site.community().addArticle(Json{{"id", 5}}, QStringLiteral("tok"));
    site.community().respond("POST", "/api/articles/5/read", FakeSite::failure(500, QStringLiteral("坏了")));
    auto state = openSettled("/articles/5");
    // Thirty seconds are more than twice thirteen, so a second try after the failed post would be
    // seen here.
    for (int i = 0; i < 30; ++i)
        clock.advanceMilliseconds(1000);
    QTest::qWait(100);
    EXPECT_EQ(site.requests("/api/articles/5/read").size(), 1);
    EXPECT_FALSE(state->reading().recorded());

    // A stored copy (the site unreachable) starts no record.
    site.community().respond("GET", "/api/articles/5", FakeSite::failure(503, QStringLiteral("维护中")));
    // The first load stored the article, so this state shows that copy while the site answers 503.
    // The total stays at one post, because a stored copy begins no count.
    auto stale = openSettled("/articles/5");
    EXPECT_EQ(stale->fields().noticeText, u"网络暂不可用，当前显示离线缓存");
    for (int i = 0; i < 30; ++i)
        clock.advanceMilliseconds(1000);
    QTest::qWait(100);
    EXPECT_EQ(site.requests("/api/articles/5/read").size(), 1);
}

TEST_F(SitePageStateTest, WritesOneAtATimeAndOnlyForTheAccountThatAsked)
{
    auto state = openSettled("/plaza");
    // Signed out, a write asks for the sign-in dialog once. signInOnLogin is unset, so nobody
    // signs in, and the write ends as refused without reaching the site.
    const auto refused = test_support::waitFor(state->write("POST", "/api/messages", Json{{"content", "x"}}));
    EXPECT_FALSE(refused);
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(sitePaths("POST").contains("/api/messages"));

    signIn(42);
    // Signing in changes the scope and makes the state load again. That load has to end first, so
    // that it does not mix with the writes below.
    ASSERT_TRUE(settle(*state));
    site.community().respond("POST", "/api/messages", FakeSite::ok(Json{{"id", 1}}).headDelay(500));
    // The task is kept and not awaited. It runs up to its request at once, so writing is already
    // true, and the second write is refused while the first is out.
    auto first = state->write("POST", "/api/messages", Json{{"content", "a"}});
    EXPECT_TRUE(state->fields().writing);
    EXPECT_FALSE(test_support::waitFor(state->write("POST", "/api/messages", Json{{"content", "b"}})));
    signIn(7);
    // The site did accept the first write, but account 7 is signed in by the time the answer
    // comes, so the caller gets no result. The writing flag must still fall, or no later write
    // could start.
    EXPECT_FALSE(test_support::waitFor(std::move(first)));
    EXPECT_FALSE(state->fields().writing);
}

class GrowthInviteTest : public SitePageStateTest
{
protected:
    QString key() const { return QStringLiteral("draft.pending-referral:") + site.origin(); }
    // Reads the invitation code kept for this site. The key holds the origin and no account, which
    // is why a code can be kept while signed out and claimed after signing in.
    QString pending() { return draft(QStringLiteral("pending-referral:") + site.origin()); }
};

TEST_F(GrowthInviteTest, KeepsAValidCodeFromTheRouteOnly)
{
    struct Case
    {
        const char *invite;
        const char *kept;
    };
    // The cases share one storage and build on each other. The first is trimmed and put in
    // capitals. A code of nine digits, one with a G and an empty one then leave it alone, and the
    // last valid one replaces it.
    const Case cases[] = {
        {"%20abcdef0123%20", "ABCDEF0123"},
        {"abcdef012", "ABCDEF0123"},
        {"ABCDEF012G", "ABCDEF0123"},
        {"", "ABCDEF0123"},
        {"0000011111", "0000011111"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.invite);
        auto state = openSettled(QStringLiteral("/growth?invite=") + QString::fromUtf8(c.invite));
        EXPECT_EQ(pending(), QString::fromUtf8(c.kept));
    }
}

TEST_F(GrowthInviteTest, ClaimsForALiveAccountAndShowsTheClaimedRecord)
{
    // Signed out: kept, not claimed.
    openSettled("/growth?invite=ABCDEF0123");
    EXPECT_EQ(pending(), u"ABCDEF0123");
    EXPECT_TRUE(site.requests("/api/growth/referrals/claim").isEmpty());

    signIn(42);
    // The record read from the site says level 1 and the answer to the claim says level 2, so the
    // level on the page shows which of the two was used. A claimed code is then removed.
    site.community().setGrowth("42", Json{{"level", Json{{"level", 1}}}});
    site.community().addInviteCode("ABCDEF0123", Json{{"level", Json{{"level", 2}}}});
    auto state = openSettled("/growth");
    EXPECT_EQ(state->fields().pageData["data"]["level"]["level"], 2);
    EXPECT_EQ(pending(), u"");
}

TEST_F(GrowthInviteTest, ARefusedCodeIsDroppedAndAServerErrorKeepsIt)
{
    signIn(42);
    // Puts the code straight into storage, as an earlier visit would have left it, so that the
    // route itself needs no invite parameter.
    storeDraft(QStringLiteral("pending-referral:") + site.origin(), QStringLiteral("ABCDEF0123"));
    site.community().respond("POST", "/api/growth/referrals/claim", FakeSite::failure(500, QStringLiteral("稍后再试")));
    auto kept = openSettled("/growth");
    EXPECT_EQ(kept->fields().errorText, u"稍后再试");
    EXPECT_EQ(pending(), u"ABCDEF0123");

    // A 400 is an answer about the code itself, so trying again would not help and the code goes.
    // The 500 above says nothing about the code, so it was kept for the next visit.
    site.community().respond("POST", "/api/growth/referrals/claim", FakeSite::failure(400, QStringLiteral("邀请码无效")));
    auto refused = openSettled("/growth");
    EXPECT_EQ(refused->fields().errorText, u"邀请码无效");
    EXPECT_EQ(pending(), u"");
}

TEST_F(GrowthInviteTest, ACodeStoredMeanwhileSurvivesAndAnEmptyStateKeepsTheRecord)
{
    signIn(42);
    site.community().setGrowth("42", Json{{"level", Json{{"level", 4}}}});
    storeDraft(QStringLiteral("pending-referral:") + site.origin(), QStringLiteral("ABCDEF0123"));
    // The 400 ms delay leaves room to store another code while the claim is out. The empty state
    // object also checks that the record already read, level 4, is not replaced by nothing.
    site.community().respond("POST", "/api/growth/referrals/claim",
                             FakeSite::ok(Json{{"state", Json::object()}}).headDelay(400));
    auto state = open("/growth");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.requests("/api/growth/referrals/claim").isEmpty(); }, 3000));
    storeDraft(QStringLiteral("pending-referral:") + site.origin(), QStringLiteral("1111122222"));
    ASSERT_TRUE(settle(*state));
    // Only the code that was claimed may be removed. Clearing the key without comparing would lose
    // the newer one.
    EXPECT_EQ(pending(), u"1111122222");
    EXPECT_EQ(state->fields().pageData["data"]["level"]["level"], 4);
}

TEST_F(GrowthInviteTest, AnExpiredSessionOrAStoredCopyClaimsNothing)
{
    signIn(42);
    site.community().setGrowth("42", Json{{"level", Json{{"level", 1}}}});
    // Loads once before a code exists, so that a copy of the record is stored and nothing is
    // claimed yet.
    openSettled("/growth");
    storeDraft(QStringLiteral("pending-referral:") + site.origin(), QStringLiteral("ABCDEF0123"));
    site.community().respond("GET", "/api/growth/me", FakeSite::failure(502, QStringLiteral("网关错误")));
    // The 502 makes the page show the stored copy. That is no proof of a live account, so the code
    // stays and no claim is sent.
    auto stale = openSettled("/growth");
    EXPECT_TRUE(stale->fields().pageData.contains("data"));
    EXPECT_TRUE(site.requests("/api/growth/referrals/claim").isEmpty());
    EXPECT_EQ(pending(), u"ABCDEF0123");
}

TEST_F(GrowthInviteTest, SharingTheInvitationRecordsOnlyWhatWentOut)
{
    signIn(42);
    site.community().setGrowth("42", Json{{"referral", Json{{"inviteCode", "ABCDEF0123"}}}});
    auto sheet = std::make_shared<platform_fakes::FakeShareService>();
    context.services.share = sheet;
    const QString link = site.origin() + QStringLiteral("/register?invite=ABCDEF0123&redirect=%2Fgrowth");
    // Counts the recorded shares of one platform; a matching request adds 1 and another adds 0.
    auto shares = [&](const char *platform) {
        qsizetype count = 0;
        for (const auto &request : site.requests("/api/growth/actions/share"))
            count += Json::parse(request.body.toStdString())["platform"] == platform;
        return count;
    };
    struct Case
    {
        const char *name;
        platform::ShareResult result;
        qsizetype natives;
        qsizetype copies;
        bool reloads;
        bool told;
    };
    // A sheet that shared is recorded as native. When the clipboard took the link, or there is no
    // sheet, the link is copied, recorded as a copy and confirmed. A dismissed sheet leaves no
    // record and no reload.
    const Case cases[] = {
        {"shared", {platform::ShareStatus::Success, false}, 1, 0, true, false},
        {"shared by the clipboard", {platform::ShareStatus::Success, true}, 0, 1, true, true},
        {"dismissed", {platform::ShareStatus::Dismissed, false}, 0, 0, false, false},
        {"no sheet", {platform::ShareStatus::Unavailable, false}, 0, 1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto state = openSettled("/growth");
        sheet->result = c.result;
        // The counts are taken after the page has settled, so its own read of the record is not
        // mistaken for the reload after sharing.
        const qsizetype natives = shares("native");
        const qsizetype copies = shares("copy");
        const qsizetype reads = sitePaths().count(QStringLiteral("/api/growth/me"));
        snacks.shown.clear();
        copied.clear();
        community::GrowthActions actions(*state);
        test_support::waitFor(actions.shareInvite());
        // The shared text ends with the link on a line of its own.
        EXPECT_TRUE(sheet->shared.constLast().endsWith(u'\n' + link));
        EXPECT_EQ(shares("native") - natives, c.natives);
        EXPECT_EQ(shares("copy") - copies, c.copies);
        EXPECT_EQ(copied, c.copies ? QStringList{link} : QStringList{});
        EXPECT_EQ(sitePaths().count(QStringLiteral("/api/growth/me")) > reads, c.reloads);
        EXPECT_EQ(snacks.shown, c.told ? QStringList{QStringLiteral("邀请链接已复制")} : QStringList{});
        // The flag has to be released on every outcome, the dismissed one included, because a set
        // flag blocks further sharing.
        EXPECT_FALSE(state->fields().sharing);
    }
}

TEST_F(GrowthInviteTest, CopyingTheInvitationRecordsTheCopyAndReloads)
{
    signIn(42);
    site.community().setGrowth("42", Json{{"referral", Json{{"inviteCode", "ABCDEF0123"}}}});
    auto state = openSettled("/growth");
    community::GrowthActions actions(*state);
    const qsizetype reads = sitePaths().count(QStringLiteral("/api/growth/me"));
    test_support::waitFor(actions.copyInvite());
    EXPECT_EQ(copied, QStringList{site.origin() + QStringLiteral("/register?invite=ABCDEF0123&redirect=%2Fgrowth")});
    EXPECT_EQ(snacks.shown, QStringList{QStringLiteral("邀请链接已复制")});
    ASSERT_EQ(site.requests("/api/growth/actions/share").size(), 1);
    EXPECT_EQ(Json::parse(site.requests("/api/growth/actions/share").first().body.toStdString())["platform"], "copy");
    EXPECT_GT(sitePaths().count(QStringLiteral("/api/growth/me")), reads);

    // Without a code there is nothing to pass on.
    site.community().setGrowth("42", Json::object());
    // The record now has no referral, so both actions end before the clipboard is touched.
    auto empty = openSettled("/growth");
    community::GrowthActions none(*empty);
    copied.clear();
    test_support::waitFor(none.copyInvite());
    test_support::waitFor(none.shareInvite());
    EXPECT_TRUE(copied.isEmpty());
}

TEST_F(SitePageStateTest, AFreshNotificationListHandsItsUnreadCountToTheChrome)
{
    signIn(42);
    core::SiteRoomAccess room = core::siteRoomAccess(controller.session(), [](std::exception_ptr) { ADD_FAILURE() << "sign-out failed"; });
    site_shell::SiteChromeController chrome(room, nullptr);
    // The chrome is local to this test while the context lives in the fixture, so the pointer is
    // cleared at the end.
    context.chrome = &chrome;
    struct Case
    {
        const char *name;
        Json reply;
        int unread;
    };
    const Json unreadRow = Json{{"id", 1}, {"unread", true}};
    const Json readRow = Json{{"id", 2}, {"unread", false}};
    // The count may come as text, here "5". Without one, the unread rows are counted, two of the
    // three, also when the list sits under items. A number too large for an int is held at its
    // maximum, 2147483647.
    const Case cases[] = {
        {"the site's count", Json{{"data", Json::array({unreadRow})}, {"unread", "5"}}, 5},
        {"the unread rows of the page", Json{{"data", Json{{"items", Json::array({unreadRow, readRow, unreadRow})}}}}, 2},
        {"a count past the largest", Json{{"data", Json::array()}, {"unread", 9999999999LL}}, 2147483647},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json body = c.reply;
        body["success"] = true;
        body["message"] = "";
        site.community().respond("GET", "/api/user/notifications",
                                 ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(body))));
        // Opened without starting: the context has to be installed on the state before its load
        // runs, as the load may end with handing the count over.
        auto state = open("/notifications", false);
        core::AppContext::install(state.get(), &context);
        QSignalSpy settled(state.get(), &SitePageState::loadSettled);
        state->start();
        ASSERT_TRUE(settled.wait(5000));
        EXPECT_EQ(chrome.unread(), c.unread);
    }

    // A stored copy shown while the site is away publishes nothing.
    chrome.publishUnread(1);
    site.community().respond("GET", "/api/user/notifications", FakeSite::failure(503, QStringLiteral("维护中")));
    auto stale = open("/notifications", false);
    core::AppContext::install(stale.get(), &context);
    QSignalSpy settled(stale.get(), &SitePageState::loadSettled);
    stale->start();
    ASSERT_TRUE(settled.wait(5000));
    EXPECT_FALSE(stale->fields().pageData.empty());
    EXPECT_EQ(chrome.unread(), 1);
    context.chrome = nullptr;
}

class PlazaActionsTest : public SitePageStateTest
{
};

TEST_F(PlazaActionsTest, PostsTrimmedTextThenEmptiesComposerAndDraft)
{
    signIn(42);
    auto state = openSettled("/plaza");
    community::PlazaActions actions(*state);
    // The same text is put in the stored draft and in the composer, because a successful post has
    // to clear both.
    storeDraft(state->draftKey(), QStringLiteral("  hello plaza  "));
    state->setComposerText(QStringLiteral("  hello plaza  "));
    test_support::waitFor(actions.submitPost());
    const auto posts = site.requests("/api/messages");
    // The reload after posting reads the same path, so the requests are told apart by method
    // before they are counted.
    ASSERT_EQ(std::count_if(posts.cbegin(), posts.cend(), [](const auto &r) { return r.method == "POST"; }), 1);
    EXPECT_EQ(site.community().messages().back()["content"], "hello plaza");
    EXPECT_EQ(state->composerText(), u"");
    EXPECT_EQ(draft(state->draftKey()), u"");
    EXPECT_EQ(snacks.shown.value(0), u"已提交");
    EXPECT_EQ(state->fields().pageData["data"].size(), 1u);

    // Blanks only: nothing is sent.
    state->setComposerText(QStringLiteral("   "));
    test_support::waitFor(actions.submitPost());
    EXPECT_EQ(site.community().messages().size(), 1u);
}

TEST_F(PlazaActionsTest, AFailedPostKeepsTheTextAndTellsWhy)
{
    signIn(42);
    auto state = openSettled("/plaza");
    site.community().respond("POST", "/api/messages", FakeSite::failure(429, QStringLiteral("发言太快了")));
    state->setComposerText(QStringLiteral("keep me"));
    // On failure the composer keeps its text for another try, and the site's own message goes to
    // the snack bar.
    test_support::waitFor(community::PlazaActions(*state).submitPost());
    EXPECT_EQ(state->composerText(), u"keep me");
    EXPECT_EQ(snacks.shown, QStringList({"发言太快了"}));
}

TEST_F(PlazaActionsTest, MessageIdsAndArticleIdsTravelAsOneEncodedSegment)
{
    signIn(42);
    // Written as it is, this id would add a segment to the path. Its slash has to travel as %2F in
    // both the reply and the like.
    site.community().setMessages(Json::array({Json{{"id", "a/b"}, {"content", "odd"}, {"created_at", "2025-01-01 00:00:00"}}}));
    site.community().addArticle(Json{{"id", "x?y"}, {"title", "t"}}, QStringLiteral("tok"));
    auto plaza = openSettled("/plaza");
    community::PlazaActions actions(*plaza);
    EXPECT_TRUE(test_support::waitFor(actions.sendReply("a/b", "  yes ")));
    test_support::waitFor(actions.like("a/b"));
    const QStringList posts = sitePaths("POST");
    EXPECT_TRUE(posts.contains("/api/messages/a%2Fb/reply"));
    EXPECT_TRUE(posts.contains("/api/messages/a%2Fb/like"));
    EXPECT_EQ(site.community().messages().back()["content"], "yes");

    // An id that reads as a query or a parent folder once decoded stays inside its segment.
    auto article = openSettled("/articles/x%3Fy");
    EXPECT_EQ(article->articleId(), u"x?y");
    const QStringList reads = sitePaths();
    EXPECT_TRUE(reads.contains("/api/articles/x%3Fy"));
    EXPECT_TRUE(reads.contains("/api/articles/x%3Fy/messages"));
    EXPECT_TRUE(reads.contains("/api/user/bookmarks/x%3Fy/status"));
    // Fourteen seconds pass the thirteen that a reading needs, so the path of that post is checked
    // as well.
    for (int i = 0; i < 14; ++i)
        clock.advanceMilliseconds(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sitePaths("POST").contains("/api/articles/x%3Fy/read"); }, 3000));
    // Dots are left alone by ordinary percent-encoding, so this segment needs a case of its own;
    // sent bare, it would mean the parent folder.
    EXPECT_EQ(community::idSegment(".."), u"%2E%2E");
}

TEST_F(PlazaActionsTest, LikedReadsViewerFlagOrTheLikedList)
{
    signIn(42);
    site.community().setLiked("42", Json::array({12}));
    auto state = openSettled("/plaza");
    const community::PlazaActions actions(*state);
    // The liked list holds the number 12 and the row the text "12", so ids are compared by their
    // written form. A row that carries viewer_liked can also settle it without the list.
    EXPECT_TRUE(actions.messageLiked(Json{{"id", "12"}}));
    EXPECT_TRUE(actions.messageLiked(Json{{"id", 3}, {"viewer_liked", true}}));
    EXPECT_FALSE(actions.messageLiked(Json{{"id", 3}, {"viewer_liked", false}}));
}

TEST_F(PlazaActionsTest, CopiesOneLinkAtATimeAndOnlyConfirmsForTheSameAccount)
{
    signIn(42);
    auto state = openSettled("/plaza");
    community::PlazaActions actions(*state);
    test_support::waitFor(actions.copyLink("/plaza#msg-4", "链接已复制", false));
    EXPECT_EQ(copied, QStringList({site.origin() + "/plaza#msg-4"}));
    EXPECT_EQ(snacks.shown, QStringList({"链接已复制"}));
    EXPECT_TRUE(site.requests("/api/growth/actions/share").isEmpty());

    // Stands for a copy still under way: the next copyLink must return without touching the
    // clipboard.
    state->setSharing(true);
    test_support::waitFor(actions.copyLink("/plaza#msg-5", "链接已复制", false));
    EXPECT_EQ(copied.size(), 1);
    state->setSharing(false);

    failCopy = true;
    // A failed copy is told to the user and also gives the sharing flag back, so the next try is
    // not blocked.
    test_support::waitFor(actions.copyLink("/plaza#msg-6", "链接已复制", false));
    EXPECT_EQ(snacks.shown.last(), u"复制失败，请重试");
    EXPECT_FALSE(state->fields().sharing);

    // The account changes while the clipboard takes the copy: no confirmation for the new one.
    failCopy = false;
    copyDelay = std::chrono::milliseconds(1000);
    snacks.shown.clear();
    bool done = false;
    // The two references are passed as parameters, since the coroutine keeps its parameters while
    // the lambda object is gone after this statement. They point at locals, so the test must wait
    // for done before it ends.
    core::runDetached([](community::PlazaActions &actions, bool &done) -> QCoro::Task<void> {
        co_await actions.copyLink("/plaza#msg-7", "链接已复制", false);
        done = true;
    }(actions, done), [](std::exception_ptr) { ADD_FAILURE() << "the copy failed"; });
    signIn(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
    // The copy itself still goes through; only the confirmation is held back.
    EXPECT_EQ(copied.last(), site.origin() + "/plaza#msg-7");
    EXPECT_TRUE(snacks.shown.isEmpty());
}

TEST_F(PlazaActionsTest, TheMineOrderAsksToSignInFirst)
{
    auto state = openSettled("/plaza");
    community::PlazaActions actions(*state);
    actions.chooseOrder("likes");
    // "likes" applies at once, but "mine" needs an account. The dialog is asked for and nobody
    // signs in, so the order stays at "likes".
    actions.chooseOrder("mine");
    QTest::qWait(50);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(state->fields().sort, u"likes");
    // Choosing a topic puts it in the search as a hash tag and sets the order back to latest.
    actions.selectTopic("茶会");
    EXPECT_EQ(state->searchText(), u"#茶会");
    EXPECT_EQ(state->fields().sort, u"latest");
}

TEST_F(SitePageStateTest, SearchOnThePlazaFiltersAtOnceAndElsewhereAfterTheDelay)
{
    auto plaza = openSettled("/plaza");
    plaza->setPage(3);
    const qsizetype before = site.requests().size();
    // The plaza filters the rows it already has, so no request is sent. The page goes back to 1
    // because page 3 may not exist in the shorter list.
    plaza->searchChanged("x");
    EXPECT_EQ(plaza->fields().page, 1);
    EXPECT_EQ(site.requests().size(), before);

    auto stage = openSettled("/stage");
    stage->searchChanged("tea");
    // The stage waits 450 ms after the last change: at 449 nothing has been asked, and one more
    // millisecond sends the search.
    clock.advanceMilliseconds(449);
    QTest::qWait(20);
    EXPECT_FALSE(sitePaths().last().contains("q=tea"));
    clock.advanceMilliseconds(1);
    ASSERT_TRUE(settle(*stage));
    EXPECT_TRUE(sitePaths().filter("/api/articles?").last().endsWith("q=tea"));
}

} // namespace
} // namespace community_site_test
