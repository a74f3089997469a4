/*
 * Drives the streamable HTTP transport of RoomTools through a whole session: initialize, the
 * initialized notification, the actual call, and a DELETE that ends the session. The tests make
 * the fake server misbehave at one of these steps and compare both the outcome text and the
 * ordered list of exchanges. The rule behind most of them is that once a usable session id has
 * been received, the DELETE follows however the call ends, and that without one no DELETE is sent.
 */
#include "printers.h"
#include "room_context/tools/room_tools.h"
#include "tool_test_helpers.h"

#include <gtest/gtest.h>

using core::Json;
using room_context::RoomTools;
using test_support::FakeMcpServer;
using test_support::ScriptedResponse;
using tool_test::outcomeOf;
using tool_test::settingsFor;

namespace {

// The key header is set to something other than the default, so that tests can look for the key
// under X-Api-Key.
core::RoomSettings streamable(const FakeMcpServer &server, const QString &key = QStringLiteral("tool-key-5521"))
{
    return settingsFor(server.endpoint(), Json{{"mcpTransport", "streamable-http"}, {"mcpAuthHeader", "X-Api-Key"}}, key);
}

// Runs one web_search call on a RoomTools of its own. The cookie is there so that tests can check
// it is not passed on to the server.
QString callTool(FakeMcpServer &server)
{
    RoomTools tools;
    const QString outcome = outcomeOf(tools.call(streamable(server), QStringLiteral("tools/call"), QStringLiteral("orvessa_session=c"),
                                                 Json{{"name", "web_search"}, {"arguments", {{"query", "moon"}}}}));
    // Checked here because successful and failing calls both pass through: neither may leave a
    // call counted as running.
    EXPECT_EQ(tools.runningCount(), 0);
    return outcome;
}

} // namespace

TEST(RoomToolsStreamable, HandshakeWithEachAcceptedVersion)
{
    for (const QByteArray version : {"2025-11-25", "2025-06-18", "2025-03-26"}) {
        SCOPED_TRACE(version.toStdString());
        FakeMcpServer server(FakeMcpServer::Options{.protocolVersion = version, .eventStream = true, .noiseFirst = true});
        EXPECT_EQ(callTool(server), QStringLiteral(R"({"content":[{"type":"text","text":"fake tool answer"}]})"));
        EXPECT_EQ(server.exchanges(), (QList<QByteArray>{"POST initialize", "POST notifications/initialized",
                                                         "POST tools/call", "DELETE"}));

        const auto &requests = server.http().requests();
        ASSERT_EQ(requests.size(), 4);
        // The handshake offers the newest version and has no session yet.
        EXPECT_EQ(requests[0].header("MCP-Protocol-Version"), "2025-11-25");
        EXPECT_TRUE(requests[0].header("MCP-Session-Id").isNull());
        // From the second request on, the client speaks the version the server answered with, not
        // the one it offered. For 2025-03-26, request 0 says 2025-11-25 and requests 1 to 3 say
        // 2025-03-26. The DELETE needs the key and session headers as much as the POSTs do.
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(requests[i].header("MCP-Protocol-Version"), version);
            EXPECT_EQ(requests[i].header("MCP-Session-Id"), "fake-session-7f3a");
            EXPECT_EQ(requests[i].header("X-Api-Key"), "tool-key-5521");
            EXPECT_TRUE(requests[i].header("Cookie").isNull());
        }

        const QList<Json> messages = server.messages();
        EXPECT_EQ(core::jsonDump(messages[0]["params"]),
                  R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"orvessa-native","version":"1.0.0"}})");
        // A notification has no id, as JSON-RPC demands of a message that expects no answer.
        EXPECT_EQ(core::jsonDump(messages[1]), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        // The key travels in the header only; the request's parameters stay as given.
        EXPECT_EQ(core::jsonDump(messages[2]["params"]), R"({"name":"web_search","arguments":{"query":"moon"}})");
        // Message 1 is left out of the comparison because it has no id.
        EXPECT_NE(messages[0]["id"], messages[2]["id"]);
    }
}

