/*
 * Runs the site client against a loopback HTTP server and checks both what it sends and how it
 * reads the replies. The server's record of requests shows the exact target, headers and body, and
 * also that a refused call sent nothing. Failures are compared as text holding the type, the
 * status if there is one, and the message. Further tests cover which cookies a reply may change,
 * how a session is tied to one origin, and the stricter rules for official requests.
 */
#include "site_test_fixture.h"

#include <QTcpServer>

TEST_F(SiteClientTest, RefusesPathsOutsideTheSiteApiWithoutSending)
{
    // The official flag asks for another path prefix, so /api/x is refused with it although it is
    // an ordinary site path without it.
    core::SiteClient::RequestOptions official;
    official.official = true;
    // Besides whole URLs and foreign prefixes, the list has a path that begins with /api/ but
    // leaves it through a dot segment.
    const struct { const char *path; core::SiteClient::RequestOptions options; } cases[] = {
        {"//evil.example/api/x", {}},
        {"https://evil.example/api/x", {}},
        {"/admin/x", {}},
        {"/en-translate-private", {}},
        {"/api/x", official},
        {"/api/../admin", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failureOfCall("GET", QString::fromLatin1(c.path), {}, c.options), QStringLiteral("ApiFailure: 无效的站点接口地址"));
    }
    // An error alone would not prove that the address was checked before the network was used; the
    // empty request list does.
    EXPECT_TRUE(site.requests().isEmpty());
}

TEST_F(SiteClientTest, SendsHeadersInOrderWithOneCookieHeader)
{
    site.respond("POST", "/api/music/list", ok());
    site.respond("GET", "/api/plain", ok());
    // This call goes out before any cookie is set, and then the Cookie header must be absent, not
    // empty.
    call("GET", QStringLiteral("/api/plain"));
    EXPECT_TRUE(site.requests().at(0).headerValues("Cookie").isEmpty());

    client->setSessionCookie(siteUrl(), QStringLiteral("orvessa_session=s1"));
    client->setMusicSession(siteUrl(), QStringLiteral("orvessa_music=") + QString(64, u'a'));
    client->cookies().setReaderCookie(site.origin(), QStringLiteral("orvessa_reader=r1"));
    client->cookies().setVisitorCookie(site.origin(), QStringLiteral("orvessa_visitor=v1"));
    core::SiteClient::RequestOptions options;
    options.account = QStringLiteral("42");
    // The keys are deliberately not in alphabetical order: the body must keep b before a, as
    // written.
    call("POST", QStringLiteral("/api/music/list"), Json::parse(R"({"b":1,"a":"汐"})"), options);
    const auto &sent = site.requests().at(1);
    QList<QByteArray> ours;
    // The HTTP stack adds headers of its own, so only the client's are picked out, in the order
    // they were sent.
    for (const QByteArray &name : sent.headerNames()) {
        if (QList<QByteArray>{"accept", "content-type", "origin", "x-requested-with", "cache-control",
                              "x-official-expected-account", "cookie"}.contains(name))
            ours.append(name);
    }
    EXPECT_EQ(ours, (QList<QByteArray>{"accept", "content-type", "origin", "x-requested-with", "cache-control",
                                        "x-official-expected-account", "cookie"}));
    // A list of one value shows that the four cookies share a single header, in the order session,
    // music, reader, visitor.
    EXPECT_EQ(sent.headerValues("Cookie"),
              QList<QByteArray>{"orvessa_session=s1; orvessa_music=" + QByteArray(64, 'a') + "; orvessa_reader=r1; orvessa_visitor=v1"});
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(sent.header("Origin"), site.origin().toUtf8());
    EXPECT_EQ(sent.body, QByteArray(R"({"b":1,"a":"汐"})"));
    EXPECT_EQ(sent.header("X-Official-Expected-Account"), QByteArray("42"));
}

