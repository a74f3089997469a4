/*
 * Exercises the client's calls for signing in and out, chat history, saving turns, the music
 * session and private translation against the loopback site. Each test scripts a reply, makes the
 * call, and then checks both the returned value or failure text and the request the site recorded.
 * Much of it concerns state that outlives a call: a session cookie is replaced or dropped only
 * when the whole exchange succeeds, and revision counters show that something changed.
 */
#include "site_test_fixture.h"

TEST_F(SiteClientTest, AuthenticateKeepsTheNewSessionOrRestoresTheOld)
{
    client->setSessionCookie(siteUrl(), QStringLiteral("orvessa_session=old"));
    site.respond("POST", "/api/auth/login", ok(R"({"user":{"id":7,"username":"amy","role":"admin","scope":"admin"}})")
                                                  .header("Set-Cookie", "orvessa_session=new; HttpOnly"));
    const core::Account account = test_support::waitFor(client->authenticate(siteUrl(), Json::parse(R"({"u":"amy"})")));
    // The numeric id 7 becomes the string "7", and the two fields absent from the reply become
    // empty strings.
    EXPECT_EQ(account, (core::Account{QStringLiteral("7"), QStringLiteral("amy"), QStringLiteral("admin"),
                                      QStringLiteral("admin"), QString(), QString()}));
    // The old session must not travel with a login, although it is still needed in case the login
    // fails.
    EXPECT_TRUE(site.requests().constLast().headerValues("Cookie").isEmpty());
    // Only the name and value are kept; the HttpOnly attribute is cut off.
    EXPECT_EQ(client->cookie(), QStringLiteral("orvessa_session=new"));

    const qint64 revision = client->sessionRevision();
    // This reply succeeds but sets no cookie, so there is no session to adopt.
    site.respond("POST", "/api/auth/register", ok(R"({"id":8,"username":"bo"})"));
    EXPECT_EQ(test_support::failureText(client->authenticate(siteUrl(), Json::object(), QStringLiteral("/api/auth/register"))),
              QStringLiteral("ApiFailure: 站点未返回会话，请检查服务地址"));
    EXPECT_EQ(client->cookie(), QStringLiteral("orvessa_session=new"));
    EXPECT_EQ(client->sessionOrigin(), site.origin());
    // The cookie reads the same as before, yet the revision has moved by two, so code that
    // remembered the earlier number can tell that the session was disturbed.
    EXPECT_EQ(client->sessionRevision(), revision + 2);

    // A user object without an id would become an account named "null": refused, session restored.
    site.respond("POST", "/api/auth/password/reset", ok(R"({"username":"x"})").header("Set-Cookie", "orvessa_session=odd"));
    EXPECT_EQ(test_support::failureText(client->authenticate(siteUrl(), Json::object(), QStringLiteral("/api/auth/password/reset"))),
              QStringLiteral("FormatError: 站点返回的账号信息不完整"));
    // Unlike the register case, this reply did carry a cookie, so the restore also has to undo the
    // value "odd".
    EXPECT_EQ(client->cookie(), QStringLiteral("orvessa_session=new"));
}

TEST_F(SiteClientTest, MeAndLogout)
{
    client->setSessionCookie(siteUrl(), QStringLiteral("orvessa_session=s"));
    // The id arrives as a string here and as a number in the login test; both forms are accepted.
    // A null avatar becomes an empty string, and a missing role falls back to "user".
    site.respond("GET", "/api/auth/me", ok(R"({"id":"3","username":"cy","nickname":"小汐","avatar":null})"));
    const core::Account account = test_support::waitFor(client->me(siteUrl()));
    EXPECT_EQ(account.nickname, QStringLiteral("小汐"));
    EXPECT_EQ(account.avatar, QString());
    EXPECT_EQ(account.role, QStringLiteral("user"));

    site.respond("POST", "/api/auth/logout", Response::json(500, R"({"success":false,"message":"忙"})"));
    EXPECT_EQ(test_support::failureText(client->logout(siteUrl())), QStringLiteral("ApiFailure 500: 忙"));
    // A refused logout leaves the session in place, so the user can try again; the cookie goes
    // only after the site confirms.
    EXPECT_EQ(client->cookie(), QStringLiteral("orvessa_session=s"));
    site.respond("POST", "/api/auth/logout", ok());
    test_support::waitFor(client->logout(siteUrl()));
    EXPECT_EQ(client->cookie(), std::nullopt);
}

