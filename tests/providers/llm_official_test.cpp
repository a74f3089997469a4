/*
 * Covers the site's own model service, from choosing the route to wording its failures. A turn
 * first fetches the dashboard, checks account and model against it, and only then sends the chat
 * request with the site's session in place of a key. OfficialSite sets up a signed-in client and a
 * dashboard answer; a test adds chat answers or swaps the dashboard. The last three tests call the
 * failure texts, the route decision and the derived settings directly, without a server.
 */
#include "llm_test_fixture.h"

#include "core/js_regex.h"
#include "providers/llm_route.h"
#include "providers/model_runtime.h"
#include "providers/official_failure.h"
#include "providers/official_settings.h"

using namespace llm_test;
using llm_test::InputClient;

namespace {

// Several expectations rest on these values: 8192 becomes the output limit, and vision set to
// false makes the service refuse images.
const Json kSiteModels = Json::parse(R"([{"id":"site-model","provider":"deepseek","enabled":true,"max_output_tokens":8192,
    "capabilities":{"vision":false,"apps":false}}])");

// The site with its official model service; the user signed in as account 42.
struct OfficialSite
{
    FakeModelProvider site;
    InputClient client{quickTimings()};

    // Without an argument the dashboard matches the client's account 42 and offers kSiteModels, so
    // a turn gets through to the chat path. Passing one replaces that answer, which is how the
    // refusal cases are made.
    explicit OfficialSite(std::optional<ScriptedResponse> dashboard = std::nullopt)
    {
        client.input.cookie = QStringLiteral("orvessa_session=s3cr3t-session-value");
        client.input.accountId = QStringLiteral("42");
        site.answer("GET", "/official-api/api/dashboard",
                    dashboard ? *dashboard
                              : FakeModelProvider::json(200, FakeModelProvider::officialDashboard(
                                                                 QStringLiteral("42"), QStringLiteral("off-7"), kSiteModels)));
    }

    core::RoomSettings settings(const QString &path = QStringLiteral("/official-api/v1")) const
    {
        core::RoomSettings settings = settingsWith(site.origin() + path, QStringLiteral("site-model"));
        settings.siteUrl = site.origin();
        // Cleared because the session cookie identifies the user here; the chat requests are
        // checked to carry no Authorization header.
        settings.apiKey = QString();
        return settings;
    }
};

} // namespace

