/*
 * Checks DriftPageState against a scripted fake site: what it requests, what it leaves in
 * fields(), and which actions it allows. DriftRig scripts the list, the daily prompt and letter
 * 12; a test then opens a state on a path, calls its tasks and waits for them. A test that needs
 * data signs in before open(), because open() already runs load(), and replaces a scripted answer
 * before the call that uses it. The recorded requests are compared as well as the fields, since
 * several rules are about what must not be sent.
 */
#include "../community_chatroom/chatroom_rig.h"

#include "community/drift/drift_page_state.h"
#include "failure_text.h"

#include <QSignalSpy>

using chatroom_test::ChatroomRig;
using community::DriftPageState;
using core::Json;
using test_support::FakeSite;
using test_support::ScriptedResponse;

namespace {

// The default recipient 42 is the account these tests sign in with, so a plain letter counts as
// picked up by the reader. A nullptr recipient makes it a letter still adrift.
Json letter(int id, const char *status = "approved", const Json &recipient = 42)
{
    return Json{{"id", id}, {"content", "letter " + std::to_string(id)}, {"status", status}, {"recipient_id", recipient},
                {"closed", false}, {"created_at", "2025-03-04"}};
}

// closed is Json rather than bool because the tests pass both true and the number 1, and both have
// to count as closed.
Json closedLetter(int id, const Json &closed)
{
    Json bottle = letter(id);
    bottle["closed"] = closed;
    return bottle;
}

// The peer is account 7 whoever wrote the bottle, and blocked stands beside the bottle, not inside
// it.
Json thread(const Json &bottle, const Json &replies = Json::array(), bool blocked = false)
{
    return Json{{"bottle", bottle}, {"replies", replies}, {"peer", {{"id", 7}, {"nickname", "晚风"}}}, {"blocked", blocked}};
}

// The letters of the fake site: a list of one page, a daily prompt and letter 12.
struct DriftRig : ChatroomRig
{
    // The settings are passed on so that a test can declare the fake site's host a production
    // host, as the translation test does.
    explicit DriftRig(core::BuildSettings settings = core::buildSettings())
        : ChatroomRig(std::move(settings))
    {
        // The first test expects totalPages 2 from this 2.7: the fraction is cut off, not rounded
        // up to 3.
        site.respond("GET", "/api/drift", FakeSite::ok(Json{{"items", {letter(3)}}, {"page", 1}, {"totalPages", 2.7}}));
        site.respond("GET", "/api/drift/daily-prompt",
                     FakeSite::ok(Json{{"id", 5}, {"date", "2025-03-04"}, {"text", {{"zh", "今天的月亮"}}}}));
        site.respond("GET", "/api/drift/12", FakeSite::ok(thread(letter(12))));
    }

    // Returns once load() has finished, with the thread of a letter named in the path already
    // open, so the caller can read fields() at once.
    std::unique_ptr<DriftPageState> open(const QString &path = QStringLiteral("/drift"))
    {
        auto state = std::make_unique<DriftPageState>(controller.session(), path, clock);
        test_support::waitFor(state->load());
        return state;
    }
    // The path is compared as a whole, so that a count for /api/drift does not take in
    // /api/drift/12 or /api/drift/daily-prompt.
    QList<test_support::RecordedRequest> driftRequests(const QByteArray &method, const QByteArray &path) const
    {
        QList<test_support::RecordedRequest> found;
        for (const auto &request : site.requests(path)) {
            if (request.method == method && request.path() == path)
                found.append(request);
        }
        return found;
    }
    static Json bodyOf(const test_support::RecordedRequest &request) { return core::parseJson(request.body, QStringLiteral("body")); }
};

} // namespace

