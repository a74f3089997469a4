/*
 * Checks when a refused chat request is sent again without the part the provider objected to. A
 * 400 or 422 whose text names something the request contained leads to another attempt without it;
 * other refusals end the turn. Tests queue refusals and answers in the order the attempts should
 * meet them, then compare the recorded bodies. A refused JSON format is also remembered on the
 * client, so later turns depend on earlier ones with the same client.
 */
#include "llm_test_fixture.h"

using namespace llm_test;
using llm_test::InputClient;

namespace {

const QByteArray kPath = "/v1/chat/completions";

// The body is sent as given, also when it isn't JSON, since the reason for a refusal may come as
// plain text.
ScriptedResponse refusalResponse(int status, const QByteArray &body)
{
    return ScriptedResponse::json(status, body);
}

ScriptedResponse answer(const QString &text)
{
    return FakeModelProvider::stream(QStringLiteral("openai"), {text});
}

} // namespace

TEST(LlmResend, DropsWhatTheProviderRefusedAndSendsAgain)
{
    // What may be dropped depends on what was sent: "wrong format: stream not supported" drops
    // streaming when no JSON format was requested. In the case of three refusals, streaming goes
    // first, then tools; the third names streaming again, which is already off, so the turn fails
    // with that 422. 404, 429 and 500 are final although their bodies name streaming.
    const struct
    {
        const char *name;
        bool agent;
        bool tools;
        QList<ScriptedResponse> answers;
        // Counts the refused attempts too, so 1 means that nothing was sent again.
        int requests;
        // A member of the first body that the second no longer has (or has changed).
        const char *dropped;
        QString failure;
    } cases[] = {
        {"JSON format", true, false,
         {refusalResponse(400, R"({"error":{"message":"response_format is not supported by this model"}})"), answer(QStringLiteral("ok"))},
         2, "response_format", {}},
        {"streaming, any letter case", false, false,
         {refusalResponse(400, R"({"error":"Parameter STREAM must be false"})"), FakeModelProvider::whole(QStringLiteral("openai"), QStringLiteral("ok"))},
         2, "stream", {}},
        {"tools in the first request", false, true,
         {refusalResponse(422, R"({"detail":"Unknown parameter: tools"})"), answer(QStringLiteral("ok"))}, 2, "tools", {}},
        {"format without asking for JSON falls through to streaming", false, false,
         {refusalResponse(400, "wrong format: stream not supported"), FakeModelProvider::whole(QStringLiteral("openai"), QStringLiteral("ok"))},
         2, "stream", {}},
        {"an empty refusal", false, true, {refusalResponse(400, "")}, 1, nullptr,
         QStringLiteral("ApiFailure: 模型请求失败（HTTP 400）：服务不接受当前参数，请检查聊天模型和接口是否支持当前选项")},
        {"a refusal naming nothing", false, true, {refusalResponse(400, R"({"error":"temperature out of range"})")}, 1, nullptr,
         QStringLiteral("ApiFailure: 模型请求失败（HTTP 400）：服务不接受当前参数，请检查聊天模型和接口是否支持当前选项")},
        {"three refusals fail with the third status", false, true,
         {refusalResponse(422, "stream unsupported"), refusalResponse(400, "tools not supported"), refusalResponse(422, "stream unsupported")}, 3,
         nullptr, QStringLiteral("ApiFailure: 模型请求失败（HTTP 422）：服务不接受当前参数，请检查聊天模型和接口是否支持当前选项")},
        {"404", false, true, {refusalResponse(404, "stream unsupported")}, 1, nullptr,
         QStringLiteral("ApiFailure: 模型请求失败（HTTP 404）：接口或模型不存在，请检查地址和模型名")},
        {"429", false, true, {refusalResponse(429, "stream unsupported")}, 1, nullptr,
         QStringLiteral("ApiFailure: 模型请求失败（HTTP 429）：请求受限或额度不足，请检查服务额度后重试")},
        {"500", false, true, {refusalResponse(500, "stream unsupported")}, 1, nullptr,
         QStringLiteral("ApiFailure: 模型请求失败（HTTP 500）：服务暂时不可用，请稍后重试")},
        {"only the beginning of a long refusal is read", false, false,
         {refusalResponse(400, "stream unsupported " + QByteArray(200'000, 'x')), FakeModelProvider::whole(QStringLiteral("openai"), QStringLiteral("ok"))},
         2, "stream", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeModelProvider provider;
        for (const ScriptedResponse &response : c.answers)
            provider.answer(kPath, response);
        // A new client per case matters because a refused JSON format is remembered on it and
        // would change the next case's first body.
        InputClient client(quickTimings());
        client.input.agentMode = c.agent;
        if (c.tools) {
            client.input.tools = Json::array({toolDefinition("web_search")});
            client.input.runTool = ToolScript().runner();
        }
        const TurnOutcome outcome = runTurn(client, directSettings(provider, QStringLiteral("openai")), QStringLiteral("q"));
        EXPECT_EQ(outcome.failure, c.failure);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(outcome.text(), QStringLiteral("ok"));
        }
        const QList<Json> bodies = provider.bodies(kPath);
        // Has to hold before bodies[1] is read; a case that names a dropped member expects two
        // requests.
        ASSERT_EQ(bodies.size(), c.requests);
        if (c.dropped) {
            EXPECT_TRUE(bodies[0].contains(c.dropped));
            // The default of null lets one comparison cover both outcomes: "tools" is gone from
            // the second body, while "stream" is still there with another value.
            EXPECT_NE(bodies[0][c.dropped], bodies[1].value(c.dropped, Json()));
            // Wrapped in a std::string to compare the characters; == on two char pointers would
            // compare addresses.
            if (std::string(c.dropped) == "stream") {
                // Streaming is refused explicitly with false rather than left out, and
                // stream_options has to go along with it.
                EXPECT_EQ(bodies[1]["stream"], false);
                EXPECT_FALSE(bodies[1].contains("stream_options"));
            }
        }
    }
}

TEST(LlmResend, ARefusedJsonFormatIsRememberedPerEndpointAndModel)
{
    FakeModelProvider provider;
    provider.answer(kPath, refusalResponse(400, "json_object mode not supported"));
    provider.answer(kPath, answer(QStringLiteral("{}")));
    InputClient client(quickTimings());
    client.input.agentMode = true;
    const core::RoomSettings settings = directSettings(provider, QStringLiteral("openai"));
    ASSERT_EQ(runTurn(client, settings, QStringLiteral("q")).failure, QString());
    // The key is the full endpoint, a colon and the model name, so the same model elsewhere, or
    // another model here, is still asked for JSON.
    EXPECT_TRUE(client.jsonModeRefused().contains(provider.origin() + QString::fromLatin1(kPath) + QStringLiteral(":test-model")));

    runTurn(client, settings, QStringLiteral("q"));
    core::RoomSettings otherModel = settings;
    otherModel.model = QStringLiteral("other-model");
    runTurn(client, otherModel, QStringLiteral("q"));
    const QList<Json> bodies = provider.bodies(kPath);
    // The first turn took two requests, refused and repeated. The same model's next turn is body 2
    // and needs just one; the other model's is body 3 and asks for the format again.
    ASSERT_EQ(bodies.size(), 4);
    EXPECT_FALSE(bodies[2].contains("response_format"));
    EXPECT_EQ(bodies[3]["response_format"], Json::parse(R"({"type":"json_object"})"));
    // The agent asks DeepSeek's host for a large output when nothing else is configured; other hosts keep theirs.
    EXPECT_FALSE(bodies[3].contains("max_tokens"));
}

TEST(LlmResend, ToolsAreDroppedOnlyFromTheFirstRequest)
{
    FakeModelProvider provider;
    // The first request is accepted with its tools and returns a call, so the refusal meets the
    // second request, whose history already holds that call.
    provider.answer(kPath, FakeModelProvider::stream(QStringLiteral("openai"), {}, {{QStringLiteral("c1"), QStringLiteral("web_search"), Json::object()}}));
    provider.answer(kPath, refusalResponse(422, "unknown field: tools"));
    InputClient client(quickTimings());
    client.input.tools = Json::array({toolDefinition("web_search")});
    client.input.runTool = ToolScript().runner();
    const TurnOutcome outcome = runTurn(client, directSettings(provider, QStringLiteral("openai")), QStringLiteral("q"));
    EXPECT_EQ(outcome.failure,
              QStringLiteral("ApiFailure: 模型请求失败（HTTP 422）：服务不接受当前参数，请检查聊天模型和接口是否支持当前选项"));
    // The first request and the refused one; there is no third without tools.
    EXPECT_EQ(provider.requests().size(), 2);
}

TEST(LlmResend, NothingIsResentForTheSitesServicesOrDeepseek)
{
    FakeModelProvider site;
    // The same status and wording make a direct connection send again without streaming, so the
    // single request below is due to the route alone.
    site.answer("/api/chat/stream", refusalResponse(400, "stream unsupported"));
    InputClient client(quickTimings());
    core::RoomSettings relay = settingsWith(QStringLiteral("https://api.provider.example/v1"), QStringLiteral("m"), {{"llmProxy", true}});
    relay.siteUrl = site.origin();
    EXPECT_TRUE(runTurn(client, relay, QStringLiteral("q")).failure.contains(u"HTTP 400"));
    EXPECT_EQ(site.requests().size(), 1);

    FakeModelProvider deepseek;
    deepseek.answer("/chat/completions", refusalResponse(400, "stream unsupported"));
    // The routing sends DeepSeek's host name to the local server, so the turn runs on the
    // extension path, where a refusal is final as well.
    InputClient routed(quickTimings(), test_support::LoopbackRouting::factory({{QStringLiteral("api.deepseek.com"), deepseek.http().port()}}));
    EXPECT_TRUE(runTurn(routed, settingsWith(QStringLiteral("https://api.deepseek.com"), QStringLiteral("deepseek-flash")),
                        QStringLiteral("q"))
                    .failure.contains(u"HTTP 400"));
    EXPECT_EQ(deepseek.requests().size(), 1);
}

TEST(LlmResend, ARefusalThatGoesQuietTimesOut)
{
    FakeModelProvider provider;
    // The status arrives, but the body stops in the middle and the connection stays open, so
    // reading the reason can end only by a time limit.
    provider.answer(kPath, ScriptedResponse(400).header("Content-Type", "application/json").framing(ScriptedResponse::Framing::Chunked)
                               .piece("{\"error\":").stayOpen());
    providers::LlmTimings timings = quickTimings();
    // Set before the client is built, because the timings are handed over in its constructor. 300
    // ms keeps the wait short.
    timings.failureBody = std::chrono::milliseconds(300);
    InputClient client(timings);
    // The timeout is what gets reported, not the HTTP 400 that had already arrived.
    EXPECT_EQ(runTurn(client, directSettings(provider, QStringLiteral("openai")), QStringLiteral("q")).failure,
              QStringLiteral("ModelStreamInterrupted: 模型响应超时，请稍后重试"));
}
