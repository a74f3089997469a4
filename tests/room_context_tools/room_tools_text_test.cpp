/*
 * Covers the text rules around a tool call: which endpoint addresses are accepted, which tool
 * names are allowed, how a result becomes plain text, and what the model finally gets to see. The
 * first three are tables over functions that need no server. The last test runs tools.tool against
 * a fake server, where these rules act together with redaction, the length limit and the check for
 * empty answers.
 */
#include "failure_text.h"
#include "printers.h"
#include "room_context/tools/room_tools.h"
#include "tool_test_helpers.h"

#include <gtest/gtest.h>

using core::Json;
using room_context::mcpResultText;
using room_context::roomMcpEndpoint;
using room_context::RoomTools;
using test_support::FakeMcpServer;
using tool_test::outcomeOf;
using tool_test::settingsFor;

TEST(RoomToolsText, Endpoint)
{
    const struct
    {
        const char *address;
        const char *outcome;
    } cases[] = {
        {"https://tools.example/mcp", "https://tools.example/mcp"},
        {"  https://tools.example:8443/v1/mcp\n", "https://tools.example:8443/v1/mcp"},
        {"http://localhost:8080/mcp", "http://localhost:8080/mcp"},
        {"http://127.0.0.1/mcp", "http://127.0.0.1/mcp"},
        {"http://[::1]:9000/mcp", "http://[::1]:9000/mcp"},
        {"/api/mcp/token-plan", "https://site.example:8443/api/mcp/token-plan"},
        {" /api/mcp/token-plan ", "https://site.example:8443/api/mcp/token-plan"},
        {"https://tools.example/mcp?key=1", "ApiFailure: MCP 端点须使用 HTTPS，本机服务可用 HTTP"},
        {"https://tools.example/mcp?", "ApiFailure: MCP 端点须使用 HTTPS，本机服务可用 HTTP"},
        {"http://tools.example/mcp", "FormatError: HTTP 仅用于本机开发；远程服务请使用 HTTPS"},
        {"http://10.0.2.2/mcp", "FormatError: HTTP 仅用于本机开发；远程服务请使用 HTTPS"},
        {"https://user:pw@tools.example/mcp", "FormatError: 请输入完整的 HTTPS 地址"},
        {"https://tools.example/mcp#part", "FormatError: 请输入完整的 HTTPS 地址"},
        {"/api/mcp/other", "FormatError: 请输入完整的 HTTPS 地址"},
        {"", "FormatError: 请输入完整的 HTTPS 地址"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        core::RoomSettings settings = settingsFor(QString::fromUtf8(c.address));
        // The relay rows keep this host and port but lose /room/, as the path is taken from the
        // root.
        settings.siteUrl = QStringLiteral("https://site.example:8443/room/");
        QString outcome;
        // roomMcpEndpoint throws directly and returns no task, so outcomeOf cannot be used and its
        // conversion is repeated here.
        try {
            outcome = roomMcpEndpoint(settings).toString();
        } catch (...) {
            outcome = test_support::failureText(std::current_exception());
        }
        EXPECT_EQ(outcome, QString::fromUtf8(c.outcome));
    }
}

TEST(RoomToolsText, AllowList)
{
    // Entries are split at commas, trimmed, and dropped when blank. " , " leaves no entry, so the
    // built-in pair web_search and understand_image applies. " web_search , , foo " leaves two
    // entries that replace the pair, which is why understand_image is then refused. Case matters.
    const struct
    {
        const char *allowlist;
        const char *name;
        bool allowed;
    } cases[] = {
        {"", "web_search", true},
        {"", "understand_image", true},
        {"", "read_url", false},
        {" , ", "understand_image", true},
        {" web_search , , foo ", "web_search", true},
        {" web_search , , foo ", "foo", true},
        {" web_search , , foo ", "understand_image", false},
        {"Web_Search", "web_search", false},
        {"web_search", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.allowlist) + " / " + c.name);
        const core::RoomSettings settings = settingsFor(QStringLiteral("https://t.example/mcp"), Json{{"mcpAllowlist", c.allowlist}});
        EXPECT_EQ(RoomTools::allowed(settings, QString::fromUtf8(c.name)), c.allowed);
    }
}