// The path keeps its effect after the thread is closed: a later load opens the named letter again.
TEST(DriftPageState, ALetterNamedInThePathOpensAfterEachLoadWithoutThread)
{
    DriftRig rig;
    rig.signIn(42);
    // A plain number conversion would turn 012 into 12. The check after the loop, that letter 12
    // was not requested, shows that the leading zero is refused rather than dropped.
    for (const char *path : {"/drift?bottle=012", "/drift?bottle=0", "/drift?bottle=abc"}) {
        auto state = rig.open(QString::fromLatin1(path));
        EXPECT_FALSE(state->fields().thread) << path;
    }
    EXPECT_TRUE(rig.driftRequests("GET", "/api/drift/12").isEmpty());

    auto state = rig.open(QStringLiteral("/drift?bottle=12"));
    ASSERT_TRUE(state->fields().thread);
    EXPECT_EQ(state->fields().rows.size(), 1u);
    EXPECT_EQ(state->fields().totalPages, 2);
    // With the thread closed first, a thread seen after setFilter() can only come from the load
    // that the filter change starts.
    state->closeThread();
    test_support::waitFor(state->setFilter(QStringLiteral("sent")));
    EXPECT_TRUE(state->fields().thread) << "opens again on a filter change";
    EXPECT_TRUE(rig.driftRequests("GET", "/api/drift").last().target.endsWith("page=1&filter=sent"));
}

TEST(DriftPageState, NothingIsRequestedWithoutPermission)
{
    DriftRig rig;
    auto guest = rig.open();
    EXPECT_FALSE(guest->permitted());
    EXPECT_FALSE(guest->fields().loading);
    guest.reset(); // a page still open would load for the account that signs in
    rig.signIn(42);
    // Account 42 is signed in but is no administrator, so the admin path gives admin() true and
    // permitted() false.
    auto member = rig.open(QStringLiteral("/admin/drift"));
    EXPECT_TRUE(member->admin());
    EXPECT_FALSE(member->permitted());
    EXPECT_FALSE(member->fields().loading);
    // pick() is called without any page around it, so the state itself has to refuse.
    test_support::waitFor(member->pick());
    // One failure per stray request puts its method and target in the report.
    for (const auto &request : rig.site.requests("/api/drift"))
        ADD_FAILURE() << request.method.toStdString() << ' ' << request.target.toStdString();
    EXPECT_TRUE(rig.site.requests("/api/admin").isEmpty());
}

TEST(DriftPageState, ThreadRulesForAnsweringAndPuttingBack)
{
    struct Case {
        const char *name;
        Json thread;
        bool answer;
        bool putBack;
    };
    // The reader is account 42. As recipient it may answer, and may put the letter back while
    // there are no replies; with recipient 7 it is the writer, who may answer but has nothing to
    // put back. A single reply, here from the peer, ends putting back but not answering. The other
    // states forbid both.
    const std::vector<Case> cases{
        {"recipient before any reply", thread(letter(12)), true, true},
        {"writer", thread(letter(12, "approved", 7)), true, false},
        {"after a reply", thread(letter(12), Json::array({{{"id", 1}, {"user_id", 7}, {"content", "hi"}, {"status", "approved"}}})), true, false},
        {"pending", thread(letter(12, "pending")), false, false},
        {"rejected", thread(letter(12, "rejected")), false, false},
        {"closed", thread(closedLetter(12, 1)), false, false},
        {"blocked", thread(letter(12), Json::array(), true), false, false},
        {"drifting", thread(letter(12, "approved", nullptr)), false, false},
    };
    DriftRig rig;
    rig.signIn(42);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the rig's answer for letter 12 and that of the case before; adding one would
        // leave the older answer in play.
        rig.site.http().respondOnly("GET", "/api/drift/12", FakeSite::ok(c.thread));
        auto state = rig.open();
        // The list holds only letter 3, so this also shows that openRow() fetches a letter by its
        // id without needing its row.
        test_support::waitFor(state->openRow(QStringLiteral("12")));
        EXPECT_EQ(state->mayAnswer(), c.answer);
        EXPECT_EQ(state->mayPutBack(), c.putBack);
    }
    // These letters overlap, which fixes the order of the rules: the pending and the closed letter
    // both have recipient 42, yet neither reads as picked up, and the closed one is approved as
    // well.
    EXPECT_EQ(DriftPageState::statusText(letter(1, "pending")), QStringLiteral("等待审核"));
    EXPECT_EQ(DriftPageState::statusText(closedLetter(1, true)), QStringLiteral("已结束"));
    EXPECT_EQ(DriftPageState::statusText(letter(1, "approved", nullptr)), QStringLiteral("正在漂流"));
    EXPECT_EQ(DriftPageState::statusText(letter(1)), QStringLiteral("已拾起"));
}

