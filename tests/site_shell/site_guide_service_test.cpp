/*
 * Checks the site guide at two levels: single functions fed with tables of inputs, and whole
 * questions asked over a loopback HTTP server. The first half covers route names, prompt text,
 * endpoint normalising, model status, request bodies, headers, history and reply reading. The
 * fixture tests then run the service, where those pieces meet: an answer is awaited as text, and a
 * failure is turned into a string of kind and message and compared. Both halves take their room
 * settings from settingsFor. A fixture test scripts the server's response before it awaits the
 * answer, and the server's list of requests grows through the test, so some waits name a running
 * total.
 */
#include "core/room_settings.h"
#include "failure_text.h"
#include "loopback_http_server.h"
#include "loopback_routing.h"
#include "site_shell/guide/site_guide_reference.h"
#include "site_shell/guide/site_guide_request.h"
#include "site_shell/guide/site_guide_service.h"
#include "site_shell_fixture.h"

#include <QTest>

using core::Json;
using site_shell::SiteGuideReference;
using site_shell_test::u8;
using test_support::ScriptedResponse;

namespace {

// Builds the settings that decide how a question is sent. The fixed siteUrl matters to two tests:
// it comes back as the HTTP-Referer sent to OpenRouter, and a test of the relay has to replace it
// with the loopback server's origin.
core::RoomSettings settingsFor(const QString &llmUrl, const QString &model, const QString &key, Json options = Json::object())
{
    core::RoomSettings settings;
    settings.siteUrl = QStringLiteral("https://orvessa.example");
    settings.llmUrl = llmUrl;
    settings.model = model;
    settings.apiKey = key;
    settings.setOptions(std::move(options));
    return settings;
}

TEST(SiteGuideReferenceTest, NamesRoutesOfPaths)
{
    // An empty path counts as "/", and a query is ignored, so "/hub?tab=1" is still hub. Several
    // routes depend on whether another segment follows: "/wiki/characters" is plain wiki while
    // "/wiki/characters/x" is wikiCharacter, and "/user" is the user centre while "/user/7" is a
    // profile. "/access" has a name of its own, distinct from the "access" of "/".
    const struct { const char *path; const char *route; } cases[] = {
        {"/", "access"}, {"", "access"}, {"/hub", "hub"}, {"/hub?tab=1", "hub"}, {"/room", "room"},
        {"/room/settings", "roomSettings"}, {"/room/shared/abc", "roomShared"}, {"/room-settings", "roomSettings"},
        {"/gallery", "gallery"}, {"/gallery/manage", "galleryManage"}, {"/wiki/characters", "wiki"},
        {"/wiki/terms/x", "wikiTerm"}, {"/wiki/characters/x", "wikiCharacter"}, {"/user", "userCenter"},
        {"/user/7", "userProfile"}, {"/users/7", "userProfile"}, {"/user-center", "userCenter"},
        {"/articles/12", "articleDetail"}, {"/friend-links", "friendLinks"}, {"/friend-links/apply", "friendLinkApply"},
        {"/access", "accessAlias"}, {"/agent-os", "agentOs"}, {"/editor", "editor"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SiteGuideReference::routeName(QString::fromLatin1(c.path)), QString::fromLatin1(c.route)) << c.path;
}

TEST(SiteGuideReferenceTest, PutsTheEntriesOfTheRouteFirst)
{
    // Collects the keys in the order guides returns them, because the order is what this test is
    // about.
    const auto keys = [](const char *path) {
        QStringList found;
        for (const Json &entry : SiteGuideReference::guides(QString::fromLatin1(path)))
            found.append(core::jsonText(entry, "key"));
        return found;
    };
    // The order of the reference itself, which a route without a preference such as /hub leaves
    // untouched.
    const QStringList document = {"room", "game", "live2d", "stage", "plaza", "gallery", "pixel", "growth"};
    EXPECT_EQ(keys("/hub"), document);
    // Only stage moves. Taken from fourth place to the front, it leaves room, game, live2d, plaza,
    // gallery, pixel and growth in their old relative order.
    EXPECT_EQ(keys("/editor"), (QStringList{"stage", "room", "game", "live2d", "plaza", "gallery", "pixel", "growth"}));
    EXPECT_EQ(keys("/gallery/manage").first(), QStringLiteral("gallery"));
    EXPECT_EQ(keys("/user/7").first(), QStringLiteral("growth"));
    EXPECT_EQ(keys("/attachments").first(), QStringLiteral("gallery"));
    // Reordering must neither drop nor repeat an entry, so the count stays at the eight of the
    // reference.
    EXPECT_EQ(keys("/room/settings").size(), 8);
}

TEST(SiteGuideReferenceTest, BuildsThePromptInTheLanguage)
{
    const QString zh = SiteGuideReference::systemPrompt(QStringLiteral("zh"), QStringLiteral("hub"));
    const QStringList lines = zh.split(u'\n');
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines[0], QStringLiteral("You are Venloe, the in-site usage guide for Orvessa Vizid."));
    EXPECT_EQ(lines[1], QStringLiteral("Always answer in Simplified Chinese. The visitor is currently on route: hub."));
    EXPECT_TRUE(lines[6].isEmpty());
    EXPECT_TRUE(lines[17].startsWith(QStringLiteral("- /wiki: ")));
    EXPECT_EQ(lines[20].left(22), QStringLiteral("If a feature is unavai"));

    // An empty route is written as "unknown" instead of leaving a gap in the sentence, and a
    // language outside the supported ones, here "fr", falls back to Simplified Chinese.
    const struct { const char *language; const char *route; const char *second; } cases[] = {
        {"ja", "plaza", "Always answer in Japanese. The visitor is currently on route: plaza."},
        {"en", "", "Always answer in English. The visitor is currently on route: unknown."},
        {"fr", "hub", "Always answer in Simplified Chinese. The visitor is currently on route: hub."},
    };
    for (const auto &c : cases) {
        const QString prompt = SiteGuideReference::systemPrompt(QString::fromLatin1(c.language), QString::fromLatin1(c.route));
        EXPECT_EQ(prompt.split(u'\n')[1], QString::fromLatin1(c.second)) << c.language;
    }
    // A route is cut to 80 characters before it enters the prompt. The first check alone would not
    // show this: with all 100 letters kept, the last 80 would still be followed by the full stop.
    // Only the absence of a run of 81 proves the cut.
    const QString longRoute(100, u'r');
    EXPECT_TRUE(SiteGuideReference::systemPrompt(QStringLiteral("en"), longRoute).contains(QString(80, u'r') + u'.'));
    EXPECT_FALSE(SiteGuideReference::systemPrompt(QStringLiteral("en"), longRoute).contains(QString(81, u'r')));

    // The interface texts have the same fallback as the prompt: an unknown language gets the
    // Chinese copy.
    EXPECT_EQ(SiteGuideReference::copy(QStringLiteral("fr")), SiteGuideReference::copy(QStringLiteral("zh")));
    EXPECT_EQ(core::jsonText(SiteGuideReference::copy(QStringLiteral("en")), "petLabel"), QStringLiteral("Open Venloe AI guide"));
    EXPECT_EQ(SiteGuideReference::copy(QStringLiteral("ja"))["suggestions"].size(), 4u);
}

TEST(SiteGuideRequestTest, NormalisesEndpoints)
{
    const struct { const char *address; const char *endpoint; bool local; } cases[] = {
        {"localhost:11434", "http://localhost:11434/api/chat", true},
        {"http://127.0.0.1:11434/", "http://localhost:11434/api/chat", true},
        {"LOCALHOST/v1", "http://localhost:11434/v1/chat/completions", true},
        {"[::1]:11434/api", "http://localhost:11434/api/chat", true},
        {"http://localhost:8080/v1", "http://localhost:8080/v1", false},
        {"https://api.openai.com/v1/", "https://api.openai.com/v1/responses", false},
        {"https://api.openai.com/v1/chat/completions", "https://api.openai.com/v1/chat/completions", false},
        {"https://api.x.ai/v1", "https://api.x.ai/v1/responses", false},
        {"https://api.xiaomimimo.com/v1", "https://api.xiaomimimo.com/v1/chat/completions", false},
        {"https://token-plan-cn.xiaomimimo.com/v1/", "https://token-plan-cn.xiaomimimo.com/v1/chat/completions", false},
        {"https://llm.example/v1?x=1", "https://llm.example/v1?x=1", false},
    };
    for (const auto &c : cases) {
        const QUrl endpoint = site_shell::siteGuideEndpoint(QString::fromLatin1(c.address));
        EXPECT_EQ(endpoint.toString(), QString::fromLatin1(c.endpoint)) << c.address;
        EXPECT_EQ(site_shell::siteGuideLocal(endpoint), c.local) << c.address;
    }
    // siteGuideEndpoint throws straight away, but failureText takes a task. The co_return makes
    // the lambda a coroutine, so the exception is stored in its task; in an ordinary function it
    // would escape before failureText was even called. Plain HTTP passes for the loopback rows
    // above and is refused for a remote host.
    EXPECT_EQ(test_support::failureText([]() -> QCoro::Task<void> {
                  site_shell::siteGuideEndpoint(QStringLiteral("http://llm.example/v1"));
                  co_return;
              }()),
              u8("FormatError: HTTP 仅用于本机开发；远程服务请使用 HTTPS"));
}

TEST(SiteGuideRequestTest, ReadsWhetherAModelIsAvailable)
{
    // A local endpoint needs a model but no key; a remote one needs both, and a value of blanks
    // counts as missing. The model is reported trimmed, " qwen3 " as "qwen3", and is empty
    // whenever the status is unavailable. An address that cannot be used, such as the ftp one,
    // yields an unavailable status and not an exception.
    const struct { core::RoomSettings settings; bool available; bool local; const char *model; } cases[] = {
        {settingsFor("localhost:11434", " qwen3 ", ""), true, true, "qwen3"},
        {settingsFor("https://api.openai.com/v1", "gpt-5", " "), false, false, ""},
        {settingsFor("https://api.openai.com/v1", "gpt-5", "sk-1"), true, false, "gpt-5"},
        {settingsFor("https://api.openai.com/v1", "  ", "sk-1"), false, false, ""},
        {settingsFor("ftp://nowhere", "m", "k"), false, false, ""},
    };
    for (const auto &c : cases) {
        const auto status = site_shell::SiteGuideModelStatus::read(c.settings);
        EXPECT_EQ(status.available, c.available) << c.settings.llmUrl.toStdString();
        EXPECT_EQ(status.local, c.local) << c.settings.llmUrl.toStdString();
        EXPECT_EQ(status.model, QString::fromLatin1(c.model));
    }
    // The same settings as the first row, which was available, so the demo flag alone makes the
    // difference.
    core::RoomSettings demo = settingsFor("localhost:11434", "qwen3", "");
    demo.demo = true;
    EXPECT_FALSE(site_shell::SiteGuideModelStatus::read(demo).available);
    // Without a usable address there is no endpoint at all, so a caller must check available
    // before it reads one.
    EXPECT_FALSE(site_shell::SiteGuideModelStatus::read(settingsFor("ftp://nowhere", "m", "k")).endpoint.has_value());
}

TEST(SiteGuideRequestTest, BuildsTheBodyOfEachForm)
{
    // Json::array is spelled out because nested braces are ambiguous in this JSON library: a list
    // of pairs that each start with a string is read as an object.
    const Json history = Json::array({{{"role", "user"}, {"content", "q0"}}});
    // The form of the body follows from the endpoint, so the address goes through
    // siteGuideEndpoint first, just as it does for a real request. What differs between the calls
    // is the address and the model.
    const auto body = [&](const char *address, const char *model) {
        const core::RoomSettings settings = settingsFor(QString::fromLatin1(address), QString::fromLatin1(model), "k");
        return site_shell::siteGuideRequestBody(settings, site_shell::siteGuideEndpoint(settings.llmUrl),
                                                QStringLiteral("SYS"), history, QStringLiteral("q1"));
    };
    const Json messages = Json::array({{{"role", "user"}, {"content", "q0"}}, {{"role", "user"}, {"content", "q1"}}});
    // Some forms carry the system prompt as the first message, others in a field beside the
    // messages. Two expected lists are kept for that: three entries here, two in messages.
    Json withSystem = messages;
    withSystem.insert(withSystem.begin(), Json::object({{"role", "system"}, {"content", "SYS"}}));

    // The Ollama form nests the temperature under options, and the model name is trimmed.
    EXPECT_EQ(body("localhost:11434", " llama "),
              Json({{"model", "llama"}, {"messages", withSystem}, {"stream", false}, {"options", {{"temperature", 0.25}}}}));
    // The Responses form puts the prompt in instructions and the turns in input, limits the output
    // with max_output_tokens and sends no temperature.
    EXPECT_EQ(body("https://api.openai.com/v1/", "gpt-5"),
              Json({{"model", "gpt-5"}, {"instructions", "SYS"}, {"input", messages}, {"max_output_tokens", 900}}));
    // In the Messages form the system prompt is a top-level field. This row has a limit of 16000
    // and no temperature, whereas the MiniMax one below, on a path with the same ending, has 900
    // and 0.25.
    EXPECT_EQ(body("https://api.anthropic.com/v1/messages", "claude-sonnet-4-5"),
              Json({{"model", "claude-sonnet-4-5"}, {"system", "SYS"}, {"messages", messages}, {"max_tokens", 16000},
                    {"stream", false}}));
    EXPECT_EQ(body("https://llm.example/v1/messages", "MiniMax-M2"),
              Json({{"model", "MiniMax-M2"}, {"system", "SYS"}, {"messages", messages}, {"max_tokens", 900},
                    {"temperature", 0.25}, {"stream", false}}));
    // Temperature 1 in place of 0.25 is expected here and for Kimi-K2 on an unrelated host. Since
    // deepseek-chat gets 0.25 at that same unrelated address, the model name is enough to switch
    // it.
    EXPECT_EQ(body("https://api.moonshot.cn/v1/chat/completions", "moonshot-v1"),
              Json({{"model", "moonshot-v1"}, {"messages", withSystem}, {"temperature", 1}}));
    EXPECT_EQ(body("https://llm.example/v1/chat/completions", "Kimi-K2"),
              Json({{"model", "Kimi-K2"}, {"messages", withSystem}, {"temperature", 1}}));
    EXPECT_EQ(body("https://llm.example/v1/chat/completions", "deepseek-chat"),
              Json({{"model", "deepseek-chat"}, {"messages", withSystem}, {"temperature", 0.25}}));
    EXPECT_TRUE(body("https://llm.example/v1/chat/completions", "deepseek-chat")["temperature"].is_number_float());
}

TEST(SiteGuideRequestTest, SendsHeadersByProvider)
{
    const auto headers = [](const char *address, const char *model, const char *key) {
        const core::RoomSettings settings = settingsFor(QString::fromLatin1(address), QString::fromLatin1(model), QString::fromLatin1(key));
        return site_shell::siteGuideHeaders(settings, site_shell::siteGuideEndpoint(settings.llmUrl));
    };
    using H = room_context::HeaderList;
    const H json = {{"Content-Type", "application/json"}};
    // A key that happens to be configured is not sent to a local endpoint.
    EXPECT_EQ(headers("localhost:11434", "m", "sk-unused"), json);
    // Anthropic's own host takes the key as x-api-key together with a version header. The next row
    // uses the same kind of path on another host, and there the key goes out as a Bearer token.
    EXPECT_EQ(headers("https://api.anthropic.com/v1/messages", "claude-x", "sk-a"),
              (H{{"Content-Type", "application/json"}, {"x-api-key", "sk-a"}, {"anthropic-version", "2023-06-01"}}));
    EXPECT_EQ(headers("https://llm.example/anthropic/v1/messages", "MiniMax-M2", "sk-m"),
              (H{{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-m"}}));
    // An empty key does not remove the header; it leaves "Bearer " with its trailing space. In the
    // service the question is refused before that, because the model status already demands a key
    // for a remote endpoint.
    EXPECT_EQ(headers("https://llm.example/v1", "m", ""), (H{{"Content-Type", "application/json"}, {"Authorization", "Bearer "}}));
    EXPECT_EQ(headers("https://openrouter.ai/api/v1/chat/completions", "m", "sk-o"),
              (H{{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-o"},
                 {"HTTP-Referer", "https://orvessa.example"}, {"X-OpenRouter-Title", "Orvessa Vizid Guide"}}));
}

TEST(SiteGuideRequestTest, KeepsTheLastEightTurnsOfHistory)
{
    Json entries = Json::array();
    // Turns 3 and 9 are given the system role to see that they are filtered out; the others
    // alternate between user and assistant, even numbers being the user's.
    for (int i = 0; i < 12; ++i) {
        const char *role = (i == 3 || i == 9) ? "system" : (i % 2 ? "assistant" : "user");
        entries.push_back({{"role", role}, {"content", "m" + std::to_string(i)}});
    }
    // Three awkward entries: a bare string, which is dropped, a numeric content, which is kept as
    // the text "42", and one of 2500 characters, which is cut to 2400.
    entries.push_back("junk");
    entries.push_back({{"role", "user"}, {"content", 42}});
    entries.push_back({{"role", "assistant"}, {"content", std::string(2500, 'x')}});
    const Json history = site_shell::siteGuideHistory(entries);
    // Filtering comes before the cut to eight. What remains is m0, m1, m2, m4 to m8, m10, m11,
    // "42" and the long text, and the last eight of these start at m5. Cutting first would leave
    // only six, since m9 and the bare string would take up two of the places.
    ASSERT_EQ(history.size(), 8u);
    // Of the fourteen entries, twelve are the user's and the assistant's.
    EXPECT_EQ(history[0], Json({{"role", "assistant"}, {"content", "m5"}}));
    EXPECT_EQ(history[5], Json({{"role", "assistant"}, {"content", "m11"}}));
    EXPECT_EQ(history[6], Json({{"role", "user"}, {"content", "42"}}));
    EXPECT_EQ(history[7]["content"].get<std::string>().size(), 2400u);
}

TEST(SiteGuideRequestTest, FindsTheAnswerInEveryForm)
{
    // Each row is a reply shape of some provider, and the text is trimmed at the ends. When two
    // shapes occur together, output_text wins over choices. Several text parts are joined with a
    // line break, while parts of another type, such as thinking, and parts that are not objects
    // are skipped. A field of the wrong type, or a reply that is no object, gives an empty string
    // and does not throw; the service then turns that into its empty response failure.
    const struct { Json reply; const char *answer; } cases[] = {
        {{{"choices", {{{"message", {{"content", "  hi "}}}}}}}, "hi"},
        {{{"output_text", "a"}, {"choices", {{{"message", {{"content", "b"}}}}}}}, "a"},
        {{{"output", {{{"content", {{{"type", "output_text"}, {"text", "x"}}, {{"type", "text"}, {"text", "y"}}, "junk"}}}}}}, "x\ny"},
        {{{"content", {{{"type", "text"}, {"text", " claude "}}, {{"type", "thinking"}, {"text", "no"}}}}}, "claude"},
        {{{"choices", {{{"text", "legacy"}}}}}, "legacy"},
        {{{"message", {{"content", "ollama"}}}}, "ollama"},
        {{{"response", "generate"}}, "generate"},
        {{{"reply", 42}}, "42"},
        {{{"choices", "oops"}, {"output", 3}}, ""},
        {"just text", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site_shell::siteGuideReply(c.reply), QString::fromLatin1(c.answer)) << c.reply.dump();
}

TEST(SiteGuideRequestTest, AnOllamaEndpointIsNeverRelayed)
{
    // The relay is switched on in the options and a key and a session cookie are supplied, yet the
    // request goes straight to localhost. The header list shows that neither the key nor the
    // cookie travels with it.
    const core::RoomSettings settings = settingsFor("localhost:11434", "qwen3", "sk-k", {{"llmProxy", true}});
    const auto status = site_shell::SiteGuideModelStatus::read(settings);
    const auto request = site_shell::siteGuideRequest(settings, status, QStringLiteral("S"), Json::array(), QStringLiteral("q"),
                                                      QStringLiteral("orvessa_session=1"));
    EXPECT_FALSE(request.relayed);
    EXPECT_EQ(request.url, QUrl(QStringLiteral("http://localhost:11434/api/chat")));
    EXPECT_EQ(request.url.port(), 11434);
    EXPECT_EQ(request.headers, (room_context::HeaderList{{"Content-Type", "application/json"}}));
}

// Runs the service against a real HTTP server on the loopback interface. GoogleTest builds a new
// fixture for each test, so the counts of requests start at zero. The service is declared after
// the server and is therefore destroyed first, while the server still exists.
class SiteGuideServiceTest : public ::testing::Test
{
protected:
    test_support::LoopbackHttpServer provider;
    site_shell::SiteGuideService service{{.networkFactory = {}, .timeLimit = std::chrono::milliseconds(3000)}};

    // The server's port is not the Ollama one, so this address is treated as a remote provider
    // although it is on the loopback: the key is required and is sent. The full path keeps the
    // endpoint from being rewritten.
    core::RoomSettings direct(const QString &model = QStringLiteral("gpt-test"))
    {
        return settingsFor(provider.origin() + QStringLiteral("/v1/chat/completions"), model, QStringLiteral("sk-secret"));
    }

    // Asks with two earlier turns, a question padded with blanks and a session cookie. Each has a
    // purpose in the checks: the turns give the message counts, the blanks must be trimmed, and
    // the cookie may show up only in a relayed request.
    QCoro::Task<QString> ask(const core::RoomSettings &settings, const QString &question = QStringLiteral(" 怎么发文章？ "),
                             const QString &language = QStringLiteral("zh"))
    {
        return service.ask(Json::array({{{"role", "user"}, {"content", "早"}}, {{"role", "assistant"}, {"content", "你好"}}}),
                           language, question, QStringLiteral("hub"), settings, QStringLiteral("orvessa_session=s1"));
    }
};

TEST_F(SiteGuideServiceTest, AsksTheProviderDirectly)
{
    provider.respond("POST", "/v1/chat/completions", ScriptedResponse::json(200, R"({"choices":[{"message":{"content":" 去 /editor "}}]})"));
    EXPECT_EQ(test_support::waitFor(ask(direct())), u8("去 /editor"));
    ASSERT_EQ(provider.requests().size(), 1);
    const auto &request = provider.requests()[0];
    // The header table has the bare type; the charset is present once the service has sent the
    // request.
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-secret");
    // The cookie was passed to ask, but it belongs to the site and must not reach a model
    // provider.
    EXPECT_TRUE(request.header("Cookie").isNull());
    const Json body = Json::parse(request.body.toStdString());
    // Four messages: the system prompt, the two earlier turns and the question, which stands last
    // at index 3 without its blanks.
    EXPECT_EQ(body["messages"].size(), 4u);
    EXPECT_EQ(body["messages"][0]["content"], core::toUtf8(SiteGuideReference::systemPrompt(QStringLiteral("zh"), QStringLiteral("hub"))));
    EXPECT_EQ(body["messages"][3], Json({{"role", "user"}, {"content", "怎么发文章？"}}));
}

TEST_F(SiteGuideServiceTest, AsksThroughTheSiteRelay)
{
    core::RoomSettings settings = settingsFor(QStringLiteral("https://api.anthropic.com/v1/messages"), QStringLiteral(" claude-x "),
                                              QStringLiteral("sk-secret"), {{"llmProxy", true}, {"anthropicWorkspaceId", "wrkspc_team1"}});
    // The relay lives on the site, so pointing siteUrl at the loopback server brings the request
    // there. The Anthropic address is only passed along in the body as apiUrl.
    settings.siteUrl = provider.origin();
    provider.respond("POST", "/api/chat", ScriptedResponse::json(200, R"({"success":true,"data":{"reply":"好的"}})"));
    EXPECT_EQ(test_support::waitFor(ask(settings)), u8("好的"));
    ASSERT_EQ(provider.requests().size(), 1);
    const auto &request = provider.requests()[0];
    // The reverse of the direct request: the cookie goes along and the key does not appear in a
    // header, but as apiKey in the body.
    EXPECT_EQ(request.header("Origin"), provider.origin().toLatin1());
    EXPECT_EQ(request.header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(request.header("Cookie"), "orvessa_session=s1");
    EXPECT_TRUE(request.header("Authorization").isNull());
    EXPECT_TRUE(request.header("x-api-key").isNull());
    const Json body = Json::parse(request.body.toStdString());
    std::vector<std::string> keys;
    for (const auto &[key, value] : body.items())
        keys.push_back(key);
    // The order is part of the check. It is not alphabetical, so it holds only because Json keeps
    // members in the order in which they were written.
    EXPECT_EQ(keys, (std::vector<std::string>{"message", "conversation", "apiKey", "apiUrl", "model", "workspaceId", "systemPrompt"}));
    // The relay receives the model as configured, blanks included, whereas the direct forms trim
    // it.
    EXPECT_EQ(body["model"], " claude-x ");
    EXPECT_EQ(body["apiUrl"], "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(body["workspaceId"], "wrkspc_team1");
    // Only the two earlier turns; the system prompt and the question are not counted among them,
    // unlike in the four messages of a direct request.
    EXPECT_EQ(body["conversation"].size(), 2u);
}

TEST_F(SiteGuideServiceTest, MapsEveryFailure)
{
    const QString big(600, u'x');
    // The same settings as the direct rows, apart from the site's address and the relay switch, so
    // a difference in outcome comes from the route taken.
    core::RoomSettings relay = direct();
    relay.siteUrl = provider.origin();
    relay.setOptions({{"llmProxy", true}});
    const struct
    {
        const char *name;
        core::RoomSettings settings;
        QByteArray path;
        ScriptedResponse response;
        QString failure;
    } cases[] = {
        {"status", direct(), "/v1/chat/completions", ScriptedResponse::json(404, "{}"), u8("ApiFailure 404: Model request failed (HTTP 404)")},
        {"redirect", direct(), "/v1/chat/completions", ScriptedResponse(302).header("Location", "https://elsewhere.example/"),
         u8("ApiFailure 302: Model request failed (HTTP 302)")},
        {"empty", direct(), "/v1/chat/completions", ScriptedResponse::json(200, R"({"choices":[]})"),
         u8("ApiFailure: The model returned an empty response.")},
        {"not json", direct(), "/v1/chat/completions", ScriptedResponse::text(200, "<html>"), u8("ApiFailure: 模型响应不是有效的 JSON")},
        {"too large", direct(), "/v1/chat/completions",
         ScriptedResponse::json(200, "{\"reply\":\"" + QByteArray(1048577, 'a') + "\"}"), u8("ApiFailure: 模型响应过大")},
        {"incomplete", direct(QStringLiteral("MiniMax-M2")), "/v1/chat/completions",
         ScriptedResponse::json(200, R"({"content":[{"type":"text","text":"half"}],"stop_reason":"max_tokens"})"),
         u8("ModelIncompleteFailure: 模型回复未完整结束，请重试")},
        {"relay message", relay, "/api/chat", ScriptedResponse::json(200, R"({"success":false,"message":"bad key sk-secret"})"),
         u8("ApiFailure: bad key [redacted]")},
        {"relay silent", relay, "/api/chat", ScriptedResponse::json(200, R"({"success":"true"})"),
         u8("ApiFailure: The guide could not reach the configured model.")},
        {"long message", relay, "/api/chat",
         ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump({{"success", false}, {"message", core::toUtf8(big)}}))),
         QStringLiteral("ApiFailure: ") + QString(300, u'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share two paths, so the response scripted last has to replace the one before it.
        provider.respond("POST", c.path, c.response);
        const QString failure = test_support::failureText(ask(c.settings));
        // Only the end of the text is compared for this row, so the kind named in front of it in
        // the table is not checked. The QByteArray makes this a comparison of contents; two char
        // pointers would be compared by address.
        if (QByteArray(c.name) == "incomplete")
            EXPECT_TRUE(failure.endsWith(u8("模型回复未完整结束，请重试"))) << failure.toStdString();
        else
            EXPECT_EQ(failure, c.failure);
    }
}

TEST_F(SiteGuideServiceTest, RefusesBeforeSendingAndReportsInTheLanguage)
{
    core::RoomSettings demo = direct();
    demo.demo = true;
    // The rows with a blank question use working settings, and the others a valid question, so
    // each has a single cause. Blank includes a lone line break. The demo room is refused although
    // its address, model and key are complete, and "fr" gets the Chinese text.
    const struct { const char *language; QString question; core::RoomSettings settings; const char *failure; } cases[] = {
        {"en", QStringLiteral("  "), direct(), "ApiFailure: Enter a question first."},
        {"ja", QString(), direct(), "ApiFailure: 質問を入力してください。"},
        {"fr", QStringLiteral("\n"), direct(), "ApiFailure: 请先输入问题。"},
        {"en", QStringLiteral("q"), demo, "ApiFailure: Configure an LLM in Room Settings first."},
        {"ja", QStringLiteral("q"), settingsFor("https://api.openai.com/v1", "", "k"), "ApiFailure: 先にルーム設定で LLM を接続してください。"},
        {"zh", QStringLiteral("q"), settingsFor("https://api.openai.com/v1", "m", ""), "ApiFailure: 请先在 Room 设置中接入 LLM。"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(test_support::failureText(ask(c.settings, c.question, QString::fromLatin1(c.language))), u8(c.failure));
    // The proof that refusal comes before any network use, since several rows point at this very
    // server.
    EXPECT_TRUE(provider.requests().isEmpty());
}

TEST_F(SiteGuideServiceTest, StopsOnTimeoutCancelAndLostConnections)
{
    // A separate service with a limit of 200 ms, so that three timeouts pass quickly; the
    // fixture's 3000 ms would make each of them wait that long.
    site_shell::SiteGuideService quick({.networkFactory = {}, .timeLimit = std::chrono::milliseconds(200)});
    provider.respond("POST", "/v1/chat/completions", ScriptedResponse::silence());
    const struct { const char *language; const char *text; } timeouts[] = {
        {"en", "The model took too long to respond."},
        {"ja", "モデルの応答がタイムアウトしました。"},
        {"zh", "模型响应超时，请稍后重试。"},
    };
    for (const auto &t : timeouts) {
        const QString failure = test_support::failureText(quick.ask(Json::array(), QString::fromLatin1(t.language), QStringLiteral("q"),
                                                                    QStringLiteral("hub"), direct(), std::nullopt));
        EXPECT_EQ(failure, QStringLiteral("ApiFailure: ") + u8(t.text));
    }

    auto pending = ask(direct());
    // Three requests were left by the timeouts, so the fourth is this one. Waiting for it makes
    // sure that cancel hits a request already under way and not one still to be sent.
    ASSERT_TRUE(provider.waitForRequests(4));
    service.cancel();
    EXPECT_EQ(test_support::failureText(std::move(pending)), u8("ApiFailure: 向导请求已停止"));

    // A newer question stops the earlier one.
    auto first = ask(direct());
    // The first question must have reached the silent script before the script is replaced below.
    // Otherwise it could receive the reply meant for the second question and would finish
    // normally.
    ASSERT_TRUE(provider.waitForRequests(5));
    provider.respond("POST", "/v1/chat/completions", ScriptedResponse::json(200, R"({"reply":"second"})"));
    auto second = ask(direct());
    EXPECT_EQ(test_support::failureText(std::move(first)), u8("ApiFailure: 向导请求已停止"));
    EXPECT_EQ(test_support::waitFor(std::move(second)), QStringLiteral("second"));

    // Port 1 is used as an address where no server is expected to listen, so the connection itself
    // fails. That has its own message, different from the one for a timeout.
    const QString closed = QStringLiteral("http://127.0.0.1:1/v1/chat/completions");
    const QString failure = test_support::failureText(ask(settingsFor(closed, QStringLiteral("m"), QStringLiteral("k"))));
    EXPECT_EQ(failure, u8("ApiFailure: 无法连接模型服务，请检查网络和接口地址"));
}

TEST_F(SiteGuideServiceTest, ReachesResponsesHostsThroughTheirOwnForm)
{
    // The form of the request is chosen by host name, so the settings must name the real host. The
    // routing factory leads connections for that host to the loopback server, and nothing goes out
    // to the network.
    site_shell::SiteGuideService routed({.networkFactory = test_support::LoopbackRouting::factory({{"api.openai.com", provider.port()}}),
                                        .timeLimit = std::chrono::milliseconds(3000)});
    provider.respond("POST", "/v1/responses", ScriptedResponse::json(200, R"({"output_text":"resp"})"));
    const core::RoomSettings settings = settingsFor(QStringLiteral("https://api.openai.com/v1"), QStringLiteral("gpt-5"), QStringLiteral("sk-o"));
    EXPECT_EQ(test_support::waitFor(routed.ask(Json::array(), QStringLiteral("en"), QStringLiteral("q"), QStringLiteral("hub"), settings, std::nullopt)),
              QStringLiteral("resp"));
    ASSERT_EQ(provider.requests().size(), 1);
    // This field exists only in the Responses form, so it shows that the bare /v1 address was
    // extended and the matching body was built.
    EXPECT_EQ(Json::parse(provider.requests()[0].body.toStdString())["max_output_tokens"], 900);
}

} // namespace