TEST(RoomToolsText, ResultText)
{
    // A content list decides the result even when it holds no text: the image-only row gives an
    // empty string and ignores structuredContent. Only when content is not a list does
    // structuredContent count, as compact JSON, and after that a text member that is a string.
    // Text items are joined by an empty line, and items without text leave no gap, hence "a\n\nb".
    const struct
    {
        const char *result;
        const char *text;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text"},{"type":"text","text":"b"}]})",
         "a\n\nb"},
        {R"({"content":[{"type":"image","data":"x"}],"structuredContent":{"hits":1}})", ""},
        {R"({"content":"not a list","structuredContent":{"hits":[1,"二"]}})", R"({"hits":[1,"二"]})"},
        {R"({"structuredContent":null,"text":"fallback"})", "fallback"},
        {R"({"text":42})", ""},
        {"42", ""},
        {"null", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(mcpResultText(core::parseJson(QByteArray(c.result), QStringLiteral("bad"))), QString::fromUtf8(c.text));
    }
}

TEST(RoomToolsText, ToolAnswerForTheModel)
{
    FakeMcpServer server;
    RoomTools tools;
    const QString cookie = QStringLiteral("orvessa_session=cookie-value-777");
    core::RoomSettings settings = settingsFor(server.endpoint());

    // Three secrets in one answer: the tool key and the model key from settingsFor, and the cookie
    // given to this call. The cookie is replaced as a whole, name included, so exactly three
    // placeholders remain.
    server.setResult("tools/call", Json{{"content", Json::array({{{"type", "text"},
                                                                  {"text", "tool-key-5521 model-key-9080 " + core::toUtf8(cookie)}}})}});
    EXPECT_EQ(outcomeOf(tools.tool(settings, QStringLiteral("web_search"), Json{{"query", "q"}}, cookie)),
              QStringLiteral("[redacted] [redacted] [redacted]"));
    EXPECT_EQ(core::jsonDump(server.messages().last()["params"]["arguments"]), R"({"query":"q"})");

    // 5000 characters are cut to 4000, with no mark added at the cut.
    server.setResult("tools/call", Json{{"content", Json::array({{{"type", "text"}, {"text", std::string(5000, 'w')}}})}});
    EXPECT_EQ(outcomeOf(tools.tool(settings, QStringLiteral("web_search"), Json{{"query", "q"}}, std::nullopt)),
              QString(4000, u'w'));

    // structuredContent does not rescue this answer: the content list wins, yields no text, and
    // the call fails.
    server.setResult("tools/call", Json{{"content", Json::array({{{"type", "image"}, {"data", "AAAA"}}})},
                                        {"structuredContent", {{"caption", "cat"}}}});
    EXPECT_EQ(outcomeOf(tools.tool(settings, QStringLiteral("understand_image"), Json{{"prompt", "what"}}, std::nullopt)),
              QStringLiteral("ApiFailure: MCP 工具没有返回内容"));

    // U+3000 is the wide blank of Chinese text; it counts as white space, so this answer is empty
    // too.
    server.setResult("tools/call", Json{{"content", Json::array({{{"type", "text"}, {"text", " \n\u3000"}}})}});
    EXPECT_EQ(outcomeOf(tools.tool(settings, QStringLiteral("web_search"), Json{{"query", "q"}}, std::nullopt)),
              QStringLiteral("ApiFailure: MCP 工具没有返回内容"));

    // A result that is only a secret comes back as the placeholder, not as an empty answer.
    server.setResult("tools/call", "tool-key-5521");
    EXPECT_EQ(outcomeOf(tools.tool(settings, QStringLiteral("web_search"), Json{{"query", "q"}}, std::nullopt)),
              QStringLiteral("[redacted]"));

    // The server has been in use since the start of the test, so the count is remembered and
    // compared instead of being expected to be zero.
    const qsizetype sent = server.http().requests().size();
    core::RoomSettings off = settingsFor(server.endpoint(), Json{{"mcpEnabled", false}});
    // Tools that are switched off, or a name outside the allow list, give an empty string and not
    // a failure, so a caller must tell this apart from a tool that answered nothing, which throws.
    EXPECT_EQ(outcomeOf(tools.tool(off, QStringLiteral("web_search"), Json{{"query", "q"}}, std::nullopt)), QString());
    core::RoomSettings other = settingsFor(server.endpoint(), Json{{"mcpAllowlist", "read_url"}});
    EXPECT_EQ(outcomeOf(tools.tool(other, QStringLiteral("web_search"), Json{{"query", "q"}}, std::nullopt)), QString());
    EXPECT_EQ(server.http().requests().size(), sent);
}