TEST(LlmOfficial, ChecksTheDashboardThenSendsWithTheSiteSession)
{
    OfficialSite official;
    // This first answer is a tool call with no text, so the turn needs a second chat request for
    // its reply.
    official.site.answer("/official-api/v1/chat/completions",
                         FakeModelProvider::stream(QStringLiteral("openai"), {}, {{QStringLiteral("c1"), QStringLiteral("web_search"),
                                                                                  Json{{"q", "x"}}}}));
    official.site.answer("/official-api/v1/chat/completions",
                         FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("查到了")}));
    official.client.input.tools = Json::array({toolDefinition("web_search")});
    official.client.input.runTool = ToolScript().runner();
    // The trailing slash is deliberate: requests must still arrive at
    // /official-api/v1/chat/completions, with no doubled slash.
    const TurnOutcome outcome = runTurn(official.client, official.settings(QStringLiteral("/official-api/v1/")), QStringLiteral("查"));
    ASSERT_EQ(outcome.failure, QString());
    // The separator goes in front of the second round's text even though the first round had none.
    EXPECT_EQ(outcome.text(), QStringLiteral("\n\n查到了"));

    const test_support::RecordedRequest dashboard = official.site.requests("/official-api/api/dashboard").constFirst();
    EXPECT_EQ(dashboard.method, "GET");
    EXPECT_EQ(dashboard.header("Accept"), "application/json");
    EXPECT_EQ(dashboard.header("Cache-Control"), "no-store");
    EXPECT_EQ(dashboard.header("Origin"), official.site.origin().toUtf8());
    EXPECT_EQ(dashboard.header("Cookie"), "orvessa_session=s3cr3t-session-value");

    const QList<test_support::RecordedRequest> chats = official.site.requests("/official-api/v1/chat/completions");
    // Stops the test here if a request is absent, since both elements are indexed further down.
    ASSERT_EQ(chats.size(), 2);
    // "app-", a run of digits, another dash and exactly 16 lowercase hex digits:
    // app-17-0123456789abcdef would match, one hex digit fewer would not.
    const core::JsRegExp turnId(QStringLiteral("^app-\\d+-[0-9a-f]{16}$"));
    for (const test_support::RecordedRequest &chat : chats) {
        EXPECT_EQ(chat.header("X-Official-Expected-Account"), "off-7");
        EXPECT_EQ(chat.header("Cookie"), "orvessa_session=s3cr3t-session-value");
        EXPECT_EQ(chat.header("X-Requested-With"), "XMLHttpRequest");
        EXPECT_TRUE(chat.header("Authorization").isNull());
        EXPECT_TRUE(turnId.test(QString::fromLatin1(chat.header("Idempotency-Key"))));
    }
    // Both rounds belong to one turn but differ in content. A shared idempotency key would tell a
    // server that the second is a repeat of the first.
    EXPECT_NE(chats[0].header("Idempotency-Key"), chats[1].header("Idempotency-Key"));
    const Json body = Json::parse(chats[0].body.toStdString());
    EXPECT_EQ(body["model"], "site-model");
    EXPECT_EQ(body["max_tokens"], 8192);
    EXPECT_EQ(body["thinking"], Json::parse(R"({"type":"disabled"})"));
    EXPECT_EQ(body["stream_options"], Json::parse(R"({"include_usage":true})"));
}

