/*
 * Checks what RoomTools puts on the wire: headers, JSON-RPC members and the number of requests.
 * Each test builds its settings with settingsFor, passes the task from tools.call to outcomeOf,
 * which waits for it and turns either the value or the thrown failure into text, and then reads
 * what the fake server recorded. The recorded requests mean something only after outcomeOf has
 * returned, since that is where the call is waited for. Two routes are covered, an outside server
 * addressed by its own URL and the site's relay path, and they differ in which credentials travel
 * in headers.
 */
#include "printers.h"
#include "room_context/tools/room_tools.h"
#include "tool_test_helpers.h"

#include <gtest/gtest.h>

using core::Json;
using room_context::RoomTools;
using test_support::FakeMcpServer;
using tool_test::outcomeOf;
using tool_test::settingsFor;

TEST(RoomToolsRequests, RestCallCarriesTheKeyInHeaderAndAuthBlock)
{
    FakeMcpServer server;
    RoomTools tools;
    // A cookie is passed in on purpose: without one, the check further down that no Cookie header
    // goes out would prove nothing. The settings name no mcpAuthHeader, so the Authorization
    // header expected below is the default form.
    const QString result = outcomeOf(tools.call(settingsFor(server.endpoint()), QStringLiteral("tools/call"),
                                                QStringLiteral("orvessa_session=abc"),
                                                Json{{"name", "web_search"}, {"arguments", {{"query", "tides"}}}}));
    EXPECT_EQ(result, QStringLiteral(R"({"content":[{"type":"text","text":"fake tool answer"}]})"));

    // An assertion rather than an expectation, because first() must not be called on an empty
    // list.
    ASSERT_EQ(server.http().requests().size(), 1);
    const auto &request = server.http().requests().first();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(request.header("Authorization"), "Bearer tool-key-5521");
    // Neither the site's cookie nor the streamable transport's headers go to an outside server.
    EXPECT_TRUE(request.header("Cookie").isNull());
    EXPECT_TRUE(request.header("MCP-Protocol-Version").isNull());
    EXPECT_TRUE(request.header("MCP-Session-Id").isNull());

    const Json message = server.messages().first();
    EXPECT_EQ(message["jsonrpc"], "2.0");
    EXPECT_EQ(message["method"], "tools/call");
    // The client picks the id, so only its type is fixed here; the next test checks that two ids
    // differ.
    EXPECT_TRUE(message["id"].is_number_integer());
    // Compared as text, so member order counts too: the caller's members come first and the added
    // meta block last. The settings give no host, base path or resource mode, so this also pins
    // the defaults, with base_path sent as an empty string instead of being left out.
    EXPECT_EQ(core::jsonDump(message["params"]),
              R"({"name":"web_search","arguments":{"query":"tides"},"meta":{"auth":{"api_key":"tool-key-5521",)"
              R"("api_host":"https://api.minimax.io","base_path":"","resource_mode":"url"}}})");
}

TEST(RoomToolsRequests, AuthBlockOnlyForToolMethodsAndFromOptions)
{
    FakeMcpServer server;
    server.setResult("ping", Json::object());
    RoomTools tools;
    const core::RoomSettings settings = settingsFor(
        server.endpoint(),
        Json{{"mcpApiHost", "https://api.vendor.example"}, {"mcpBasePath", "/v2"}, {"mcpResourceMode", "base64"}},
        QString());
    EXPECT_EQ(outcomeOf(tools.call(settings, QStringLiteral("tools/list"), std::nullopt)),
              QStringLiteral(R"({"tools":[{"name":"web_search"}]})"));
    EXPECT_EQ(outcomeOf(tools.call(settings, QStringLiteral("ping"), std::nullopt)), QStringLiteral("{}"));

    const QList<Json> messages = server.messages();
    ASSERT_EQ(messages.size(), 2);
    // An empty key still travels in the block (the server decides), but no key header is sent.
    EXPECT_EQ(core::jsonDump(messages[0]["params"]),
              R"({"meta":{"auth":{"api_key":"","api_host":"https://api.vendor.example","base_path":"/v2","resource_mode":"base64"}}})");
    // ping is not a tool method, so its parameters stay an empty object even though the same
    // settings gave tools/list an auth block.
    EXPECT_EQ(core::jsonDump(messages[1]["params"]), "{}");
    EXPECT_TRUE(server.http().requests()[0].header("Authorization").isNull());
    // Every request takes a new id.
    EXPECT_NE(messages[0]["id"], messages[1]["id"]);
}

TEST(RoomToolsRequests, KeyHeaderForms)
{
    // The header name is matched to Authorization without regard to case or outer blanks, and only
    // that header gets a Bearer prefix. A key that already starts with the word in any case,
    // followed by a blank or tab, is sent unchanged. "Bearerplain-key" has no gap after the word,
    // so it counts as a bare key and becomes "Bearer Bearerplain-key".
    const struct
    {
        const char *header;
        const char *key;
        const char *sent;
    } cases[] = {
        {"X-Api-Key", "plain-key", "plain-key"},
        {"X-Api-Key", "Bearer plain-key", "Bearer plain-key"},
        {"authorization", "plain-key", "Bearer plain-key"},
        {"AUTHORIZATION", "bearer\tplain-key", "bearer\tplain-key"},
        {"Authorization", "BEARER plain-key", "BEARER plain-key"},
        {"Authorization", "Bearerplain-key", "Bearer Bearerplain-key"},
        {"  Authorization  ", "plain-key", "Bearer plain-key"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        // A new server for each row keeps the count at one and makes first() the request of this
        // row.
        FakeMcpServer server;
        RoomTools tools;
        const core::RoomSettings settings =
            settingsFor(server.endpoint(), Json{{"mcpAuthHeader", c.header}}, QString::fromUtf8(c.key));
        // The outcome is dropped because only the sent header matters; a call that failed before
        // sending is caught by the size check.
        outcomeOf(tools.call(settings, QStringLiteral("tools/list"), std::nullopt));
        ASSERT_EQ(server.http().requests().size(), 1);
        // Looked up under the trimmed name, since the row with outer blanks must go out without
        // them.
        EXPECT_EQ(server.http().requests().first().header(QByteArray(c.header).trimmed()), QByteArray(c.sent));
    }
}

TEST(RoomToolsRequests, InvalidKeyHeaderSendsNothing)
{
    // One character over the limit; the end of this test shows that 64 still passes.
    const QString tooLong(65, u'k');
    // Three kinds of refusal: headers the request needs for itself, in any case; names with a
    // blank, an underscore or a non-ASCII letter; and names that are too long or only blanks. A
    // blank name is an error and does not fall back to Authorization.
    const QString names[] = {QStringLiteral("Host"),         QStringLiteral("content-type"),
                             QStringLiteral("Cookie"),       QStringLiteral("mcp-session-id"),
                             QStringLiteral("X Api Key"),    QStringLiteral("X_Api_Key"),
                             QStringLiteral("X-Schlüssel"),  tooLong,
                             QStringLiteral("   ")};
    FakeMcpServer server;
    RoomTools tools;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(outcomeOf(tools.call(settingsFor(server.endpoint(), Json{{"mcpAuthHeader", core::toUtf8(name)}}),
                                       QStringLiteral("tools/list"), std::nullopt)),
                  QStringLiteral("ApiFailure: MCP 鉴权头无效"));
    }
    // The same check guards the relay, where the header is never used.
    core::RoomSettings relay = settingsFor(room_context::kMcpRelayPath, Json{{"mcpAuthHeader", "Origin"}});
    // The relay address is a bare path and takes its host from siteUrl. Pointing that at the fake
    // server means a request that slipped out would be recorded and fail the check below.
    relay.siteUrl = server.http().origin();
    EXPECT_EQ(outcomeOf(tools.call(relay, QStringLiteral("tools/list"), std::nullopt)),
              QStringLiteral("ApiFailure: MCP 鉴权头无效"));
    // One server and one RoomTools serve the whole loop and the relay call, so these two checks
    // cover every refused name at once.
    EXPECT_TRUE(server.http().requests().isEmpty());
    EXPECT_EQ(tools.runningCount(), 0);

    // 64 characters is still a name.
    EXPECT_NE(outcomeOf(tools.call(settingsFor(server.endpoint(), Json{{"mcpAuthHeader", core::toUtf8(QString(64, u'k'))}}),
                                   QStringLiteral("tools/list"), std::nullopt)),
              QStringLiteral("ApiFailure: MCP 鉴权头无效"));
}

TEST(RoomToolsRequests, RelayUsesTheSiteCookieAndNoKeyHeader)
{
    FakeMcpServer server(FakeMcpServer::Options{.path = "/api/mcp/token-plan"});
    RoomTools tools;
    core::RoomSettings settings =
        settingsFor(QStringLiteral("  /api/mcp/token-plan "),
                    Json{{"mcpTransport", "streamable-http"}, {"mcpAuthHeader", "X-Api-Key"}});
    // The /room path is here to be dropped: the request must go to /api/mcp/token-plan at the root
    // of the site, and Origin must hold no path.
    settings.siteUrl = server.http().origin() + QStringLiteral("/room");
    EXPECT_EQ(outcomeOf(tools.call(settings, QStringLiteral("tools/call"), QStringLiteral("orvessa_session=s3cr3t-cookie"),
                                   Json{{"name", "web_search"}})),
              QStringLiteral(R"({"content":[{"type":"text","text":"fake tool answer"}]})"));

    // The relay always speaks the plain transport, whatever the transport option says.
    EXPECT_EQ(server.exchanges(), QList<QByteArray>{"POST tools/call"});
    const auto &request = server.http().requests().first();
    EXPECT_EQ(request.path(), "/api/mcp/token-plan");
    EXPECT_EQ(request.header("Origin"), server.http().origin().toUtf8());
    EXPECT_EQ(request.header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(request.header("Cookie"), "orvessa_session=s3cr3t-cookie");
    EXPECT_TRUE(request.header("X-Api-Key").isNull());
    EXPECT_TRUE(request.header("Authorization").isNull());
    // The relay still gets the key, but only inside the body's auth block.
    EXPECT_EQ(server.messages().first()["params"]["meta"]["auth"]["api_key"], "tool-key-5521");
}

TEST(RoomToolsRequests, RedirectIsNotFollowed)
{
    FakeMcpServer server;
    server.setAnswer("tools/list", [&server](const Json &) {
        test_support::ScriptedResponse moved(302);
        // The target is the same fake server, so a redirect that was followed would show up as a
        // second request.
        moved.header("Location", server.http().origin().toUtf8() + "/elsewhere");
        return moved;
    });
    RoomTools tools;
    const QString failure = outcomeOf(tools.call(settingsFor(server.endpoint()), QStringLiteral("tools/list"), std::nullopt));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("ApiFailure 302: MCP失败（HTTP 302）"))) << failure.toStdString();
    EXPECT_EQ(server.http().requests().size(), 1);
}
