/*
 * Runs whole chat turns against a scripted loopback server, then checks what went over the wire
 * and what the client kept. Each test queues answers by path on a FakeModelProvider before the
 * turn that needs them, prepares an InputClient, calls runTurn, and reads the outcome, the
 * recorded requests and the client's stored record and reply. The model is reached directly,
 * through the site's proxy or through the official service; the three differ in path, identifying
 * headers and body fields. State left on a client carries into its next turn, so the order of
 * turns inside a test matters.
 */
#include "llm_test_fixture.h"

#include "providers/deepseek.h"

using namespace llm_test;
using llm_test::InputClient;

namespace {

// The settings name the bare host, so this is that host with the chat path appended and no /v1
// part. The same string is stamped on the earlier turn's records and expected on the new one.
const QString kDeepseekChat = QStringLiteral("https://api.deepseek.com/chat/completions");

// A null finish leaves the chunk in mid-stream; a finish reason such as "stop" or "tool_calls"
// marks the last chunk of an answer.
Json deepseekDelta(const Json &fields, const Json &finish = nullptr)
{
    return FakeModelProvider::deepseekDelta(fields, finish);
}

// DeepSeek's host served by the fake over loopback.
struct DeepseekHost
{
    // Must stay declared before client: members are initialised in declaration order, and client's
    // initialiser reads this server's port. Destruction runs in reverse, so the client goes away
    // while its server still exists.
    FakeModelProvider host;
    // Settings can name the real host, so code that decides by host name takes its DeepSeek
    // branch, while the connection ends at the local port.
    InputClient client{quickTimings(), test_support::LoopbackRouting::factory({{QStringLiteral("api.deepseek.com"), host.http().port()}})};

    core::RoomSettings settings(Json options = Json::object()) const
    {
        return settingsWith(QStringLiteral("https://api.deepseek.com"), QStringLiteral("deepseek-v4-flash"), std::move(options));
    }
};

// Returns the names in iteration order, so comparing the result checks the order of the members as
// well as their presence. The list expected below isn't alphabetical, hence Json has to keep
// insertion order.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &member : object.items())
        keys.push_back(member.key());
    return keys;
}

} // namespace

TEST(LlmDeepseek, DirectRequestAndTheTurnsRecord)
{
    DeepseekHost deepseek;
    // Four deltas: reasoning, text, title with annotations, then text that ends the answer. Just
    // the second and fourth hold visible text, which is why two pieces are expected.
    deepseek.host.answer("/chat/completions",
                         FakeModelProvider::deepseekStream(
                             {deepseekDelta({{"reasoning_content", "先想"}}), deepseekDelta({{"content", "你好"}}),
                              deepseekDelta({{"title", "问候"}, {"annotations", Json::array({Json{{"url", "https://a.example"}}})}}),
                              deepseekDelta({{"content", "！"}}, "stop")}));
    deepseek.client.input.tools = Json::array({toolDefinition("web_search")});
    deepseek.client.input.runTool = ToolScript().runner();
    // Set so that the header check below means something: this session belongs to the site and
    // must not travel to the model's host.
    deepseek.client.input.cookie = QStringLiteral("orvessa_session=never-to-providers");
    int changes = 0;
    deepseek.client.input.onChanged = [&changes] { ++changes; };

    // Records of an earlier turn, one for the user's side and one for the assistant's. The file id
    // and the server tool calls must come back in the new request's history.
    Json earlier{{"user", {{"provider", "deepseek"}, {"endpoint", core::toUtf8(kDeepseekChat)},
                           {"files", Json::array({Json{{"id", "file-9"}, {"name", "a.pdf"}}})}}},
                 {"assistant", {{"provider", "deepseek"}, {"endpoint", core::toUtf8(kDeepseekChat)},
                                {"server_tool_calls", Json::array({Json{{"id", "st1"}}})}}}};
    const TurnOutcome outcome = runTurn(deepseek.client, deepseek.settings({{"deepseekSearch", true}}), QStringLiteral("在吗"),
                                        {turnOf(QStringLiteral("t1"), QStringLiteral("看文件"), QStringLiteral("看完了"), earlier)});
    ASSERT_EQ(outcome.failure, QString());
    EXPECT_EQ(outcome.pieces, (QStringList{QStringLiteral("你好"), QStringLiteral("！")}));
    // The count equals the number of deltas, not of visible pieces, so a change in how notices are
    // grouped shows up here.
    EXPECT_EQ(changes, 4);
    // An ASSERT, because the next lines dereference the record and a null one would crash the
    // whole test program instead of failing one test.
    ASSERT_TRUE(deepseek.client.assistant());
    EXPECT_EQ((*deepseek.client.assistant())["title"], "问候");
    EXPECT_EQ((*deepseek.client.assistant())["endpoint"], core::toUtf8(kDeepseekChat));
    ASSERT_TRUE(deepseek.client.deepseekReply());
    // Reasoning is kept on the reply and stays out of the pieces checked above.
    EXPECT_EQ(deepseek.client.deepseekReply()->reasoning(), QStringLiteral("先想"));

    const test_support::RecordedRequest request = deepseek.host.requests("/chat/completions").constFirst();
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test-key-4411");
    // Null is the stricter check for a QByteArray: a null one is empty too, but an empty one need
    // not be null.
    EXPECT_TRUE(request.header("Cookie").isNull());
    const Json body = Json::parse(request.body.toStdString());
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"model", "messages", "max_tokens", "stream", "stream_options", "thinking",
                                                      "safety_check", "title", "tools"}));
    // The settings ask for deepseek-v4-flash; the name is mapped on its way into the body.
    EXPECT_EQ(body["model"], "deepseek-flash");
    // The client's own function comes first, then the two server tools. Only search was switched
    // on in the options; reading URLs is on unless deepseekReadUrl is false, as the next test sets
    // it.
    EXPECT_EQ(body["tools"], Json::parse(R"([{"type":"function","function":{"name":"web_search","description":"does web_search",
        "parameters":{"type":"object","properties":{}}}},{"type":"deepseek_web_search"},{"type":"deepseek_read_url"}])"));
    // Index 0 is taken by a message ahead of the history, so the earlier question sits at 1 and
    // its answer at 2. The file part goes before the text part.
    EXPECT_EQ(body["messages"][1]["content"], Json::parse(R"([{"type":"file","file_id":"file-9"},{"type":"text","text":"看文件"}])"));
    EXPECT_EQ(body["messages"][2]["server_tool_calls"], Json::parse(R"([{"id":"st1"}])"));

    // A demo turn keeps the record; a turn without the extensions clears it.
    core::RoomSettings demo = deepseek.settings();
    demo.demo = true;
    runTurn(deepseek.client, demo, QStringLiteral("q"));
    EXPECT_TRUE(deepseek.client.assistant());
    // A second server with an ordinary chat stream, used through the same client, since the point
    // is what that client forgets.
    FakeModelProvider plain;
    plain.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("普通")}));
    runTurn(deepseek.client, directSettings(plain, QStringLiteral("openai")), QStringLiteral("q"));
    EXPECT_FALSE(deepseek.client.assistant());
    EXPECT_FALSE(deepseek.client.deepseekReply());
}

