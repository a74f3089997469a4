/*
 * Tests the state behind the friend links pages without widgets, over the rig's controller,
 * storage and fake site. A test scripts the site, signs in where it needs an account, and calls
 * open, which builds and starts a state for one path; later steps edit fields, start requests and
 * wait for them to settle. Results are checked on the state, in the requests the site received and
 * in the stored drafts.
 */
#include "site_pages_rig.h"

#include "core/async.h"
#include "site_pages/friend_links_state.h"

namespace site_pages_test {

using namespace std::chrono_literals;
using site_pages::FriendLinksPageState;

class FriendLinksStateTest : public ::testing::Test, public SitePagesRig
{
protected:
    int signInDialogs = 0;
    // Copied into the hooks by open, so a test must set it before opening. With it left empty,
    // drafts are still restored from the rig's storage.
    std::function<QCoro::Task<QString>(QString)> readDraft;
    std::unique_ptr<FriendLinksPageState> state;
    Json directory = Json::array({Json{{"name", "Friend"}, {"url", "https://friend.example"}}});

    void SetUp() override
    {
        site.respond("GET", "/api/friend-links", FakeSite::ok(directory));
        site.respond("GET", "/api/friend-links/mine", FakeSite::ok(Json::array({Json{{"name", "Mine"}, {"status", "pending"}}})));
    }
    // Assigning over a live state would build the new one before the old one is destroyed, so
    // tests reset or close first. A failed ASSERT leaves only this helper; the calling test runs
    // on.
    void open(const QString &path)
    {
        FriendLinksPageState::Hooks hooks;
        hooks.signIn = [this] { ++signInDialogs; };
        hooks.readDraft = readDraft;
        state = std::make_unique<FriendLinksPageState>(controller.session(), path, std::move(hooks));
        state->start();
        ASSERT_TRUE(settled());
    }
    // The 10 ms come first because a reload set off by a sign-in or sign-out may not have raised
    // its flag yet, and the condition would then hold too early. Reading a draft is not covered by
    // it.
    bool settled()
    {
        QTest::qWait(10);
        return QTest::qWaitFor([this] { return !state->loading() && !state->submitting() && !state->discovering(); }, 5000);
    }
    void fill(const Json &fields)
    {
        for (const auto &[name, value] : fields.items())
            state->setField(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
    }
    // Draft writes must have reached the store before the state goes; otherwise the next open or a
    // direct read could find older text.
    void close()
    {
        test_support::waitFor(state->draftsSettled());
        state.reset();
    }
    // GET and POST share "/api/friend-links", so the method is checked; comparing the exact path
    // keeps out longer addresses such as "/api/friend-links/mine".
    qsizetype posts(const QByteArray &path) const
    {
        qsizetype count = 0;
        for (const auto &request : site.requests(path))
            count += request.method == "POST" && request.path() == path;
        return count;
    }
    // Later matches overwrite earlier ones; with no POST the result is a null Json.
    Json lastPost(const QByteArray &path) const
    {
        Json body;
        for (const auto &request : site.requests(path)) {
            if (request.method == "POST" && request.path() == path)
                body = bodyOf(request);
        }
        return body;
    }
    // The doubled space in the name and the spaces around the address matter: they tell the raw
    // text, kept in fields and drafts, from the tidied text that is sent.
    Json valid{{"name", "Moon  site"}, {"url", " https://moon.example "}, {"description", "A quiet little site"}};
};

TEST_F(FriendLinksStateTest, DirectoryLoadsForGuestsAndReloadsOnceOnSignOut)
{
    open(QStringLiteral("/friend-links?from=plaza"));
    EXPECT_FALSE(state->apply());
    EXPECT_EQ(state->directory(), directory);
    EXPECT_EQ(state->notice(), QString());

    signIn("mira", "pw7");
    ASSERT_TRUE(settled());
    const qsizetype before = requestCount("/api/friend-links");
    test_support::waitFor(controller.logout());
    ASSERT_TRUE(settled());
    // Gives a second, unwanted reload time to show up in the count.
    QTest::qWait(100);
    EXPECT_EQ(requestCount("/api/friend-links"), before + 1);

    // The site down: the stored copy with its notice; a failure without one keeps the rows.
    state.reset();
    site.http().respondOnly("GET", "/api/friend-links", FakeSite::failure(503, QStringLiteral("维护中")));
    open(QStringLiteral("/friend-links"));
    EXPECT_EQ(state->directory(), directory);
    EXPECT_EQ(state->notice(), QStringLiteral("网络暂不可用，当前显示离线缓存"));
    EXPECT_EQ(state->error(), QString());
}

TEST_F(FriendLinksStateTest, GuestsAndExpiredSessionsAskNothingPrivate)
{
    open(QStringLiteral("/friend-links/apply"));
    EXPECT_TRUE(state->apply());
    EXPECT_FALSE(state->signedIn());
    EXPECT_EQ(requestCount("/api/friend-links/mine"), 0);
    // Both calls end at the sign-in hook, hence 2, and neither sends anything. The directory is
    // not read on this route either, so the count for its address stays at 0.
    test_support::waitFor(state->discover());
    test_support::waitFor(state->submit());
    EXPECT_EQ(signInDialogs, 2);
    EXPECT_EQ(requestCount("/api/friend-links"), 0);

    // Signing in loads the account's applications; an expired session is a guest again.
    signIn("mira", "pw7");
    ASSERT_TRUE(settled());
    EXPECT_EQ(state->mine().size(), 1u);
    controller.expireSession();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(state->signedIn());
    EXPECT_TRUE(state->mine().empty());
    EXPECT_EQ(requestCount("/api/friend-links/mine"), 1);
}

TEST_F(FriendLinksStateTest, DiscoveryFillsTheAvatarOnlyForTheAddressItWasAskedFor)
{
    signIn("mira", "pw7");
    open(QStringLiteral("/friend-links/apply"));

    // An invalid address is told in the error line and nothing is sent.
    state->setField(QStringLiteral("url"), QStringLiteral("ftp://moon.example"));
    test_support::waitFor(state->discover());
    EXPECT_EQ(state->error(), QStringLiteral("请填写有效的 HTTP(S) 站点地址"));
    EXPECT_EQ(posts("/api/friend-links/discover-avatar"), 0);

    state->setField(QStringLiteral("url"), QStringLiteral(" https://moon.example "));
    // A successful answer without avatar_url still counts as a failed discovery.
    site.respond("POST", "/api/friend-links/discover-avatar", FakeSite::ok(Json{{"title", "Moon"}}));
    test_support::waitFor(state->discover());
    EXPECT_EQ(state->error(), QStringLiteral("未能自动获取站点头像"));
    EXPECT_EQ(state->field(QStringLiteral("avatar_url")), QString());
    EXPECT_EQ(lastPost("/api/friend-links/discover-avatar"), (Json{{"url", "https://moon.example"}}));

    site.http().respondOnly("POST", "/api/friend-links/discover-avatar",
                            FakeSite::ok(Json{{"avatar_url", "https://moon.example/a.png"}}));
    test_support::waitFor(state->discover());
    EXPECT_EQ(state->error(), QString());
    EXPECT_EQ(state->field(QStringLiteral("avatar_url")), QStringLiteral("https://moon.example/a.png"));

    // Edited while the site looks: the late avatar is not applied.
    state->setField(QStringLiteral("avatar_url"), QString());
    site.http().respondOnly("POST", "/api/friend-links/discover-avatar",
                            FakeSite::ok(Json{{"avatar_url", "https://moon.example/b.png"}}).headDelay(300));
    auto finished = std::make_shared<Finished>();
    // The answer is held back 300 ms, so the call runs detached and the address can change while
    // it is under way. The avatar belongs to moon.example but the field now says sun.example, so
    // it is dropped without an error.
    core::runDetached(track(state->discover(), finished), [](std::exception_ptr) {});
    EXPECT_TRUE(state->discovering());
    state->setField(QStringLiteral("url"), QStringLiteral("https://sun.example"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->done; }, 3000));
    EXPECT_EQ(state->field(QStringLiteral("avatar_url")), QString());
    EXPECT_EQ(state->error(), QString());
    EXPECT_FALSE(state->discovering());
}

TEST_F(FriendLinksStateTest, SubmissionSendsTheNormalisedBodyAndKeepsTheTexts)
{
    signIn("mira", "pw7");
    open(QStringLiteral("/friend-links/apply"));

    // Invalid fields are told under them and nothing is sent.
    state->setField(QStringLiteral("name"), QStringLiteral("M"));
    // One character is below the minimum of two, and the untouched address is refused as well,
    // while an empty note is accepted.
    test_support::waitFor(state->submit());
    EXPECT_EQ(state->fieldError(QStringLiteral("name")), QStringLiteral("站点名称需为 2-40 个字符"));
    EXPECT_EQ(state->fieldError(QStringLiteral("url")), QStringLiteral("请填写有效的 HTTP(S) 站点地址"));
    EXPECT_EQ(state->fieldError(QStringLiteral("note")), QString());
    EXPECT_EQ(posts("/api/friend-links"), 0);

    fill(valid);
    site.respond("POST", "/api/friend-links", FakeSite::failure(500, QStringLiteral("审核队列已满")));
    test_support::waitFor(state->submit());
    EXPECT_EQ(state->error(), QStringLiteral("审核队列已满"));
    EXPECT_EQ(state->field(QStringLiteral("name")), QStringLiteral("Moon  site"));
    EXPECT_EQ(state->submitted(), QString());
    // The error line's retry reloads and does not send again.
    const qsizetype sent = posts("/api/friend-links");
    test_support::waitFor(state->load());
    EXPECT_EQ(posts("/api/friend-links"), sent);

    site.http().respondOnly("POST", "/api/friend-links", FakeSite::ok(Json::object()));
    // Counted after the reload above, so the one extra request belongs to the submission.
    const qsizetype mineBefore = requestCount("/api/friend-links/mine");
    test_support::waitFor(state->submit());
    EXPECT_EQ(state->submitted(), QStringLiteral("申请已提交，审核结果可在本页查看"));
    EXPECT_EQ(requestCount("/api/friend-links/mine"), mineBefore + 1);
    // The body carries six fields, the unfilled ones as empty strings. "Moon  site" goes out as
    // "Moon site" and the address without its outer spaces.
    EXPECT_EQ(lastPost("/api/friend-links").dump(),
              Json::parse(R"({"name":"Moon site","description":"A quiet little site","note":"",)"
                          R"("url":"https://moon.example","avatar_url":"","backlink_url":""})")
                  .dump());
    state->continueEditing();
    EXPECT_EQ(state->submitted(), QString());
    EXPECT_EQ(state->field(QStringLiteral("description")), QStringLiteral("A quiet little site"));
}

TEST_F(FriendLinksStateTest, DraftsFollowTheAccountAndALateRestoreLosesToTyping)
{
    signIn("mira", "pw7");
    open(QStringLiteral("/friend-links/apply"));
    fill(valid);
    close();
    const QString key = QStringLiteral("friend-link-application:") + site.origin() + QStringLiteral(":7");
    // The draft keeps the text as typed, spaces included, and stores the untouched fields as empty
    // strings.
    EXPECT_EQ(test_support::waitFor(storage.draft(key)),
              QStringLiteral(R"({"name":"Moon  site","description":"A quiet little site","note":"",)"
                             R"("url":" https://moon.example ","avatar_url":"","backlink_url":""})"));

    open(QStringLiteral("/friend-links/apply"));
    EXPECT_EQ(state->draftKey(), key);
    // settled does not wait for the draft, so the restored name is awaited separately.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state->field(QStringLiteral("name")).isEmpty(); }, 2000));
    EXPECT_EQ(state->field(QStringLiteral("url")), QStringLiteral(" https://moon.example "));

    // Another account on the device sees its own (empty) draft, and mira's comes back after.
    test_support::waitFor(controller.logout());
    signIn("luna", "pw8");
    ASSERT_TRUE(settled());
    EXPECT_EQ(state->field(QStringLiteral("name")), QString());
    state->setField(QStringLiteral("name"), QStringLiteral("Luna's"));
    close();
    test_support::waitFor(controller.logout());
    signIn("mira", "pw7");

    // The store answers slowly; what is typed meanwhile stays.
    readDraft = [this](QString draftKey) -> QCoro::Task<QString> {
        // The 300 ms leave time to type the note while the read is pending. The lambda must stay
        // alive until the read ends, as the suspended coroutine reaches storage through its
        // captured this.
        co_await core::delay(300ms);
        co_return co_await storage.draft(draftKey);
    };
    open(QStringLiteral("/friend-links/apply"));
    state->setField(QStringLiteral("note"), QStringLiteral("typed"));
    QTest::qWait(500);
    EXPECT_EQ(state->field(QStringLiteral("note")), QStringLiteral("typed"));
    // The stored draft has a name, yet it stays out: one typed field discards the whole late
    // restore instead of letting it fill the fields left empty.
    EXPECT_EQ(state->field(QStringLiteral("name")), QString());
}

} // namespace site_pages_test
