/*
 * Covers the ways a RoomTools call ends without an answer: its time limit, cancel, and the
 * destruction of the client. Scripted silence or an open stream keeps a call pending, and
 * whenRequests then acts at a known point of the exchange. That action runs inside the event loop
 * in which outcomeOf waits, so it has to be arranged before outcomeOf is called. The session tests
 * also look at the server's record of requests, to see what was sent after the cancel.
 */
#include "printers.h"
#include "room_context/tools/room_tools.h"
#include "tool_test_helpers.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using core::Json;
using room_context::RoomToolLimits;
using room_context::RoomTools;
using test_support::FakeMcpServer;
using test_support::ScriptedResponse;
using tool_test::outcomeOf;
using tool_test::settingsFor;

namespace {

using namespace std::chrono_literals;

core::RoomSettings streamableSettings(const FakeMcpServer &server)
{
    return settingsFor(server.endpoint(), Json{{"mcpTransport", "streamable-http"}});
}

// Runs action from the event loop once the server has received count requests.
void whenRequests(FakeMcpServer &server, int count, std::function<void()> action)
{
    // The flag is shared by all copies of the handler, so the action runs once. With a count of 3,
    // requests one and two do nothing, the third triggers it, and a later DELETE does not trigger
    // it again.
    auto fired = std::make_shared<bool>(false);
    QObject::connect(&server.http(), &test_support::LoopbackHttpServer::requestReceived, &server.http(),
                     [&server, count, action, fired] {
                         if (!*fired && server.http().requests().size() >= count) {
                             *fired = true;
                             // Put off to the next turn of the event loop, so an action that
                             // cancels or destroys the client does not run inside the server's
                             // signal.
                             QTimer::singleShot(0, action);
                         }
                     });
}

} // namespace

