/*
 * Pins what RoomTools makes of each kind of server answer: the JSON result, or the exact failure
 * that the caller sees. The table tests go through callWith, which sets up a fake server and a
 * client for each case and returns the outcome as text. Answers are functions of the request,
 * because a valid reply has to repeat the request's id. Plain bodies and event streams have
 * separate tables, since a foreign id fails the former but is skipped in the latter. The remaining
 * tests cover HTTP status codes and broken connections.
 */
#include "core/failures.h"
#include "printers.h"
#include "room_context/tools/room_tools.h"
#include "tool_test_helpers.h"

#include <gtest/gtest.h>

using core::Json;
using room_context::RoomTools;
using test_support::FakeMcpServer;
using test_support::ScriptedResponse;
using tool_test::jsonBytes;
using tool_test::outcomeOf;
using tool_test::settingsFor;

namespace {

// Returns the result as JSON text, so the string found comes back with its quotes, or the failure
// as its type and message. Whatever the outcome, the call must no longer be counted as running.
QString callWith(FakeMcpServer::Answer answer, bool streamable = false)
{
    FakeMcpServer server;
    server.setAnswer("tools/call", std::move(answer));
    RoomTools tools;
    const core::RoomSettings settings =
        settingsFor(server.endpoint(), streamable ? Json{{"mcpTransport", "streamable-http"}} : Json::object());
    const QString outcome =
        outcomeOf(tools.call(settings, QStringLiteral("tools/call"), std::nullopt, Json{{"name", "web_search"}}));
    EXPECT_EQ(tools.runningCount(), 0);
    return outcome;
}

ScriptedResponse plain(const QByteArray &body)
{
    return ScriptedResponse::json(200, body);
}

// Each element is the raw bytes of an event, so entries written by hand bring their own "data: "
// prefix and closing blank line.
ScriptedResponse events(const QList<QByteArray> &events)
{
    return ScriptedResponse::eventStream(events);
}

} // namespace

