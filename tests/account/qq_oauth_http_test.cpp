/*
 * Exercises the small HTTP client behind the authorisation steps against a real loopback server. A
 * request is first checked for method and path, then sent with the cookies in the client's own
 * jar; the answer is checked for size, form and status before its cookies are taken over. Failures
 * are compared as text made of the type, an optional status and the message. Disposing of the
 * client empties the jar and makes later requests fail.
 */
#include "account/qq_oauth_http.h"
#include "failure_text.h"
#include "loopback_http_server.h"
#include "wait_for.h"

#include <gtest/gtest.h>

using core::Json;
using test_support::ScriptedResponse;


namespace {

const char *kPending = "/api/auth/oauth/qq/pending";

class QQOAuthHttpTest : public ::testing::Test
{
protected:
    test_support::LoopbackHttpServer site;
    // The server has to be declared before the client, because members are built in that order and
    // the client takes the server's origin.
    account::QQOAuthHttp http{site.origin()};

    // Waits for the request to fail and turns the failure into one line, such as "ApiFailure 401:
    // 授权已过期". The number is missing when the failure carries no status.
    QString failure(QString method, QString path, std::optional<Json> body = std::nullopt)
    {
        return test_support::failureText(http.request(std::move(method), std::move(path), std::move(body)));
    }
};

TEST_F(QQOAuthHttpTest, SendsTheJarAndKeepsOnlyAcceptableAuthorisationCookies)
{
    // Of the four cookies two survive: "theme" is not a name the jar accepts, and "bad value"
    // contains a space. The two left are both forms of the binding, which counts as having none
    // because it is not clear which one holds.
    http.importCookies({{"orvessa_qq_oauth", "bind-1"}, {"theme", "dark"}, {"orvessa_session", "bad value"},
                        {"__Host-orvessa_qq_oauth", "b2"}});
    EXPECT_EQ(http.cookies(), (account::QQOAuthHttp::Cookies{{"orvessa_qq_oauth", "bind-1"}, {"__Host-orvessa_qq_oauth", "b2"}}));
    EXPECT_FALSE(http.hasBinding()); // both binding forms at once

    site.respond("POST", "/api/auth/oauth/qq/create",
                 ScriptedResponse::json(200, R"({"success":true,"data":{"ok":1}})")
                     .header("Set-Cookie", "orvessa_session=tok.1-_~; Path=/; HttpOnly")
                     .header("Set-Cookie", "__Host-orvessa_qq_oauth=; Max-Age=0")
                     .header("Set-Cookie", "orvessa_qq_oauth=\"quoted\"; Path=/")
                     .header("Set-Cookie", "other=1"));
    const Json answer = test_support::waitFor(http.request("POST", "/api/auth/oauth/qq/create", Json{{"ticket", "t"}}));
    EXPECT_EQ(answer, Json::parse(R"({"success":true,"data":{"ok":1}})"));

    const auto &sent = site.requests().first();
    // The header lists the cookies in jar order, as they stood before the answer to this request
    // changed them.
    EXPECT_EQ(sent.header("Cookie"), "orvessa_qq_oauth=bind-1; __Host-orvessa_qq_oauth=b2");
    EXPECT_EQ(sent.header("Origin"), site.origin().toUtf8());
    EXPECT_EQ(sent.header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(sent.header("Cache-Control"), "no-cache");
    EXPECT_EQ(Json::parse(sent.body.toStdString()), Json({{"ticket", "t"}}));
    // The quoted value is ignored and the old one stays; the empty one removes its cookie.
    EXPECT_EQ(http.cookies(), (account::QQOAuthHttp::Cookies{{"orvessa_qq_oauth", "bind-1"}, {"orvessa_session", "tok.1-_~"}}));
    EXPECT_TRUE(http.hasBinding());
    EXPECT_EQ(http.sessionCookie(), QStringLiteral("orvessa_session=tok.1-_~"));

    site.respond("GET", kPending,
                 ScriptedResponse::json(200, R"({"success":true})").header("Set-Cookie", "orvessa_session=; Max-Age=0"));
    // The path check looks past the query, so a ticket may be added, and it reaches the server
    // unchanged.
    test_support::waitFor(http.request("GET", QStringLiteral("%1?ticket=ab").arg(kPending)));
    EXPECT_EQ(site.requests().last().target, QByteArray(kPending) + "?ticket=ab");
    EXPECT_EQ(http.sessionCookie(), std::nullopt);
}

TEST_F(QQOAuthHttpTest, RefusesForeignAddressesAndMethodsWithoutSending)
{
    // No status appears in this text, because the refusal comes before anything is sent. The empty
    // request list at the end confirms it.
    const QString refused = QStringLiteral("ApiFailure: 授权接口地址无效");
    EXPECT_EQ(failure("GET", "/api/auth/oauth/github/pending"), refused);
    EXPECT_EQ(failure("PUT", kPending), refused);
    EXPECT_EQ(failure("DELETE", kPending), refused);
    EXPECT_EQ(failure("GET", "//evil.example/api/auth/oauth/qq/pending"), refused);
    EXPECT_EQ(failure("GET", "https://evil.example/api/auth/oauth/qq/pending"), refused);
    EXPECT_EQ(failure("GET", "/api/auth/me"), refused);
    // The permitted path depends on the provider given to the client: the QQ path used elsewhere
    // in this class is foreign to a GitHub client.
    account::QQOAuthHttp github(site.origin(), QStringLiteral("github"));
    EXPECT_EQ(test_support::failureText(github.request("GET", kPending)), refused);
    EXPECT_EQ(site.requests().size(), 0);
}

TEST_F(QQOAuthHttpTest, FailuresKeepTheJarAndCarryTheStatus)
{
    http.importCookies({{"orvessa_qq_oauth", "bind-1"}});
    // The status is present once the answer could be parsed: [1] is valid JSON of the wrong shape
    // and reports 200, while HTML and the invalid UTF-8 byte report none. A 302 is a failure even
    // with success set to true. The last body has 1024 × 1024 + 1 bytes and is refused for its
    // size, not for its content.
    const struct
    {
        ScriptedResponse answer;
        QString expected;
    } cases[] = {
        {ScriptedResponse::json(401, R"({"success":false,"message":"授权已过期"})").header("Set-Cookie", "orvessa_session=x"),
         "ApiFailure 401: 授权已过期"},
        {ScriptedResponse::json(200, R"({"success":false})"), "ApiFailure 200: QQ 授权请求失败"},
        {ScriptedResponse::json(302, R"({"success":true})"), "ApiFailure 302: QQ 授权请求失败"},
        {ScriptedResponse::json(200, R"([1])"), "ApiFailure 200: QQ 授权响应异常"},
        {ScriptedResponse::text(200, "<html>"), "ApiFailure: QQ 授权响应异常"},
        {ScriptedResponse::json(200, "{\"success\":true,\"m\":\"\xff\"}"), "ApiFailure: QQ 授权响应异常"},
        {ScriptedResponse::json(200, QByteArray(1048577, ' ')), "ApiFailure: 授权响应过大"},
    };
    for (const auto &c : cases) {
        site.respondOnly("GET", kPending, c.answer);
        EXPECT_EQ(failure("GET", kPending), c.expected);
    }
    // The 401 tried to set a session cookie. A failed answer must leave the jar as it was, so just
    // the imported binding remains.
    EXPECT_EQ(http.cookies(), (account::QQOAuthHttp::Cookies{{"orvessa_qq_oauth", "bind-1"}}));
}

TEST_F(QQOAuthHttpTest, OneTimeLimitCoversTheWholeExchange)
{
    http.setTimeLimit(std::chrono::milliseconds(300));
    // The head is due after 50 ms, inside the 300 ms limit, but the last piece is held back for
    // 1000 ms. A limit that ended with the head would let this request succeed.
    site.respond("GET", kPending, ScriptedResponse::json(200, R"({"success":true})").piece("", 0).headDelay(50).piece(" ", 1000));
    EXPECT_EQ(failure("GET", kPending), QStringLiteral("ApiFailure: QQ 授权连接超时，请重试"));
}

TEST_F(QQOAuthHttpTest, DisposeEmptiesTheJarAndClosesTheClient)
{
    // The count is taken while the fixture's client is already open, so disposing must lower it by
    // one at once, without waiting for the destructor.
    const int open = account::QQOAuthHttp::openCount();
    http.importCookies({{"orvessa_session", "s"}});
    http.dispose();
    EXPECT_EQ(account::QQOAuthHttp::openCount(), open - 1);
    EXPECT_TRUE(http.cookies().isEmpty());
    EXPECT_EQ(failure("GET", kPending), QStringLiteral("ApiFailure: QQ 授权网络连接失败"));
    EXPECT_EQ(site.requests().size(), 0);
}

TEST(QQOAuthHttp, AConnectionFailureIsReportedAsSuch)
{
    // The inner block ends the server's life but keeps its port number, which gives an address
    // where nothing is listening any more.
    quint16 port = 0;
    {
        test_support::LoopbackHttpServer gone;
        port = gone.port();
    }
    account::QQOAuthHttp http(QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(test_support::failureText(http.request("GET", kPending)), QStringLiteral("ApiFailure: QQ 授权网络连接失败"));
}

} // namespace