TEST_F(SiteClientTest, EnglishMirrorOnlyForContentReadsOnTheProductionHost)
{
    site.setHandler([](const test_support::RecordedRequest &) { return ok(); });
    // On the production host, content reads with GET or HEAD go from /api to /en-api with the
    // query kept. The POST, the room path and /api/articles-archive keep their target; the last
    // shows that a shared beginning is not enough, as the match has to end with the path segment.
    const struct { const char *method; const char *path; const char *sentOnProduction; } cases[] = {
        {"GET", "/api/articles/12", "/en-api/articles/12"},
        {"HEAD", "/api/settings", "/en-api/settings"},
        {"GET", "/api/live/7/messages?x=1", "/en-api/live/7/messages?x=1"},
        {"POST", "/api/articles", "/api/articles"},
        {"GET", "/api/articles-archive", "/api/articles-archive"},
        {"GET", "/api/room/chat", "/api/room/chat"},
    };
    for (bool production : {true, false}) {
        client = makeClient(production);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.path) + (production ? " production" : " other host"));
            // The server keeps its record through both rounds, so each case counts from what was
            // there before it.
            const qsizetype before = site.requests().size();
            if (QByteArray(c.method) == "HEAD")
                failureOfCall(c.method, QString::fromLatin1(c.path)); // a HEAD answer has no body to read
            else
                call(c.method, QString::fromLatin1(c.path));
            ASSERT_EQ(site.requests().size(), before + 1);
            EXPECT_EQ(site.requests().constLast().target, QByteArray(production ? c.sentOnProduction : c.path));
        }
    }
    client = makeClient(true);
    // With the callback answering false, the production host also gets the plain path.
    client->setEnglishContent([] { return std::optional<bool>(false); });
    call("GET", QStringLiteral("/api/articles/1"));
    EXPECT_EQ(site.requests().constLast().target, QByteArray("/api/articles/1"));
}

TEST_F(SiteClientTest, CapsTheBodyAtTwelveMebibytes)
{
    const qint64 cap = core::SiteClient::kMaxResponseBytes;
    const QByteArray head = R"({"success":true,"data":")";
    const QByteArray tail = R"("})";
    // The filler is whatever the cap leaves after head and tail, so the body has exactly
    // kMaxResponseBytes.
    const QByteArray exact = head + QByteArray(cap - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(exact.size(), cap);
    site.respond("GET", "/api/big", Response::json(200, exact));
    // A trailing space is valid JSON, so only the one extra byte can make this reply fail.
    site.respond("GET", "/api/bigger", Response::json(200, exact + ' '));
    EXPECT_EQ(call("GET", QStringLiteral("/api/big"))["data"].get<std::string>().size(), size_t(cap - head.size() - tail.size()));
    EXPECT_EQ(failureOfCall("GET", QStringLiteral("/api/bigger")), QStringLiteral("ApiFailure: 站点响应过大"));
}

TEST_F(SiteClientTest, MapsTimeoutsAndTransportFailures)
{
    // The server takes the request and sends no reply, so the call ends only when the client gives
    // up.
    site.respond("GET", "/api/slow", Response::silence());
    EXPECT_EQ(failureOfCall("GET", QStringLiteral("/api/slow")), QStringLiteral("ApiFailure: 连接超时，请检查网络后重试"));
    // The status line was a good 200, but a body cut short is still reported as a failed
    // connection, without a status.
    site.respond("GET", "/api/cut", Response(200).piece(R"({"success":true)").closeMidBody());
    EXPECT_EQ(failureOfCall("GET", QStringLiteral("/api/cut")), QStringLiteral("ApiFailure: 无法连接汐珀空间，已保留本机内容"));

    QTcpServer closed;
    // Port 0 lets the system choose a free port. Closing the listener afterwards leaves an address
    // where nothing answers.
    closed.listen(QHostAddress::LocalHost, 0);
    const QString deadSite = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    EXPECT_EQ(test_support::failureText(client->request(deadSite, QStringLiteral("GET"), QStringLiteral("/api/x"))),
              QStringLiteral("ApiFailure: 无法连接汐珀空间，已保留本机内容"));
}

