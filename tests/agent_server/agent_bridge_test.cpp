/*
 * Drives the bridge over real local HTTP connections: its key check, the MCP endpoint at /mcp, the
 * model path under /model/ and the handling of bodies that are too long or never finish. A
 * BridgeRig supplies the bridge, its gateway and a fake model provider, and is built anew in each
 * test. Well-formed requests go through rig.send() or rig.post(). Requests that must break off
 * halfway are written by hand to a QTcpSocket, since the rest of the body has to stay unsent.
 */
#include "bridge_fixture.h"

#include "core/json.h"

#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace agent;
using core::Json;

namespace {

// Echoes the code argument back as exitCode, so the caller picks the outcome: code 0 yields a
// plain result, code 2 one marked isError.
AgentTool exitTool()
{
    AgentTool tool;
    tool.name = QStringLiteral("probe_exit");
    tool.description = QStringLiteral("Ends with the given code.");
    tool.properties = {{"code", {{"type", "integer"}}}};
    tool.required = {QStringLiteral("code")};
    tool.handler = [](Json arguments) -> QCoro::Task<Json> {
        co_return Json{{"exitCode", arguments["code"]}, {"stdout", "done"}};
    };
    return tool;
}

// The id is a Json value because JSON-RPC allows numbers and strings; both forms are used below.
// Left-out params go as an empty object.
Json rpc(const Json &id, const char *method, Json params = Json::object())
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// An answer without a result member gives null here, while an empty body makes the parse throw and
// fails the test.
Json resultOf(const core::HttpExchange &exchange)
{
    return Json::parse(exchange.body.toStdString())["result"];
}

} // namespace

TEST(AgentBridge, RefusesAnythingButItsKeyPostAndPaths)
{
    BridgeRig rig;
    const QString key = rig.bridge->bridgeKey();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch());
    // The first four rows vary the authorization and expect 401. The last two carry the right key,
    // so their 405 and 404 can come from nothing but the method and the path.
    const struct
    {
        const char *name;
        QByteArray path;
        QByteArray authorization;
        QByteArray method;
        int status;
    } cases[] = {
        {"no key", "/mcp", QByteArray(), "POST", 401},
        {"wrong key", "/mcp", "Bearer 0123456789abcdef0123456789abcdef", "POST", 401},
        {"key in upper case", "/mcp", "Bearer " + key.toUpper().toLatin1(), "POST", 401},
        {"bare key", "/mcp", key.toLatin1(), "POST", 401},
        {"GET", "/mcp", "Bearer " + key.toLatin1(), "GET", 405},
        {"other path", "/elsewhere", "Bearer " + key.toLatin1(), "POST", 404},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        const core::HttpExchange answer =
            test_support::waitFor(rig.send(item.path, rpc(1, "ping"), item.authorization, item.method));
        EXPECT_EQ(answer.status, item.status);
        // A refusal carries its status and no explanation.
        EXPECT_TRUE(answer.body.isEmpty());
    }
}