TEST(DriftPageState, ARetriedLetterRepeatsItsRequestIdAndAnEditMakesANewOne)
{
    DriftRig rig;
    rig.signIn(42);
    // The failing answer serves the first two sends; forget() removes it before the third, which
    // is to succeed.
    rig.site.http().respond("POST", "/api/drift", FakeSite::failure(503, QStringLiteral("服务繁忙")));
    auto state = rig.open();
    test_support::waitFor(state->write(false));
    // The spaces at both ends are trimmed from the content that is sent, as the check on the first
    // body shows.
    state->setLetterText(QStringLiteral(" 月亮很圆 "));
    test_support::waitFor(state->send());
    EXPECT_EQ(state->fields().error, QStringLiteral("服务繁忙"));
    // The text is unchanged since the failed send, so this one must carry the same requestId. The
    // edit below must lead to a new one.
    test_support::waitFor(state->send());
    state->setLetterText(QStringLiteral("月亮很圆!"));
    rig.site.http().forget("POST", "/api/drift");
    rig.site.respond("POST", "/api/drift", FakeSite::ok(letter(20, "pending", nullptr)));
    test_support::waitFor(state->send());
    const auto posts = rig.driftRequests("POST", "/api/drift");
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(core::jsonText(DriftRig::bodyOf(posts[0]), "requestId"), core::jsonText(DriftRig::bodyOf(posts[1]), "requestId"));
    EXPECT_NE(core::jsonText(DriftRig::bodyOf(posts[1]), "requestId"), core::jsonText(DriftRig::bodyOf(posts[2]), "requestId"));
    EXPECT_EQ(core::jsonText(DriftRig::bodyOf(posts[0]), "content"), QStringLiteral("月亮很圆"));
    // A successful send closes the composer and moves the list to the sent letters, where the new
    // one belongs.
    EXPECT_EQ(state->fields().notice, QStringLiteral("来信已放入湖中 · 等待审核"));
    EXPECT_EQ(state->fields().filter, QStringLiteral("sent"));
    EXPECT_TRUE(state->fields().sent);
    EXPECT_FALSE(state->fields().composing);
}

TEST(DriftPageState, ADailyAnswerStaysPinnedUntilTheSiteRefusesIt)
{
    DriftRig rig;
    rig.signIn(42);
    // Hanging up leaves open whether the site took the answer. The state therefore keeps the body
    // it sent, where a plain refusal would let it go.
    rig.site.http().respond("POST", "/api/drift/daily", ScriptedResponse::hangUp());
    auto state = rig.open();
    test_support::waitFor(state->write(true));
    state->setLetterText(QStringLiteral("答案"));
    test_support::waitFor(state->send());
    ASSERT_TRUE(state->fields().pinnedDailyBody);
    EXPECT_FALSE(state->fields().error.isEmpty());
    // The field may change while a body is pinned, but the next send must still repeat the pinned
    // body, not this text.
    state->setLetterText(QStringLiteral("changed while pinned"));
    test_support::waitFor(state->send());
    auto posts = rig.driftRequests("POST", "/api/drift/daily");
    // Only a lower bound is asked for: however many posts arrived, each is compared with the
    // first.
    ASSERT_GE(posts.size(), 2);
    for (const auto &post : posts)
        EXPECT_EQ(post.body, posts[0].body) << "the identical body";
    const Json body = DriftRig::bodyOf(posts[0]);
    // Date and id come from the daily prompt the rig scripted, not from the test's clock or the
    // letter text.
    EXPECT_EQ(body["promptDate"], "2025-03-04");
    EXPECT_EQ(body["promptId"], 5);

    rig.site.http().forget("POST", "/api/drift/daily");
    // A 400 is a definite answer, so the pinned body is dropped and the site's own message is
    // shown.
    rig.site.respond("POST", "/api/drift/daily", FakeSite::failure(400, QStringLiteral("今日已作答")));
    test_support::waitFor(state->send());
    EXPECT_EQ(state->fields().error, QStringLiteral("今日已作答"));
    EXPECT_FALSE(state->fields().pinnedDailyBody);
}