TEST(RoomToolsStreamable, NoSessionIdMeansNoSessionHeaderAndNoDelete)
{
    // The 204 shows that an empty success status is accepted for the notification; a later test
    // shows that 200 is not.
    FakeMcpServer server(FakeMcpServer::Options{.sessionId = "", .notificationStatus = 204});
    EXPECT_EQ(callTool(server), QStringLiteral(R"({"content":[{"type":"text","text":"fake tool answer"}]})"));
    EXPECT_EQ(server.exchanges(), (QList<QByteArray>{"POST initialize", "POST notifications/initialized", "POST tools/call"}));
    for (const auto &request : server.http().requests())
        EXPECT_TRUE(request.header("MCP-Session-Id").isNull());
}

TEST(RoomToolsStreamable, EventsWithoutDataAreSkipped)
{
    // Servers that let a client resume a stream open every answer with an event carrying only an id.
    FakeMcpServer server(FakeMcpServer::Options{.eventStream = true, .primingEvent = true});
    EXPECT_EQ(callTool(server), QStringLiteral(R"({"content":[{"type":"text","text":"fake tool answer"}]})"));
    EXPECT_EQ(server.exchanges(), (QList<QByteArray>{"POST initialize", "POST notifications/initialized",
                                                     "POST tools/call", "DELETE"}));
}

TEST(RoomToolsStreamable, FailedHandshakeEndsTheSessionItOpened)
{
    // The two traffic patterns a failed handshake may leave: with a usable session id the DELETE
    // follows at once, otherwise nothing is sent after initialize. In neither case do the
    // notification or the tool call go out.
    const QList<QByteArray> opened{"POST initialize", "DELETE"};
    const QList<QByteArray> unopened{"POST initialize"};
    const struct
    {
        const char *name;
        FakeMcpServer::Options options;
        const char *outcome;
        QList<QByteArray> exchanges;
    } cases[] = {
        {"older version", {.protocolVersion = "2024-11-05"}, "ApiFailure: MCP 服务返回了不支持的协议版本", opened},
        {"no version", {.protocolVersion = ""}, "ApiFailure: MCP 服务返回了不支持的协议版本", opened},
        {"older version, no session", {.protocolVersion = "2024-11-05", .sessionId = ""},
         "ApiFailure: MCP 服务返回了不支持的协议版本", unopened},
        // A session id that cannot be sent back is never sent.
        {"blank in session id", {.sessionId = "two words"}, "ApiFailure: MCP 会话标识无效", unopened},
        {"session id too long", {.sessionId = QByteArray(513, 's')}, "ApiFailure: MCP 会话标识无效", unopened},
        {"non-ASCII session id", {.sessionId = "s\xC3\xA9ssion"}, "ApiFailure: MCP 会话标识无效", unopened},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMcpServer server(c.options);
        EXPECT_EQ(callTool(server), QString::fromUtf8(c.outcome));
        EXPECT_EQ(server.exchanges(), c.exchanges);
        // Only these rows end in a DELETE. In the others the last request is initialize itself,
        // which has no session header to compare.
        if (c.exchanges == opened) {
            EXPECT_EQ(server.http().requests().last().header("MCP-Session-Id"), "fake-session-7f3a");
        }
    }

    // 512 visible characters are a session id.
    FakeMcpServer longest(FakeMcpServer::Options{.sessionId = QByteArray(512, '~')});
    // '~' is the last visible ASCII character, so this id lies on the edge of both the length
    // limit and the character range. One more character, as in the 513 row above, is refused.
    EXPECT_EQ(callTool(longest), QStringLiteral(R"({"content":[{"type":"text","text":"fake tool answer"}]})"));
}