TEST(AgentBridge, ServesMcp)
{
    BridgeRig rig(QStringLiteral("/v1/chat/completions"), {}, {exitTool()});
    // A protocol version the bridge knows is echoed. The unknown 1999-01-01 in the next request is
    // answered with 2025-11-25 instead of an error.
    EXPECT_EQ(resultOf(rig.post("/mcp", rpc(1, "initialize", {{"protocolVersion", "2024-11-05"}})))["protocolVersion"], "2024-11-05");
    const core::HttpExchange initialized = rig.post("/mcp", rpc(2, "initialize", {{"protocolVersion", "1999-01-01"}}));
    EXPECT_EQ(initialized.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(Json::parse(initialized.body.toStdString()),
              Json({{"jsonrpc", "2.0"}, {"id", 2},
                    {"result", {{"protocolVersion", "2025-11-25"}, {"capabilities", {{"tools", Json::object()}}},
                                {"serverInfo", {{"name", "orvessa"}, {"version", "0.6.8"}}}}}}));

    // Without an id this is a notification, which JSON-RPC leaves unanswered: hence 202 and an
    // empty body.
    const core::HttpExchange notification = rig.post("/mcp", {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    EXPECT_EQ(notification.status, 202);
    EXPECT_TRUE(notification.body.isEmpty());

    const Json tools = resultOf(rig.post("/mcp", rpc("t", "tools/list")))["tools"];
    ASSERT_EQ(tools.size(), rig.gateway->tools().size());
    for (size_t i = 0; i < tools.size(); ++i)
        EXPECT_EQ(tools[i], rig.gateway->tools()[i].toJson());

    rig.gateway->begin();
    // The tool's Json travels as text inside the content array, so it has to be parsed a second
    // time before exitCode can be read.
    const Json ok = resultOf(rig.post("/mcp", rpc(7, "tools/call", {{"name", "probe_exit"}, {"arguments", {{"code", 0}}}})));
    EXPECT_FALSE(ok.contains("isError"));
    EXPECT_EQ(Json::parse(ok["content"][0]["text"].get<std::string>())["exitCode"], 0);
    const Json failed = resultOf(rig.post("/mcp", rpc(8, "tools/call", {{"name", "probe_exit"}, {"arguments", {{"code", 2}}}})));
    EXPECT_EQ(failed["isError"], true);
    EXPECT_EQ(Json::parse(failed["content"][0]["text"].get<std::string>()), Json({{"exitCode", 2}, {"stdout", "done"}}));

    // An unknown method comes back as HTTP 200 with an isError result, not as a JSON-RPC error
    // object.
    const core::HttpExchange unknown = rig.post("/mcp", rpc(9, "resources/list"));
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(Json::parse(unknown.body.toStdString()),
              Json({{"jsonrpc", "2.0"}, {"id", 9},
                    {"result", {{"isError", true}, {"content", Json::array({{{"type", "text"}, {"text", "Unknown MCP method"}}})}}}}));
}

TEST(AgentBridge, ModelPathPassesStatusesOn)
{
    BridgeRig rig;
    rig.provider.answer("/v1/chat/completions", test_support::FakeModelProvider::json(429, {{"error", "slow"}}));
    EXPECT_EQ(rig.completion(userTask(false)).status, 429);
    // Not a JSON object: refused before the facade sees it.
    const core::HttpExchange malformed = rig.post("/model/v1/chat/completions", Json::array());
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(Json::parse(malformed.body.toStdString())["error"]["type"], "invalid_request_error");
}

TEST(AgentBridge, OversizedAndStalledBodies)
{
    BridgeRig rig;
    // Shortens the wait for a body so that the stalled rows end well within the 5 second limits
    // below.
    rig.bridge->setBodyWait(std::chrono::milliseconds(200));
    const QByteArray port = QByteArray::number(QUrl(rig.bridge->uri()).port());
    for (const QByteArray &path : {QByteArray("/model/v1/chat/completions"), QByteArray("/mcp")}) {
        // The two paths report the same problem differently: the model path by HTTP status, /mcp
        // by 200 with the message in its body.
        const bool model = path.startsWith("/model/");
        // 16777217 is 16 * 1024 * 1024 + 1, one byte over, and the header alone must trigger the
        // refusal because no body follows. The stalled row promises 10 bytes and sends 6, so the
        // bridge waits for 4 that never come.
        const struct
        {
            const char *name;
            QByteArray head;
            QByteArray body;
            int status;
            const char *message;
        } cases[] = {
            {"over 16 MiB", "Content-Length: 16777217", "", model ? 400 : 200, "Request too large"},
            {"stalled", "Content-Length: 10", "{\"id\":", model ? 504 : 200, "Request body timed out"},
        };
        for (const auto &item : cases) {
            SCOPED_TRACE(path.toStdString() + " " + item.name);
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port.toUShort());
            ASSERT_TRUE(socket.waitForConnected(5000));
            socket.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + rig.bearer() + "\r\n" + item.head
                         + "\r\n\r\n" + item.body);
            QByteArray received;
            QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
            // The bridge has to close the connection itself, as this side never does. Waiting for
            // that also means the answer is complete when it is checked.
            ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
            received += socket.readAll();
            EXPECT_TRUE(received.startsWith("HTTP/1.1 " + QByteArray::number(item.status))) << received.toStdString();
            EXPECT_TRUE(received.contains(item.message)) << received.toStdString();
        }
    }
}

TEST(AgentBridge, DisposeDropsOpenConnections)
{
    BridgeRig rig;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, QUrl(rig.bridge->uri()).port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // One byte of the promised 100 is sent, which keeps the request unfinished when dispose()
    // runs.
    socket.write("POST /mcp HTTP/1.1\r\nAuthorization: " + rig.bearer() + "\r\nContent-Length: 100\r\n\r\n{");
    socket.flush();
    // Runs the event loop for a while so that the partial request can reach the bridge before it
    // is disposed of.
    QTest::qWait(100);
    rig.bridge->dispose();
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    // The connection is dropped without any response, not even an error status.
    EXPECT_TRUE(socket.readAll().isEmpty());
}