TEST(DriftPageState, AnotherAccountClosesTheThreadAndLateAnswersChangeNothing)
{
    DriftRig rig;
    rig.signIn(42);
    auto state = rig.open(QStringLiteral("/drift?bottle=12"));
    ASSERT_TRUE(state->fields().thread);
    // The delay holds the answer back long enough for the account to change while the pick is
    // under way.
    rig.site.respond("POST", "/api/drift/pick", FakeSite::ok(letter(30)).headDelay(300));
    // The task is kept instead of awaited, so that signIn(7) runs in the middle of it. It still
    // has to be awaited below, before the state goes.
    QCoro::Task<void> picking = state->pick();
    rig.signIn(7);
    EXPECT_FALSE(state->fields().thread);
    test_support::waitFor(std::move(picking));
    // The pick made for account 42 ends silently: no error, no card, and no request for the thread
    // of letter 30.
    EXPECT_TRUE(state->fields().error.isEmpty());
    EXPECT_FALSE(state->fields().picked);
    EXPECT_TRUE(rig.driftRequests("GET", "/api/drift/30").isEmpty());
}

TEST(DriftPageState, TheOpenThreadRefreshesOnlyInTheForeground)
{
    DriftRig rig;
    rig.signIn(42);
    auto state = rig.open(QStringLiteral("/drift?bottle=12"));
    ASSERT_EQ(rig.driftRequests("GET", "/api/drift/12").size(), 1);
    // Twenty seconds on the rig's clock make one refresh due. The request itself still needs the
    // event loop, hence the wait in real time.
    rig.clock.advanceMilliseconds(20000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.driftRequests("GET", "/api/drift/12").size() == 2; }, 5000));
    state->setResumed(false);
    rig.clock.advanceMilliseconds(60000);
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // request time to reach the site.
    QTest::qWait(50);
    EXPECT_EQ(rig.driftRequests("GET", "/api/drift/12").size(), 2);
    // The clock is not advanced here: resuming alone has to refresh. The minute spent in the
    // background adds one request, not three.
    state->setResumed(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.driftRequests("GET", "/api/drift/12").size() == 3; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(rig.driftRequests("GET", "/api/drift/12").size(), 3) << "one reopening";
}