TEST_F(SiteClientTest, HistoryGroupsRecordsIntoTurns)
{
    // Five records carry three ids but give two turns. For t1 the later assistant text "last"
    // replaces "first", the time comes from the user record, and the deepseek value is filed under
    // the role that sent it. t2 has no assistant reply and is dropped. The last record has no
    // turnId, so its id 9 is used instead.
    site.respond("GET", "/api/room/chat", ok(R"([
        {"turnId":"t1","role":"user","content":"你好","createdAt":"2024-05-01T08:00:00.000Z","image":{"id":5}},
        {"turnId":"t1","role":"assistant","content":"first","createdAt":"2024-05-01T08:00:01.000Z","deepseek":{"f":1}},
        {"turnId":"t1","role":"assistant","content":"last"},
        {"turnId":"t2","role":"user","content":"only a question"},
        {"id":9,"role":"assistant","content":"opener","createdAt":"whenever"}])"));
    const QList<core::ChatTurn> turns = test_support::waitFor(client->history(siteUrl()));
    EXPECT_EQ(site.requests().constLast().target, QByteArray("/api/room/chat?limit=100"));
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].id(), QStringLiteral("t1"));
    EXPECT_EQ(turns[0].user(), QStringLiteral("你好"));
    EXPECT_EQ(turns[0].assistant(), QStringLiteral("last"));
    EXPECT_EQ(turns[0].createdAt().toIso8601(), QStringLiteral("2024-05-01T08:00:00.000Z"));
    EXPECT_EQ(turns[0].image(), Json::parse(R"({"id":5})"));
    EXPECT_EQ(turns[0].deepseek(), Json::parse(R"({"assistant":{"f":1}})"));
    EXPECT_EQ(turns[1].id(), QStringLiteral("9"));
    EXPECT_EQ(turns[1].user(), QString());
    // The text "whenever" is not a date, so the turn gets time zero instead of failing the whole
    // history.
    EXPECT_EQ(turns[1].createdAt(), core::DateTimeValue::localFromMicroseconds(0));

    site.respond("GET", "/api/room/chat", ok(R"({"not":"a list"})"));
    // Only the prefix is compared, which leaves the rest of the message free to change.
    EXPECT_TRUE(test_support::failureText(client->history(siteUrl())).startsWith(QStringLiteral("FormatError: ")));
}