TEST(LlmOfficial, RefusesBeforeAnyChatRequest)
{
    {
        OfficialSite official;
        // Without a session the turn ends before the dashboard is asked for. The 401 is therefore
        // the client's own, as the site recorded no request at all.
        official.client.input.cookie.reset();
        const TurnOutcome outcome = runTurn(official.client, official.settings(), QStringLiteral("q"));
        EXPECT_EQ(outcome.failure, QStringLiteral("ApiFailure: 请先登录汐珀空间，再使用站内直供"));
        EXPECT_EQ(outcome.status, 401);
        EXPECT_EQ(official.site.requests().size(), 0);
    }
    // In each case the dashboard is fetched and the turn stops there. The oversized body has
    // 1'048'577 bytes, one more than 1 MiB (1024 * 1024 = 1'048'576). The last body is valid JSON
    // but an array, where an object is needed.
    const struct
    {
        const char *name;
        ScriptedResponse dashboard;
        // Null means no picture. The one case that sets it uses a valid dashboard, so the model's
        // missing vision is the sole reason for the refusal.
        Json image;
        QString failure;
    } cases[] = {
        {"another account",
         FakeModelProvider::json(200, FakeModelProvider::officialDashboard(QStringLiteral("43"), QStringLiteral("off-7"), kSiteModels)),
         Json(), QStringLiteral("ApiFailure: 登录账号已变化，请刷新支付中心后重试")},
        {"session expired", FakeModelProvider::json(401, Json{{"error", {{"message", "no session"}}}}), Json(),
         QStringLiteral("ApiFailure: 登录已失效，请重新登录后使用站内直供")},
        {"model without images",
         FakeModelProvider::json(200, FakeModelProvider::officialDashboard(QStringLiteral("42"), QStringLiteral("off-7"), kSiteModels)),
         Json{{"dataUrl", "data:image/png;base64,AAAA"}},
         QStringLiteral("ApiFailure: 当前站内模型不支持图片，请使用 MCP 识图或切换模型")},
        {"too large", ScriptedResponse::json(200, QByteArray(1'048'577, ' ')), Json(),
         QStringLiteral("ApiFailure: 直供服务响应过大")},
        {"not an object", ScriptedResponse::json(200, "[]"), Json(),
         QStringLiteral("ApiFailure: 模型响应格式不兼容，请检查接口协议")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OfficialSite official(c.dashboard);
        official.client.input.image = c.image;
        const TurnOutcome outcome = runTurn(official.client, official.settings(), QStringLiteral("q"));
        // Compares the beginning only, so a longer message passes as long as it starts with the
        // expected text.
        EXPECT_TRUE(outcome.failure.startsWith(c.failure)) << outcome.failure.toStdString();
        // Counts the chat path alone, because the dashboard request is expected to have been made.
        EXPECT_EQ(official.site.requests("/official-api/v1/chat/completions").size(), 0);
    }
}

TEST(LlmOfficial, AFailedAnswerKeepsOnlyWhatFitsItsBudget)
{
    OfficialSite official;
    // The opening piece is 6041 bytes: 41 of JSON before the message and 6000 of "m". The next
    // piece would bring the body to 9041, over what is kept. Code and message must still be read
    // from JSON that breaks off inside a string, with no "x" in the text.
    const QByteArray message(6000, 'm');
    official.site.answer("/official-api/v1/chat/completions",
                         ScriptedResponse(400)
                             .header("Content-Type", "application/json")
                             .framing(ScriptedResponse::Framing::Chunked)
                             .piece("{\"error\":{\"code\":\"MODEL_GONE\",\"message\":\"" + message)
                             .piece(QByteArray(3000, 'x'), 100)
                             .piece("\"}}", 100));
    const TurnOutcome outcome = runTurn(official.client, official.settings(), QStringLiteral("q"));
    EXPECT_EQ(outcome.failure, QStringLiteral("ApiFailure: 站内直供拒绝了聊天请求（HTTP 400 · MODEL_GONE）：") + QString::fromLatin1(message));
    EXPECT_EQ(outcome.status, 400);
    EXPECT_EQ(official.site.requests("/official-api/v1/chat/completions").size(), 1);
}

TEST(OfficialFailure, TextsPerStatus)
{
    // The cookie is handed over as a whole name=value pair, yet the 502 case expects its value to
    // be struck out when it appears alone.
    const core::Redaction redaction(core::RoomSettings(), {QStringLiteral("orvessa_session=s3cr3t-session-value")});
    // 400 and 422 name the status, add a code such as BAD_MODEL but leave out "bad", and fall back
    // to a hint when the message is blank or unreadable. 401 and 402 have fixed texts whatever the
    // body says. The other statuses show error.message as it is, surrounding spaces included, or a
    // default; a message at the top level does not count.
    const struct
    {
        int status;
        // The last case holds the byte 0xff, which never occurs in valid UTF-8, so it ends in the
        // same hint as a body that isn't JSON.
        const char *body;
        const char *message;
    } cases[] = {
        {400, R"({"error":{"code":"BAD_MODEL","message":"模型已下线"}})", "站内直供拒绝了聊天请求（HTTP 400 · BAD_MODEL）：模型已下线"},
        {422, R"({"error":{"code":"bad","message":"  "}})", "站内直供拒绝了聊天请求（HTTP 422）：请在房间设置中重新选择站内模型并保存。"},
        {400, "not json", "站内直供拒绝了聊天请求（HTTP 400）：请在房间设置中重新选择站内模型并保存。"},
        {401, R"({"error":{"message":"whatever"}})", "登录已失效，请重新登录后使用站内直供"},
        {402, R"({"error":{"message":"whatever"}})", "网站余额不足，请前往支付中心充值后重试"},
        {409, R"({"error":{"message":"模型已切换"}})", "模型已切换"},
        {409, R"({"message":"top level"})", "账号或模型已变化，请刷新后重试"},
        {500, R"({"error":{"message":" 稍后 "}})", " 稍后 "},
        {503, R"({"error":"down"})", "站内直供暂时无法响应，请稍后重试"},
        {502, R"({"error":{"message":"cookie s3cr3t-session-value leaked"}})", "cookie [redacted] leaked"},
        {400, "{\"error\":{\"message\":\"\xff\"}}", "站内直供拒绝了聊天请求（HTTP 400）：请在房间设置中重新选择站内模型并保存。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const core::ApiFailure failure = providers::officialFailure(c.status, QByteArray(c.body), redaction);
        // The bare message, without the "ApiFailure: " prefix that runTurn puts in its outcome.
        EXPECT_EQ(failure.message(), QString::fromUtf8(c.message));
        EXPECT_EQ(failure.statusCode(), c.status);
    }
}

TEST(LlmRoute, OfficialOnlyOnTheSitesOwnPaths)
{
    // Another host, a query or a user name in the address each keep a route from being official,
    // even where the path looks right.
    const struct
    {
        const char *llmUrl;
        bool official;
    } cases[] = {
        {"https://site.example/official-api/v1/", true},
        {"https://site.example/official-api/v1/deepseek/chat/completions", true},
        {"https://other.example/official-api/v1", false},
        {"https://site.example/official-api/v1?x=1", false},
        {"https://user@site.example/official-api/v1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.llmUrl);
        core::RoomSettings settings = settingsWith(QString::fromUtf8(c.llmUrl), QStringLiteral("m"));
        settings.siteUrl = QStringLiteral("https://site.example");
        // An address that isn't official may get another kind of route or be rejected with
        // FormatError. Both satisfy a false row; a true row must not throw.
        try {
            const providers::LlmRoute route = providers::LlmRoute::decide(settings);
            EXPECT_EQ(route.connection == providers::LlmRoute::Connection::Official, c.official);
            if (c.official) {
                // Both official rows give the same chat endpoint, also the one whose address names
                // the longer deepseek path.
                EXPECT_EQ(route.chatEndpoint.toString(), QStringLiteral("https://site.example/official-api/v1/chat/completions"));
            }
        } catch (const core::FormatError &) {
            EXPECT_FALSE(c.official);
        }
    }
}

TEST(OfficialRoomSettingsWithRuntime, TheUsersOverrideCapsTheModelLimitFromBelow)
{
    const Json dashboard = FakeModelProvider::officialDashboard(QStringLiteral("42"), QStringLiteral("off-7"), kSiteModels);
    // The smaller of override and dashboard limit wins: 4096 stays 4096, 10000 is cut to 8192, and
    // no override gives 8192. The first element spells out its pair type so that the list's type
    // can be deduced.
    for (const auto &[override, limit] : {std::pair<Json, int>{Json(4096), 4096}, {Json(10000), 8192}, {Json(), 8192}}) {
        SCOPED_TRACE(override.dump());
        Json options = Json::object();
        if (!override.is_null())
            options["runtimeConfig"] = Json{{"version", 1},
                                            {"providers", {{"https://site.example/official-api/v1/chat/completions",
                                                            {{"parameters", {{"maxOutputTokens", override}}}}}}}};
        // Starts from another provider's address on purpose, to show that deriving replaces it.
        // The override above is keyed by the derived endpoint, not by this address.
        core::RoomSettings settings = settingsWith(QStringLiteral("https://api.provider.example/v1"),
                                                   QStringLiteral("site-model"), options);
        settings.siteUrl = QStringLiteral("https://site.example");
        const core::RoomSettings derived = providers::officialRoomSettings(settings, dashboard);
        EXPECT_EQ(derived.llmUrl, QStringLiteral("https://site.example/official-api/v1/chat/completions"));
        // Built from the derived settings; the original ones still point at the other provider.
        const providers::ModelRuntime runtime(derived);
        const Json resolved = runtime.resolveParameters()["maxOutputTokens"];
        EXPECT_EQ(resolved["value"], limit);
        EXPECT_EQ(resolved["field"], "max_tokens");
        EXPECT_FALSE(runtime.unsupported(QStringLiteral("tools")));
        // Follows from vision being false in kSiteModels, which says nothing about tools.
        EXPECT_TRUE(runtime.unsupported(QStringLiteral("image")));
    }
}