TEST(DriftPageState, TranslationGoesInBatchesOfEightOnTheProductionSiteOnly)
{
    {
        DriftRig rig;
        rig.signIn(42);
        auto state = rig.open(QStringLiteral("/drift?bottle=12"));
        EXPECT_FALSE(state->translatesContent());
    }
    core::BuildSettings production = core::buildSettings();
    // The fake site runs on this address, so naming it here makes the state treat it as the
    // production site.
    production.productionHosts = {QStringLiteral("127.0.0.1")};
    DriftRig rig(production);
    rig.signIn(42);
    Json replies = Json::array();
    // Sixteen replies and the letter make 17 texts, which go out as batches of 8, 8 and 1.
    for (int i = 1; i <= 16; ++i)
        replies.push_back(Json{{"id", i}, {"user_id", 7}, {"content", "reply " + std::to_string(i)}, {"status", "approved"}});
    rig.site.http().respondOnly("GET", "/api/drift/12", FakeSite::ok(thread(letter(12), replies)));
    // Answers with numbered texts, so batch(8, 8) gives t8 to t15 and a batch joined out of order
    // would show in the result.
    auto batch = [](int from, int count) {
        Json translations = Json::array();
        for (int i = from; i < from + count; ++i)
            translations.push_back("t" + std::to_string(i));
        return ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(Json{{"translations", translations}})));
    };
    rig.site.http().respond("POST", "/en-translate-private", batch(0, 8));
    rig.site.http().respond("POST", "/en-translate-private", batch(8, 8));
    rig.site.http().respond("POST", "/en-translate-private", batch(16, 1));
    auto state = rig.open(QStringLiteral("/drift?bottle=12"));
    ASSERT_TRUE(state->translatesContent());
    test_support::waitFor(state->translate());
    const auto requests = rig.site.requests("/en-translate-private");
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(DriftRig::bodyOf(requests[0])["texts"].size(), 8u);
    // The letter leads and the replies follow, so the first batch ends with reply 7, the second
    // with reply 15, and reply 16 goes alone.
    EXPECT_EQ(DriftRig::bodyOf(requests[0])["texts"][0], "letter 12");
    EXPECT_EQ(DriftRig::bodyOf(requests[2])["texts"], Json::array({"reply 16"}));
    QStringList expected;
    for (int i = 0; i < 17; ++i)
        expected.append(QStringLiteral("t%1").arg(i));
    EXPECT_EQ(state->fields().translation, expected.join(QStringLiteral("\n\n")));

    // The status is 200, but an empty list does not match the eight texts sent, so the answer
    // counts as invalid.
    rig.site.http().respondOnly("POST", "/en-translate-private", ScriptedResponse::json(200, R"({"translations":[]})"));
    test_support::waitFor(state->translate());
    EXPECT_EQ(state->fields().error, QStringLiteral("翻译响应无效"));
    EXPECT_EQ(state->fields().translation, expected.join(QStringLiteral("\n\n"))) << "a failure keeps the old one";
}

TEST(DriftPageState, PickingShowsTheFoundCardOrTheEmptyLakeAndReplyingTellsItsOutcome)
{
    DriftRig rig;
    rig.signIn(42);
    // The two answers are used in turn: null for the first pick, meaning no letter was found, then
    // letter 12.
    rig.site.http().respond("POST", "/api/drift/pick", FakeSite::ok(nullptr));
    rig.site.http().respond("POST", "/api/drift/pick", FakeSite::ok(letter(12)));
    auto state = rig.open();
    test_support::waitFor(state->pick());
    EXPECT_EQ(state->fields().notice, QStringLiteral("湖面暂时没有新的来信"));
    EXPECT_FALSE(state->fields().thread);
    test_support::waitFor(state->pick());
    ASSERT_TRUE(state->fields().thread);
    EXPECT_TRUE(state->fields().picked);
    EXPECT_TRUE(state->mayPutBack());
    // Opening ends only the picked card. The thread was loaded by the pick and stays, so the reply
    // below goes to letter 12.
    state->openPicked();
    EXPECT_FALSE(state->fields().picked);

    rig.site.respond("POST", "/api/drift/12/replies", FakeSite::ok(Json{{"status", "pending"}}));
    // The reply succeeds but the refresh after it fails. The notice has to tell both, and the
    // reply field is emptied all the same.
    rig.site.http().respondOnly("GET", "/api/drift/12", FakeSite::failure(503, QStringLiteral("忙")));
    state->setReplyText(QStringLiteral("谢谢你的信"));
    test_support::waitFor(state->reply());
    EXPECT_EQ(state->fields().notice, QStringLiteral("回信已提交，审核通过后对方就能看到 · 往返信件暂时无法刷新"));
    EXPECT_EQ(state->fields().replyText, QString());
    // The failed refresh leaves a thread without replies, which alone would still allow putting
    // back; the state has to remember its own reply.
    EXPECT_FALSE(state->mayPutBack()) << "answered from this page";
    const auto replies = rig.driftRequests("POST", "/api/drift/12/replies");
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(core::jsonText(DriftRig::bodyOf(replies[0]), "content"), QStringLiteral("谢谢你的信"));
    EXPECT_FALSE(core::jsonText(DriftRig::bodyOf(replies[0]), "requestId").isEmpty());
}