TEST(LlmDeepseek, AToolRoundContinuesInTheChatFormWithoutASeparator)
{
    DeepseekHost deepseek;
    // Ending with "tool_calls" makes the client run the tool and post again to the same path,
    // where it gets the second queued answer.
    deepseek.host.answer("/chat/completions",
                         FakeModelProvider::deepseekStream(
                             {deepseekDelta({{"content", "我查查"}, {"reasoning_content", "要搜索"}}),
                              deepseekDelta({{"tool_calls", Json::array({Json{{"index", 0}, {"id", "call_1"},
                                                                       {"function", {{"name", "web_search"}, {"arguments", "{\"q\":\"天气\"}"}}}}})}},
                                    "tool_calls")}));
    deepseek.host.answer("/chat/completions", FakeModelProvider::deepseekStream({deepseekDelta({{"content", "晴"}}, "stop")}));
    deepseek.client.input.tools = Json::array({toolDefinition("web_search")});
    deepseek.client.input.runTool = ToolScript().runner();
    const TurnOutcome outcome = runTurn(deepseek.client, deepseek.settings({{"deepseekReadUrl", false}}), QStringLiteral("天气"));
    ASSERT_EQ(outcome.failure, QString());
    // The two rounds follow each other directly. On the ordinary chat path the second round's text
    // starts with a blank line, as the official service's tool test shows.
    EXPECT_EQ(outcome.pieces, (QStringList{QStringLiteral("我查查"), QStringLiteral("晴")}));

    const Json second = deepseek.host.bodies("/chat/completions").constLast();
    const Json &messages = second["messages"];
    // The streamed call is rebuilt for the history: its index is gone, a type is added, and the
    // arguments remain a JSON string rather than an object. Its reasoning goes back with it.
    EXPECT_EQ(messages[messages.size() - 2], Json::parse(R"({"role":"assistant","content":"我查查","reasoning_content":"要搜索",
        "tool_calls":[{"id":"call_1","type":"function","function":{"name":"web_search","arguments":"{\"q\":\"天气\"}"}}]})"));
    EXPECT_EQ(messages.back(), Json::parse(R"({"role":"tool","tool_call_id":"call_1","content":"result of web_search"})"));
    // The function alone: search is off unless asked for, and reading URLs was switched off above.
    EXPECT_EQ(second["tools"].size(), 1u);
}