TEST_F(SiteClientTest, SaveTurnWritesTheUploadInOrder)
{
    // In the second case memory is true, but a local source sends memoryEnabled as false and adds
    // memorySource. That case also has an empty user text and carries the opener flag, and its
    // image is reduced to the id 12. In the third case the image id is null, so no imageId is
    // written.
    const struct { bool local; bool memory; const char *user; const char *image; const char *body; } cases[] = {
        {false, true, "hi", nullptr,
         R"({"turnId":"t","userMessage":"hi","assistantMessage":"a","memoryEnabled":true})"},
        {true, true, "", R"({"id":12,"name":"p.png"})",
         R"({"turnId":"t","deepseek":{"x":1},"userMessage":"","assistantMessage":"a","memoryEnabled":false,)"
         R"("memorySource":"local","imageId":12,"opener":true})"},
        {false, false, "q", R"({"id":null})",
         R"({"turnId":"t","userMessage":"q","assistantMessage":"a","memoryEnabled":false})"},
    };
    site.setHandler([](const test_support::RecordedRequest &) { return ok(); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        core::ChatTurn::Fields f;
        f.id = QStringLiteral("t");
        f.user = QString::fromUtf8(c.user);
        f.assistant = QStringLiteral("a");
        f.memoryEnabled = c.memory;
        f.memorySource = c.local ? QStringLiteral("local") : QStringLiteral("cloud");
        if (c.image)
            f.image = Json::parse(c.image);
        if (c.local)
            f.deepseek = Json::parse(R"({"x":1})");
        test_support::waitFor(client->saveTurn(siteUrl(), core::ChatTurn(f)));
        EXPECT_EQ(site.requests().constLast().target, QByteArray("/api/room/chat/turn"));
        // The comparison is on raw bytes, so a change in key order fails the test even when the
        // JSON means the same.
        EXPECT_EQ(site.requests().constLast().body, QByteArray(c.body));
    }
}

TEST_F(SiteClientTest, MusicSessionAcceptsOnlyTheExactForm)
{
    // The value must be 64 characters long: 63 is one short, and an uppercase A is refused at the
    // right length.
    const struct { QString cookie; bool kept; } cases[] = {
        {QStringLiteral("orvessa_music=") + QString(64, u'0'), true},
        {QStringLiteral("orvessa_music=") + QString(63, u'0'), false},
        {QStringLiteral("orvessa_music=") + QString(64, u'A'), false},
    };
    for (const auto &c : cases) {
        const qint64 revision = client->musicRevision();
        client->setMusicSession(siteUrl(), c.cookie);
        // The first case stores a cookie, so the refusals after it show that a bad value clears
        // the old one instead of leaving it. Origin and revision move in either case.
        EXPECT_EQ(client->musicCookie().has_value(), c.kept);
        EXPECT_EQ(client->musicOrigin(), site.origin());
        EXPECT_EQ(client->musicRevision(), revision + 1);
    }
}

TEST_F(SiteClientTest, TranslatesLettersOnlyOnTheProductionSite)
{
    const QString refused = QStringLiteral("ApiFailure: 无法翻译这封来信");
    EXPECT_EQ(test_support::failureText(client->translatePrivate(siteUrl(), {QStringLiteral("信")})), refused);
    client = makeClient(true);
    EXPECT_EQ(test_support::failureText(client->translatePrivate(siteUrl(), {})), refused);
    // Nine texts are too many, and the next check is one character over the length of 2000 that is
    // accepted further down.
    EXPECT_EQ(test_support::failureText(client->translatePrivate(siteUrl(), QStringList(9, QStringLiteral("a")))), refused);
    EXPECT_EQ(test_support::failureText(client->translatePrivate(siteUrl(), {QString(2001, u'a')})), refused);
    // All four refusals happen before anything is sent.
    EXPECT_TRUE(site.requests().isEmpty());

    // The reply is a bare object without the success and data envelope used by the other
    // endpoints.
    site.respond("POST", "/en-translate-private", Response::json(200, R"({"translations":["Dear","friend"]})"));
    EXPECT_EQ(test_support::waitFor(client->translatePrivate(siteUrl(), {QStringLiteral("亲爱的"), QString(2000, u'友')})),
              (QStringList{QStringLiteral("Dear"), QStringLiteral("friend")}));
    // Twenty bytes cover the 11 bytes up to the opening quote and the 9 UTF-8 bytes of the first
    // text, which shows that it is sent unescaped.
    EXPECT_EQ(site.requests().constLast().body.left(20), QByteArray(R"({"texts":["亲爱的")").left(20));
    EXPECT_TRUE(site.requests().constLast().body.endsWith(R"("private":true})"));
    // Two translations for three texts cannot be matched up, so the whole answer is rejected.
    site.respond("POST", "/en-translate-private", Response::json(200, R"({"translations":["a","b"]})"));
    EXPECT_EQ(test_support::failureText(client->translatePrivate(siteUrl(), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")})),
              QStringLiteral("ApiFailure: 翻译响应无效"));
}