TEST(RoomToolsAnswers, PlainBodies)
{
    // The id has to match in value and in type. For a request with id 7, "other id" answers with 8
    // and "id as text" with the string "7", and both are refused. A null result is still a result,
    // whereas a reply without the member is a failure.
    const struct
    {
        const char *name;
        std::function<ScriptedResponse(const Json &)> answer;
        // Null marks the status case, where only the start of the message is compared.
        const char *outcome;
    } cases[] = {
        {"result", [](const Json &m) { return plain(jsonBytes(FakeMcpServer::answer(m["id"], "found"))); }, "\"found\""},
        {"null result", [](const Json &m) { return plain(jsonBytes({{"jsonrpc", "2.0"}, {"id", m["id"]}, {"result", nullptr}})); },
         "null"},
        {"error", [](const Json &m) {
             // The outcome is a fixed text: neither the server's code nor its message appears in
             // it.
             return plain(jsonBytes({{"jsonrpc", "2.0"}, {"id", m["id"]}, {"error", {{"code", -32601}, {"message", "no"}}}}));
         }, "ApiFailure: MCP 工具调用失败，请检查端点、Key 和工具权限"},
        {"no result", [](const Json &m) { return plain(jsonBytes({{"jsonrpc", "2.0"}, {"id", m["id"]}})); },
         "ApiFailure: MCP 未返回结果"},
        {"tool failed", [](const Json &m) {
             // The reply is a valid JSON-RPC success; the isError flag inside the result is what
             // makes it a failure, with another message than for a JSON-RPC error.
             return plain(jsonBytes(FakeMcpServer::answer(m["id"], {{"isError", true}, {"content", Json::array()}})));
         }, "ApiFailure: MCP 工具执行失败"},
        {"other id", [](const Json &m) { return plain(jsonBytes(FakeMcpServer::answer(m["id"].get<qint64>() + 1, "x"))); },
         "ApiFailure: MCP 返回了不匹配的请求标识"},
        {"id as text", [](const Json &m) { return plain(jsonBytes(FakeMcpServer::answer(core::jsonDump(m["id"]), "x"))); },
         "ApiFailure: MCP 返回了不匹配的请求标识"},
        {"old jsonrpc", [](const Json &m) { return plain(jsonBytes({{"jsonrpc", "1.0"}, {"id", m["id"]}, {"result", 1}})); },
         "ApiFailure: MCP 返回了不匹配的请求标识"},
        {"list body", [](const Json &) { return plain("[1,2]"); }, "ApiFailure: MCP 返回了不匹配的请求标识"},
        {"not JSON", [](const Json &) { return plain("<html>gateway</html>"); }, "ApiFailure: MCP 返回了无效的协议内容"},
        {"bad UTF-8", [](const Json &m) {
             // The byte C3 opens a two-byte sequence, but 28 is no continuation byte. The version
             // and the id are right, so only the encoding can cause the failure.
             return plain("{\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(m["id"].get<qint64>())
                          + ",\"result\":\"\xC3\x28\"}");
         }, "ApiFailure: MCP 返回了无效的协议内容"},
        {"too large", [](const Json &m) {
             // The text alone is 262,144 bytes (256 KiB), so the body with its envelope is larger
             // than that.
             return plain(jsonBytes(FakeMcpServer::answer(m["id"], std::string(262'144, 'a'))));
         }, "ApiFailure: MCP 返回内容过大"},
        {"status", [](const Json &) { return ScriptedResponse::text(500, "boom"); }, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString outcome = callWith(c.answer);
        if (c.outcome)
            EXPECT_EQ(outcome, QString::fromUtf8(c.outcome));
        else
            EXPECT_TRUE(outcome.startsWith(QStringLiteral("ApiFailure 500: MCP失败（HTTP 500）："))) << outcome.toStdString();
    }
}

TEST(RoomToolsAnswers, StatusFailureCarriesTheCode)
{
    FakeMcpServer server;
    server.setAnswer("tools/list", [](const Json &) { return ScriptedResponse::text(401, "who are you"); });
    RoomTools tools;
    try {
        // waitFor lets the exception through, so the status code can be read from it; outcomeOf
        // would give only text.
        test_support::waitFor(tools.call(settingsFor(server.endpoint()), QStringLiteral("tools/list"), std::nullopt));
        FAIL() << "no failure";
    } catch (const core::ApiFailure &failure) {
        EXPECT_EQ(failure.statusCode(), 401);
        EXPECT_TRUE(failure.message().startsWith(QStringLiteral("MCP失败（HTTP 401）："))) << failure.message().toStdString();
        // The failure text must not contain the key.
        EXPECT_FALSE(failure.message().contains(QStringLiteral("tool-key-5521")));
    }
}

TEST(RoomToolsAnswers, EventStreams)
{
    // A notification has no id, so it can never be taken for the answer.
    const auto progress = FakeMcpServer::event({{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", {{"progress", 1}}}});
    const struct
    {
        const char *name;
        std::function<ScriptedResponse(const Json &)> answer;
        const char *outcome;
    } cases[] = {
        {"noise before the answer", [&](const Json &m) {
             // On a stream, a notification and a reply with another id are passed over until the
             // reply with the request's own id arrives.
             return events({progress, FakeMcpServer::event(FakeMcpServer::answer(m["id"].get<qint64>() + 9, "other")),
                            FakeMcpServer::event(FakeMcpServer::answer(m["id"], "mine"))});
         }, "\"mine\""},
        {"answer then more", [](const Json &m) {
             // Reading stops at the answer: what follows is never looked at.
             return events({FakeMcpServer::event(FakeMcpServer::answer(m["id"], "first")), "data: {not json\n\n"});
         }, "\"first\""},
        {"answer on a stream that stays open", [](const Json &m) {
             // The call has to return on the answer itself. Waiting for the end of the stream
             // would leave it pending until its time limit.
             return events({FakeMcpServer::event(FakeMcpServer::answer(m["id"], "open"))}).stayOpen();
         }, "\"open\""},
        {"no jsonrpc", [](const Json &m) { return events({FakeMcpServer::event({{"id", m["id"]}, {"result", 1}})}); },
         "ApiFailure: MCP JSON-RPC 无效"},
        {"data not an object", [](const Json &) { return events({"data: [1]\n\n"}); }, "ApiFailure: MCP JSON-RPC 无效"},
        {"server request", [&](const Json &m) {
             // A message with both an id and a method is a request from the server, which expects
             // a reply. It ends the call at once, so the valid answer after it is not used.
             return events({progress, FakeMcpServer::event({{"jsonrpc", "2.0"}, {"id", "srv-1"}, {"method", "sampling/createMessage"}}),
                            FakeMcpServer::event(FakeMcpServer::answer(m["id"], "late"))});
         }, "ApiFailure: MCP 服务要求尚未启用的客户端功能"},
        {"ends before the answer", [&](const Json &) { return events({progress}); }, "ApiFailure: MCP 流在返回结果前中断"},
        {"answer with error", [](const Json &m) {
             // The id matches, so this is the answer and ends the stream like a result would, but
             // as a failure.
             return events({FakeMcpServer::event({{"jsonrpc", "2.0"}, {"id", m["id"]}, {"error", {{"code", 1}}}})});
         }, "ApiFailure: MCP 工具调用失败，请检查端点、Key 和工具权限"},
        {"not JSON", [](const Json &) { return events({"data: {\"jsonrpc\":\n\n"}); }, "ApiFailure: MCP 返回了无效的协议内容"},
        {"bad UTF-8", [](const Json &) { return events({"data: \"\xFF\"\n\n"}); }, "ApiFailure: MCP 返回了无效的协议内容"},
        {"event over its budget", [](const Json &m) {
             // One event whose text alone is 262,144 bytes. The message differs from the one for a
             // plain body of the same size.
             return events({FakeMcpServer::event(FakeMcpServer::answer(m["id"], std::string(262'144, 'a')))});
         }, "ApiFailure: 模型协议内容超过安全上限"},
        {"stream over its budget", [](const Json &m) {
             // Each note is a little over 200,000 bytes and so smaller than the event that fails
             // in the case above. Three of them add up to more than 600,000, so it is the total
             // that ends the call before the answer is reached.
             const Json note{{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", std::string(200'000, 'n')}};
             return events({FakeMcpServer::event(note), FakeMcpServer::event(note), FakeMcpServer::event(note),
                            FakeMcpServer::event(FakeMcpServer::answer(m["id"], "too late"))});
         }, "ApiFailure: 模型传输超过安全上限"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The streamable flag stays false here, so event streams must be understood without the
        // streamable-http setting too.
        EXPECT_EQ(callWith(c.answer), QString::fromUtf8(c.outcome));
    }
}

TEST(RoomToolsAnswers, ConnectionFailures)
{
    RoomTools tools;
    {
        // Nothing listens on the port any more.
        QString endpoint;
        {
            // The endpoint is read while the server lives; leaving the scope then closes the
            // server and leaves an address where nobody answers.
            FakeMcpServer gone;
            endpoint = gone.endpoint();
        }
        EXPECT_EQ(outcomeOf(tools.call(settingsFor(endpoint), QStringLiteral("tools/list"), std::nullopt)),
                  QStringLiteral("TransportError: MCP 服务连接失败，请检查端点和网络"));
    }
    {
        FakeMcpServer server;
        server.setAnswer("tools/list", [](const Json &) {
            // The text breaks off inside an object, so even if it is taken as a complete body it
            // cannot be parsed.
            return ScriptedResponse::text(200, "{\"jsonrpc\":\"2.0\",", "application/json").closeMidBody();
        });
        const QString outcome = outcomeOf(tools.call(settingsFor(server.endpoint()), QStringLiteral("tools/list"), std::nullopt));
        // A body cut short either fails as a connection failure or, where the network layer takes
        // it as complete, as content that is not JSON; it never passes.
        EXPECT_TRUE(outcome == QStringLiteral("TransportError: MCP 服务连接失败，请检查端点和网络")
                    || outcome == QStringLiteral("ApiFailure: MCP 返回了无效的协议内容"))
            << outcome.toStdString();
    }
    // The same client went through both failures, and neither may leave a call counted as running.
    EXPECT_EQ(tools.runningCount(), 0);
}