TEST(RoomToolsLifecycle, TimeLimitStopsTheCall)
{
    const struct
    {
        const char *name;
        FakeMcpServer::Answer answer;
    } cases[] = {
        {"no answer", [](const Json &) { return ScriptedResponse::silence(); }},
        {"stream that goes quiet", [](const Json &) {
             // The stream opens and delivers an event, yet the limit still has to end the call: a
             // notification does not count as an answer.
             return ScriptedResponse::eventStream({FakeMcpServer::event({{"jsonrpc", "2.0"}, {"method", "notifications/progress"}})})
                 .stayOpen();
         }},
        {"slow plain body", [](const Json &m) {
             // The start of the body arrives at once and the rest is held back for 5000 ms, far
             // beyond the 200 ms limit, so a call that is already receiving its body must be
             // stopped too.
             return ScriptedResponse::json(200, "").piece("{\"jsonrpc\":\"2.0\",").piece(
                 tool_test::jsonBytes(m["id"]), 5000);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMcpServer server;
        server.setAnswer("tools/list", c.answer);
        RoomTools tools(RoomToolLimits{.operation = 200ms});
        EXPECT_EQ(outcomeOf(tools.call(settingsFor(server.endpoint()), QStringLiteral("tools/list"), std::nullopt)),
                  QStringLiteral("ApiFailure: MCP 工具调用超时"));
        EXPECT_EQ(tools.runningCount(), 0);
    }
}

TEST(RoomToolsLifecycle, RelayHasTheLongerLimit)
{
    FakeMcpServer server(FakeMcpServer::Options{.path = "/api/mcp/token-plan"});
    server.setAnswer("tools/list", [](const Json &m) {
        // The delay of 400 ms lies between the two limits, 100 ms and 5 s, so the outcome shows
        // which of them was applied.
        return ScriptedResponse::json(200, tool_test::jsonBytes(FakeMcpServer::answer(m["id"], "relayed"))).headDelay(400);
    });
    RoomTools tools(RoomToolLimits{.operation = 100ms, .relay = 5s});
    // The endpoint is the relay path, and the host comes from siteUrl.
    core::RoomSettings relay = settingsFor(room_context::kMcpRelayPath);
    relay.siteUrl = server.http().origin();
    EXPECT_EQ(outcomeOf(tools.call(relay, QStringLiteral("tools/list"), std::nullopt)), QStringLiteral("\"relayed\""));

    // The same server with the same delay, but configured by its full address. That makes it a
    // direct endpoint, which gets the 100 ms limit.
    core::RoomSettings direct = settingsFor(server.endpoint());
    EXPECT_EQ(outcomeOf(tools.call(direct, QStringLiteral("tools/list"), std::nullopt)),
              QStringLiteral("ApiFailure: MCP 工具调用超时"));
}

TEST(RoomToolsLifecycle, CancelDuringTheHandshake)
{
    FakeMcpServer server;
    server.setAnswer("initialize", [](const Json &) { return ScriptedResponse::silence(); });
    RoomTools tools;
    // The first request is initialize, which is never answered, so the cancel falls in the middle
    // of the handshake.
    whenRequests(server, 1, [&tools] {
        EXPECT_EQ(tools.runningCount(), 1);
        tools.cancel();
    });
    EXPECT_EQ(outcomeOf(tools.call(streamableSettings(server), QStringLiteral("tools/list"), std::nullopt)),
              QStringLiteral("ApiFailure: MCP 工具调用已取消"));
    EXPECT_EQ(tools.runningCount(), 0);
    // No session was granted, so there is nothing to end: neither tools/list nor a DELETE may
    // follow.
    EXPECT_EQ(server.exchanges(), QList<QByteArray>{"POST initialize"});
}

TEST(RoomToolsLifecycle, CancelStopsEveryRunningCallAndTheSessionStillEnds)
{
    FakeMcpServer server(FakeMcpServer::Options{.eventStream = true});
    // The request's answer stream opens and never delivers the answer.
    server.setAnswer("tools/call", [](const Json &) {
        return ScriptedResponse::eventStream({FakeMcpServer::event({{"jsonrpc", "2.0"}, {"method", "notifications/progress"}})})
            .stayOpen();
    });
    FakeMcpServer plain;
    plain.setAnswer("tools/call", [](const Json &) { return ScriptedResponse::silence(); });

    RoomTools tools;
    QCoro::Task<Json> first = tools.call(streamableSettings(server), QStringLiteral("tools/call"), std::nullopt);
    QCoro::Task<Json> second = tools.call(settingsFor(plain.endpoint()), QStringLiteral("tools/call"), std::nullopt);
    EXPECT_EQ(tools.runningCount(), 2);
    // By its third request the server is past initialize, so a session exists that has to be
    // ended. The one cancel must also stop the second call, which waits on another server.
    whenRequests(server, 3, [&tools] { tools.cancel(); });
    EXPECT_EQ(outcomeOf(std::move(first)), QStringLiteral("ApiFailure: MCP 工具调用已取消"));
    EXPECT_EQ(outcomeOf(std::move(second)), QStringLiteral("ApiFailure: MCP 工具调用已取消"));
    EXPECT_EQ(tools.runningCount(), 0);
    // Cancelling stops the wait for the answer but not the closing of the session: the DELETE has
    // reached the server by the time both calls have failed.
    EXPECT_EQ(server.exchanges().last(), "DELETE");

    // A cancelled client is not spoiled: the next call runs normally.
    FakeMcpServer fresh;
    EXPECT_EQ(outcomeOf(tools.call(settingsFor(fresh.endpoint()), QStringLiteral("tools/list"), std::nullopt)),
              QStringLiteral(R"({"tools":[{"name":"web_search"}]})"));
}

TEST(RoomToolsLifecycle, DestroyingTheClientCancelsItsCalls)
{
    FakeMcpServer server;
    server.setAnswer("tools/list", [](const Json &) { return ScriptedResponse::silence(); });
    // Held by pointer so that the client can be destroyed while its call is still pending.
    auto tools = std::make_unique<RoomTools>();
    QCoro::Task<Json> call = tools->call(settingsFor(server.endpoint()), QStringLiteral("tools/list"), std::nullopt);
    whenRequests(server, 1, [&tools] { tools.reset(); });
    // The task outlives the client that made it. It still has to finish, with the same failure as
    // after cancel, or this wait would not end.
    EXPECT_EQ(outcomeOf(std::move(call)), QStringLiteral("ApiFailure: MCP 工具调用已取消"));
}