TEST(LlmDeepseek, ThroughTheSitesProxyOnlyToDeepseeksHost)
{
    FakeModelProvider site;
    site.answer("/api/chat/deepseek/chat/completions", FakeModelProvider::deepseekStream({deepseekDelta({{"content", "代理"}}, "stop")}));
    // No routing is installed, so the turn has to go to the site's own origin; DeepSeek's host
    // appears in the settings only as the target of the proxy.
    InputClient client(quickTimings());
    client.input.cookie = QStringLiteral("orvessa_session=site-only-cookie");
    core::RoomSettings settings =
        settingsWith(QStringLiteral("https://api.deepseek.com/v1"), QStringLiteral("deepseek-flash"), {{"llmProxy", true}});
    settings.siteUrl = site.origin();
    ASSERT_EQ(runTurn(client, settings, QStringLiteral("q")).text(), QStringLiteral("代理"));
    // The /v1 of the configured address does not appear in the proxy's path.
    const test_support::RecordedRequest request = site.requests("/api/chat/deepseek/chat/completions").constFirst();
    // Through the proxy the key moves to its own header and Authorization stays unset. The cookie
    // does go along here, because the receiver is the site itself.
    EXPECT_EQ(request.header("X-Deepseek-Key"), "sk-test-key-4411");
    EXPECT_EQ(request.header("Cookie"), "orvessa_session=site-only-cookie");
    EXPECT_EQ(request.header("Origin"), site.origin().toUtf8());
    EXPECT_TRUE(request.header("Authorization").isNull());
    EXPECT_EQ(Json::parse(request.body.toStdString())["model"], "deepseek-flash");

    // With the extensions wanted on a host that isn't DeepSeek's, the proxy is refused before
    // anything is sent; the site's request count stays at the one from the first turn.
    settings.llmUrl = QStringLiteral("https://gateway.example/v1");
    settings.setOptions(Json{{"llmProxy", true}, {"deepseekApps", true}});
    EXPECT_EQ(runTurn(client, settings, QStringLiteral("q")).failure, QStringLiteral("ApiFailure: 自定义网关请关闭代理并使用直连"));
    EXPECT_EQ(site.requests().size(), 1);
}

TEST(LlmDeepseek, ThroughTheOfficialService)
{
    FakeModelProvider site;
    // The limit of 4000 announced here must turn up as max_tokens in the chat body.
    const Json models = Json::parse(R"([{"id":"deepseek-flash","provider":"deepseek","enabled":true,"max_output_tokens":4000,
        "capabilities":{"apps":true}}])");
    site.answer("GET", "/official-api/api/dashboard",
                FakeModelProvider::json(200, FakeModelProvider::officialDashboard(QStringLiteral("42"), QStringLiteral("off-7"), models)));
    site.answer("/official-api/v1/deepseek/chat/completions", FakeModelProvider::deepseekStream({deepseekDelta({{"content", "直供"}}, "stop")}));
    InputClient client(quickTimings());
    client.input.cookie = QStringLiteral("orvessa_session=abcdefgh1234");
    client.input.accountId = QStringLiteral("42");
    core::RoomSettings settings =
        settingsWith(site.origin() + QStringLiteral("/official-api/v1/deepseek/chat/completions"), QStringLiteral("deepseek-flash"));
    settings.siteUrl = site.origin();
    ASSERT_EQ(runTurn(client, settings, QStringLiteral("q")).text(), QStringLiteral("直供"));
    const test_support::RecordedRequest request = site.requests("/official-api/v1/deepseek/chat/completions").constFirst();
    // The dashboard carries two ids: 42 is compared with the signed-in account, off-7 is what the
    // chat request must name.
    EXPECT_EQ(request.header("X-Official-Expected-Account"), "off-7");
    EXPECT_FALSE(request.header("Idempotency-Key").isEmpty());
    const Json body = Json::parse(request.body.toStdString());
    EXPECT_EQ(body["max_tokens"], 4000);
    EXPECT_EQ(body["thinking"], Json::parse(R"({"type":"disabled"})"));
    EXPECT_EQ((*client.assistant())["endpoint"], core::toUtf8(site.origin()) + "/official-api/v1/deepseek/chat/completions");
}