TEST(RoomToolsStreamable, HandshakeAnswerFailingAfterItsHeadStillEndsTheSession)
{
    using Events = QList<QByteArray> (*)(const Json &id);
    // Each failure lies in the body, after the response head has already delivered the session id.
    // The client must therefore keep the id from the head before it reads any event, or it would
    // have nothing to put in the DELETE. In the first row the event with empty data is skipped and
    // the cut-off JSON after it causes the failure; in the second row only the skipped event
    // arrives, so the stream ends without an answer.
    const struct
    {
        const char *name;
        Events events;
        const char *outcome;
    } cases[] = {
        {"data not JSON", [](const Json &) { return QList<QByteArray>{"id: 0\ndata: \n\n", "data: {\"jsonrpc\":\n\n"}; },
         "ApiFailure: MCP 返回了无效的协议内容"},
        {"stream ends before the answer", [](const Json &) { return QList<QByteArray>{"id: 0\ndata: \n\n"}; },
         "ApiFailure: MCP 流在返回结果前中断"},
        {"answer is an error",
         [](const Json &id) {
             // The error repeats the id of the request, which marks it as the answer to initialize
             // and not as some unrelated message.
             return QList<QByteArray>{FakeMcpServer::event({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32600}}}})};
         },
         "ApiFailure: MCP 工具调用失败，请检查端点、Key 和工具权限"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMcpServer server;
        server.setAnswer("initialize", [&c](const Json &message) {
            // The session header is added by hand to this scripted answer. Its spelling differs
            // from the one read back below, which is fine because HTTP header names ignore case.
            return ScriptedResponse::eventStream(c.events(message["id"])).header("Mcp-Session-Id", "fake-session-7f3a");
        });
        EXPECT_EQ(callTool(server), QString::fromUtf8(c.outcome));
        EXPECT_EQ(server.exchanges(), (QList<QByteArray>{"POST initialize", "DELETE"}));
        EXPECT_EQ(server.http().requests().last().header("MCP-Session-Id"), "fake-session-7f3a");
    }
}

TEST(RoomToolsStreamable, FailureAfterTheHandshakeStillEndsTheSession)
{
    // Any answer but an accepting one stops the call before tools/call is sent. A 200 is a success
    // in HTTP and still fails here, with its own message and no status number; the 500 reports its
    // status, and only the start of its text is compared.
    const struct
    {
        const char *name;
        int notificationStatus;
        const char *outcomePrefix;
        QList<QByteArray> exchanges;
    } cases[] = {
        {"notification answered 200", 200, "ApiFailure: MCP 未接受初始化通知",
         {"POST initialize", "POST notifications/initialized", "DELETE"}},
        {"notification refused", 500, "ApiFailure 500: MCP失败（HTTP 500）：",
         {"POST initialize", "POST notifications/initialized", "DELETE"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMcpServer server(FakeMcpServer::Options{.notificationStatus = c.notificationStatus});
        const QString outcome = callTool(server);
        EXPECT_TRUE(outcome.startsWith(QString::fromUtf8(c.outcomePrefix))) << outcome.toStdString();
        EXPECT_EQ(server.exchanges(), c.exchanges);
        EXPECT_EQ(server.http().requests().last().header("MCP-Session-Id"), "fake-session-7f3a");
    }

    FakeMcpServer failing;
    failing.setAnswer("tools/call", [](const Json &m) {
        // HTTP and JSON-RPC both succeed here; the failure is the isError flag inside the result.
        // It gets a different message from a JSON-RPC error, and the session is ended all the
        // same.
        return ScriptedResponse::json(200, tool_test::jsonBytes(FakeMcpServer::answer(m["id"], {{"isError", true}})));
    });
    EXPECT_EQ(callTool(failing), QStringLiteral("ApiFailure: MCP 工具执行失败"));
    EXPECT_EQ(failing.exchanges().last(), "DELETE");
}

TEST(RoomToolsStreamable, SlowSessionEndIsNotWaitedFor)
{
    FakeMcpServer server;
    // The DELETE is received but gets no reply.
    server.http().respond("DELETE", "/mcp", ScriptedResponse::silence());
    // The short limit bounds the time given to the silent DELETE. The tool list is already in hand
    // by then and must be returned, not replaced by a failure from closing the session.
    RoomTools tools(room_context::RoomToolLimits{.sessionEnd = std::chrono::milliseconds(150)});
    EXPECT_EQ(outcomeOf(tools.call(streamable(server), QStringLiteral("tools/list"), std::nullopt)),
              QStringLiteral(R"({"tools":[{"name":"web_search"}]})"));
    EXPECT_EQ(server.exchanges().last(), "DELETE");
}