TEST_F(SiteClientTest, ChecksTheEnvelope)
{
    core::SiteClient::RequestOptions official;
    official.official = true;
    // Success has to be the boolean true, so 1 fails, and a status of 500 fails even with success
    // set. A body that is not an object or not valid UTF-8 gives the generic message with its HTTP
    // status. For official paths error.message comes before message, and message is used when
    // error is not an object.
    const struct { int status; const char *body; core::SiteClient::RequestOptions options; const char *path; const char *failure; } cases[] = {
        {200, R"({"success":false,"message":"x"})", {}, "/api/e", "ApiFailure 200: x"},
        {200, R"({"success":1,"message":"y"})", {}, "/api/e", "ApiFailure 200: y"},
        {500, R"({"success":true})", {}, "/api/e", "ApiFailure 500: 站点请求失败"},
        {302, "", {}, "/api/e", "ApiFailure 302: 站点响应异常（HTTP 302）"},
        {200, "[1]", {}, "/api/e", "ApiFailure 200: 站点响应异常（HTTP 200）"},
        {200, "{\"a\":\xff}", {}, "/api/e", "ApiFailure 200: 站点响应异常（HTTP 200）"},
        {403, R"({"error":{"message":"余额不足"},"message":"m"})", official, "/official-api/api/e", "ApiFailure 403: 余额不足"},
        {403, R"({"error":"x","message":"m"})", official, "/official-api/api/e", "ApiFailure 403: m"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // Each reply carries a Location header, so a client that followed the 302 would not end
        // with the expected failure.
        site.respond("GET", QByteArray(c.path), Response::json(c.status, c.body).header("Location", "https://elsewhere.example/"));
        EXPECT_EQ(failureOfCall("GET", QString::fromLatin1(c.path), {}, c.options), QString::fromUtf8(c.failure));
    }
    // Long enough to be read on a worker, and nested too deep to be read at all.
    const QByteArray deep = R"({"success":true,"data":)" + QByteArray(150'000, '[') + QByteArray(150'000, ']') + "}";
    // The arrays are nested 150,000 deep; the client has to turn this into an ordinary failure and
    // not exhaust the stack.
    site.respond("GET", "/api/deep", Response::json(200, deep));
    EXPECT_EQ(failureOfCall("GET", QStringLiteral("/api/deep")), QStringLiteral("ApiFailure 200: 站点响应异常（HTTP 200）"));
    // Official replies have no success field, and the object is returned as it came.
    site.respond("GET", "/official-api/api/ok", Response::json(200, R"({"balance":1})"));
    EXPECT_EQ(call("GET", QStringLiteral("/official-api/api/ok"), {}, official), Json::parse(R"({"balance":1})"));
    // One request for each of the eight cases and one each for the deep and the official reply
    // make ten, so nothing was retried or redirected to this server.
    EXPECT_EQ(site.requests().size(), std::size(cases) + 2);
}

TEST_F(SiteClientTest, ExpiresTheSessionOnUnauthorisedOutsideExcludedPaths)
{
    int expired = 0;
    // Counting the signal, and not just noting it, also catches a second emission for one reply.
    QObject::connect(client.get(), &core::SiteClient::sessionExpired, [&] { ++expired; });
    site.setHandler([](const test_support::RecordedRequest &) {
        return Response::json(401, R"({"success":false,"message":"请先登录"})");
    });
    EXPECT_EQ(failureOfCall("GET", QStringLiteral("/api/room/chat")), QStringLiteral("ApiFailure 401: 请先登录"));
    EXPECT_EQ(expired, 1);
    // These paths answer the same 401 and the call fails with the same message, but the session is
    // not reported as expired.
    for (const char *path : {"/api/auth/login", "/api/auth/register", "/api/auth/password/reset", "/api/admin/users",
                             "/api/music/list"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureOfCall("POST", QString::fromLatin1(path)), QStringLiteral("ApiFailure 401: 请先登录"));
    }
    EXPECT_EQ(expired, 1);
}

TEST_F(SiteClientTest, TakesVisitorCookieOnEveryStatus)
{
    // Watching starts before the first request, so the list holds each reported change from the
    // beginning.
    const auto reported = watchCookie(core::SiteCookie::Visitor);
    const QByteArray good(24, 'V');
    // The visitor cookie is taken even from a 500 reply, unlike the session cookies in the next
    // test.
    site.respond("GET", "/api/v", Response::json(500, "{}").header("Set-Cookie", "orvessa_visitor=" + good + "; Path=/"));
    // A value of 19 characters is ignored: the earlier cookie stays and no change is reported.
    site.respond("GET", "/api/short", ok().header("Set-Cookie", "orvessa_visitor=" + QByteArray(19, 'a')));
    // An empty value with Max-Age=0 removes the cookie, which is reported as nullopt.
    site.respond("GET", "/api/clear", ok().header("Set-Cookie", "orvessa_visitor=; Max-Age=0"));
    failureOfCall("GET", QStringLiteral("/api/v"));
    EXPECT_EQ(client->cookies().visitorCookie(site.origin()), QStringLiteral("orvessa_visitor=") + QString::fromLatin1(good));
    call("GET", QStringLiteral("/api/short"));
    EXPECT_EQ(reported->size(), 1);
    call("GET", QStringLiteral("/api/clear"));
    EXPECT_FALSE(client->cookies().visitorCookie(site.origin()).has_value());
    EXPECT_EQ(*reported, (QList<std::optional<QString>>{QStringLiteral("orvessa_visitor=") + QString::fromLatin1(good), std::nullopt}));
}

TEST_F(SiteClientTest, MergesSessionCookiesFromSuccessfulReplies)
{
    const auto reported = watchCookie(core::SiteCookie::Session);
    const auto readers = watchCookie(core::SiteCookie::Reader);
    // Two cookies arrive in separate Set-Cookie headers of one reply, and both must be kept.
    site.respond("POST", "/api/a", ok().header("Set-Cookie", "orvessa_session=s1; HttpOnly").header("Set-Cookie", "orvessa_admin_session=a1"));
    // Clearing the session cookie leaves the administrator cookie in place, since a reply changes
    // only the names it mentions.
    site.respond("POST", "/api/b", ok().header("Set-Cookie", "orvessa_session=; Max-Age=0"));
    // The reply is a 400, so its session cookie must not be merged.
    site.respond("POST", "/api/c", Response::json(400, R"({"success":false})").header("Set-Cookie", "orvessa_session=zzz"));
    site.respond("POST", "/api/d", ok().header("Set-Cookie", "orvessa_admin_session="));
    site.respond("POST", "/api/r", ok().header("Set-Cookie", "orvessa_reader=rr; Path=/"));
    call("POST", QStringLiteral("/api/a"));
    EXPECT_EQ(client->cookie(), QStringLiteral("orvessa_session=s1; orvessa_admin_session=a1"));
    EXPECT_EQ(client->sessionOrigin(), site.origin());
    call("POST", QStringLiteral("/api/b"));
    EXPECT_EQ(client->cookie(), QStringLiteral("orvessa_admin_session=a1"));
    failureOfCall("POST", QStringLiteral("/api/c"));
    EXPECT_EQ(client->cookie(), QStringLiteral("orvessa_admin_session=a1"));
    call("POST", QStringLiteral("/api/d"));
    // Once the last pair is gone, the cookie and the origin it was bound to are cleared together.
    EXPECT_EQ(client->cookie(), std::nullopt);
    EXPECT_EQ(client->sessionOrigin(), std::nullopt);
    EXPECT_EQ(reported->constLast(), std::nullopt);
    call("POST", QStringLiteral("/api/r"));
    EXPECT_EQ(client->cookies().readerCookie(site.origin()), QStringLiteral("orvessa_reader=rr"));
    EXPECT_EQ(*readers, QList<std::optional<QString>>{QStringLiteral("orvessa_reader=rr")});
    // Cookies merged from replies do not raise the revision.
    EXPECT_EQ(client->sessionRevision(), 0);
}

TEST_F(SiteClientTest, TakesTheMusicCookieOnlyFromMusicRequests)
{
    const QByteArray value(64, 'b');
    const auto reported = watchCookie(core::SiteCookie::Music);
    site.respond("GET", "/api/music/qr/check", ok().header("Set-Cookie", "orvessa_music=" + value + "; Path=/api/music"));
    site.respond("GET", "/api/other", ok().header("Set-Cookie", "orvessa_music=" + QByteArray(64, 'c') + ";"));
    // The other path comes first, while no music cookie is stored, so a cookie wrongly taken from
    // it would show at once.
    call("GET", QStringLiteral("/api/other"));
    EXPECT_EQ(client->musicCookie(), std::nullopt);
    call("GET", QStringLiteral("/api/music/qr/check"));
    EXPECT_EQ(client->musicCookie(), QStringLiteral("orvessa_music=") + QString::fromLatin1(value));
    EXPECT_EQ(client->musicOrigin(), site.origin());
    // A single entry shows that the ignored cookie was not reported either.
    EXPECT_EQ(*reported, QList<std::optional<QString>>{QStringLiteral("orvessa_music=") + QString::fromLatin1(value)});
}

TEST_F(SiteClientTest, FailsWith409WhenTheSessionChangesMidRequest)
{
    // The delayed reply leaves time to change the cookie while the request is open.
    site.respond("GET", "/api/slow", ok().headDelay(150));
    auto pending = client->request(siteUrl(), QStringLiteral("GET"), QStringLiteral("/api/slow"));
    // The server must have the request before the cookie changes; otherwise the change could come
    // before sending and there would be no conflict to detect.
    ASSERT_TRUE(site.waitForRequests(1));
    client->setCookie(QStringLiteral("orvessa_session=new"));
    EXPECT_EQ(test_support::failureText(std::move(pending)), QStringLiteral("ApiFailure 409: 账号已切换，请重试"));
}

TEST_F(SiteClientTest, BindsAnUnboundSessionToTheFirstOrigin)
{
    site.respond("GET", "/api/x", ok());
    // setCookie() names no origin, so the session stays unbound until a request is made.
    client->setCookie(QStringLiteral("orvessa_session=s"));
    call("GET", QStringLiteral("/api/x"));
    EXPECT_EQ(client->sessionOrigin(), site.origin());
    test_support::LoopbackHttpServer other;
    EXPECT_EQ(test_support::failureText(client->request(other.origin(), QStringLiteral("GET"), QStringLiteral("/api/x"))),
              QStringLiteral("ApiFailure 409: 登录会话与站点不匹配，请重新登录"));
    // The mismatch is found before sending, so the session cookie does not reach the second
    // server.
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST_F(SiteClientTest, ExportsThePlayTestingTableAsText)
{
    // The reply is plain text, so the client puts it under "data" as a string. The odd capitals in
    // the content type show that its case does not matter.
    site.respond("GET", "/api/admin/play-testing/export", Response::text(200, "name,邮箱\na,b\n", "Text/CSV; charset=utf-8"));
    const Json reply = call("GET", QStringLiteral("/api/admin/play-testing/export"));
    EXPECT_EQ(reply["data"], Json("name,邮箱\na,b\n"));
    // The workbench asks with its filter in the query; the rule looks at the path alone.
    const Json filtered = call("GET", QStringLiteral("/api/admin/play-testing/export?status=all&page=2&search=a+b"));
    EXPECT_EQ(filtered["data"], Json("name,邮箱\na,b\n"));
    // The query is still sent unchanged, with the plus sign as written.
    EXPECT_EQ(site.requests().constLast().target, QByteArray("/api/admin/play-testing/export?status=all&page=2&search=a+b"));
}

// The cookie has to be split into pairs and the whole name compared. A plain text search would
// also accept the name inside another cookie's value, behind a prefix such as x_, or with nothing
// after the equals sign.
TEST_F(SiteClientTest, SeesTheAdministratorSessionOnlyAsANonEmptyPair)
{
    const struct
    {
        std::optional<QString> cookie;
        bool admin;
    } cases[] = {
        {std::nullopt, false},
        {QStringLiteral("orvessa_session=s1"), false},
        {QStringLiteral("orvessa_session=s1; orvessa_admin_session=a1"), true},
        {QStringLiteral("orvessa_admin_session=a1"), true},
        {QStringLiteral("orvessa_session=s1; orvessa_admin_session="), false},
        {QStringLiteral("orvessa_session=orvessa_admin_session=a1"), false},
        {QStringLiteral("x_orvessa_admin_session=a1"), false},
    };
    for (const auto &row : cases) {
        // The cookie string names the failing row, with a stand-alone word for the row that has
        // none.
        SCOPED_TRACE(row.cookie.value_or(QStringLiteral("(none)")).toStdString());
        client->setCookie(row.cookie);
        EXPECT_EQ(client->hasAdminSession(), row.admin);
    }
}

TEST_F(SiteClientTest, OfficialRequestsCheckPathMethodAndAccount)
{
    site.setHandler([](const test_support::RecordedRequest &) { return Response::json(200, R"({"ok":1})"); });
    const QString refused = QStringLiteral("ApiFailure: 请刷新支付中心，确认当前账号后重试");
    EXPECT_EQ(test_support::failureText(client->officialRequest(siteUrl(), QStringLiteral("POST"), QStringLiteral("/api/charge"), std::nullopt)), refused);
    // The dots are percent-encoded, so a check that looked only for a literal ".." would let this
    // path through.
    EXPECT_EQ(test_support::failureText(client->officialRequest(siteUrl(), QStringLiteral("GET"), QStringLiteral("/api/%2e%2e/admin"), std::nullopt)), refused);
    // An unescaped space is refused as well.
    EXPECT_EQ(test_support::failureText(client->officialRequest(siteUrl(), QStringLiteral("GET"), QStringLiteral("/api/a b"), std::nullopt)), refused);
    // All three refusals happen before anything is sent.
    EXPECT_EQ(site.requests().size(), 0);
    // The caller passes the path without its prefix; the client adds /official-api, keeps the
    // query and sends the account as a header.
    test_support::waitFor(client->officialRequest(siteUrl(), QStringLiteral("POST"), QStringLiteral("/api/usage?month=2026-11"), QStringLiteral("7")));
    EXPECT_EQ(site.requests().constLast().target, QByteArray("/official-api/api/usage?month=2026-11"));
    EXPECT_EQ(site.requests().constLast().header("X-Official-Expected-Account"), QByteArray("7"));
    // This call gives an account but names "drop", while the next names "settings" and gives no
    // account; both end in the same message.
    EXPECT_EQ(test_support::failureText(client->terminalOfficialRequest(siteUrl(), QStringLiteral("POST"), QStringLiteral("drop"), QStringLiteral("7"), {})),
              QStringLiteral("ApiFailure: 请重新读取服务配置"));
    EXPECT_EQ(test_support::failureText(client->terminalOfficialRequest(siteUrl(), QStringLiteral("POST"), QStringLiteral("settings"), std::nullopt, {})),
              QStringLiteral("ApiFailure: 请重新读取服务配置"));
}