TEST(LlmDeepseek, AnswersThatEndBadlyOrWhole)
{
    // An error object counts as a failure even under status 200, and the key quoted in its message
    // is struck out. With 402 the user gets a general text instead of the provider's message.
    const struct
    {
        const char *name;
        ScriptedResponse answer;
        // Text received before the failure is kept: the stream without [DONE] still yields its one
        // piece, although its last delta said "stop".
        QString text;
        QString failure;
        // Empty where the failure isn't tied to a status: the plain text answer came with 200 yet
        // reports none, while the JSON error under 200 reports 200.
        std::optional<int> status;
    } cases[] = {
        {"whole JSON answer",
         FakeModelProvider::json(200, Json::parse(R"({"choices":[{"index":0,"message":{"content":"整段"},"finish_reason":"stop"}]})")),
         QStringLiteral("整段"), QString(), std::nullopt},
        {"error with status 200",
         FakeModelProvider::json(200, Json::parse(R"({"error":{"message":"key sk-test-key-4411 is invalid"}})")), QString(),
         QStringLiteral("ApiFailure: key [redacted] is invalid"), 200},
        {"refused whole answer", FakeModelProvider::json(402, Json::parse(R"({"message":"余额不足"})")), QString(),
         QStringLiteral("ApiFailure: 模型请求失败（HTTP 402）：请检查服务配置后重试"), 402},
        {"no [DONE]", FakeModelProvider::deepseekStream({deepseekDelta({{"content", "半"}}, "stop")}, false), QStringLiteral("半"),
         QStringLiteral("ModelStreamInterrupted: 连接中断，回复尚未完成"), std::nullopt},
        {"plain text", ScriptedResponse::text(200, "hello"), QString(), QStringLiteral("ApiFailure: 接口没有返回流式对话"),
         std::nullopt},
        {"filtered", FakeModelProvider::deepseekStream({deepseekDelta({{"content", "部"}}), deepseekDelta(Json::object(), "content_filter")}),
         QStringLiteral("部"), QStringLiteral("RoomProviderRefusal: 模型拒绝了本次请求"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new host and client for each case, so neither queued answers nor request counts carry
        // over.
        DeepseekHost deepseek;
        deepseek.host.answer("/chat/completions", c.answer);
        const TurnOutcome outcome = runTurn(deepseek.client, deepseek.settings(), QStringLiteral("q"));
        EXPECT_EQ(outcome.text(), c.text);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(deepseek.host.requests().size(), 1);
    }
}

TEST(LlmDeepseek, TheAgentAsksDeepseeksHostForALargeOutputUnlessConfigured)
{
    DeepseekHost deepseek;
    // Agent turns take the ordinary /v1 path even though the settings name the bare host. One
    // queued answer serves both turns, as the last one is given again.
    deepseek.host.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("{}")}));
    deepseek.client.input.agentMode = true;
    deepseek.client.input.systemPrompt = QStringLiteral("agent");
    core::RoomSettings settings = deepseek.settings();
    ASSERT_EQ(runTurn(deepseek.client, settings, QStringLiteral("q")).failure, QString());
    // The model's entry is keyed by endpoint, "#" and model name. The endpoint must be the /v1 one
    // that agent turns post to.
    settings.setOptions(Json{{"runtimeConfig", {{"models", {{"https://api.deepseek.com/v1/chat/completions#deepseek-v4-flash",
                                                             {{"parameters", {{"maxOutputTokens", 1000}}}}}}}}}});
    ASSERT_EQ(runTurn(deepseek.client, settings, QStringLiteral("q")).failure, QString());
    const QList<Json> bodies = deepseek.host.bodies("/v1/chat/completions");
    ASSERT_EQ(bodies.size(), 2);
    // The agent never uses the extensions: a plain chat-completions body in the JSON format.
    EXPECT_FALSE(bodies[0].contains("safety_check"));
    EXPECT_EQ(bodies[0]["response_format"], Json::parse(R"({"type":"json_object"})"));
    // 32768 is the default for this host in agent mode. A configured value wins even when smaller,
    // so the second body carries 1000.
    EXPECT_EQ(bodies[0]["max_tokens"], 32768);
    EXPECT_EQ(bodies[1]["max_tokens"], 1000);
}

TEST(LlmDeepseek, ARecordedReplyWithThinkingStepsAndSources)
{
    DeepseekHost deepseek;
    deepseek.host.answer("/chat/completions", FakeModelProvider::fixture(QStringLiteral("deepseek_text.sse")));
    const TurnOutcome outcome = runTurn(deepseek.client, deepseek.settings(), QStringLiteral("天气"));
    ASSERT_EQ(outcome.failure, QString());
    EXPECT_EQ(outcome.text(), QStringLiteral("今天晴 ☀️"));
    const std::shared_ptr<const providers::DeepseekReply> reply = deepseek.client.deepseekReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->reasoning(), QStringLiteral("先想一想"));
    EXPECT_EQ(reply->serverStepCount(), 1);
    EXPECT_EQ(reply->usage(), Json::parse(R"({"prompt_tokens":20,"completion_tokens":6})"));
    ASSERT_TRUE(deepseek.client.assistant());
    EXPECT_EQ((*deepseek.client.assistant())["title"], "天气问候");
    // Sources are worked out from the stored assistant record, not from the reply object.
    EXPECT_EQ(providers::Deepseek::sources(deepseek.client.assistant()),
              Json::parse(R"([{"url":"https://weather.example/sh","title":"上海天气"}])"));
}
