#pragma once

#include "core/json.h"
#include "loopback_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace test_support {

struct FakeMcpOptions
{
    QByteArray path = "/mcp";
    // Answered to "initialize", and sent as "Mcp-Session-Id" ("" sends none).
    QByteArray protocolVersion = "2025-11-25";
    QByteArray sessionId = "fake-session-7f3a";
    int notificationStatus = 202;
    // Answer requests as an event stream instead of a JSON body.
    bool eventStream = false;
    // In an event stream, a progress notification and an answer to another id come first.
    bool noiseFirst = false;
    // Every event stream opens with an event that carries only an id and empty data, as servers
    // that let a client resume a stream do.
    bool primingEvent = false;
};

// A tool server speaking JSON-RPC 2.0 over the loopback test server: plain POSTs answered with
// one JSON body, and MCP's streamable HTTP transport (initialize with a session id, the
// initialized notification, requests carrying the session and protocol headers, DELETE to end).
// Like a real server it refuses a request of a session it does not know (404) or without a
// protocol version it speaks (400) once a session was opened.
class FakeMcpServer
{
public:
    using Options = FakeMcpOptions;

    // Builds the whole HTTP answer to one JSON-RPC message, replacing the protocol's own.
    using Answer = std::function<ScriptedResponse(const core::Json &message)>;

    explicit FakeMcpServer(Options options = {});

    Options &options() { return m_options; }
    LoopbackHttpServer &http() { return m_http; }
    QString endpoint() const;

    // The "result" of a JSON-RPC method; "tools/call" answers a text part by default.
    void setResult(const QByteArray &method, core::Json result);
    void setAnswer(const QByteArray &method, Answer answer);

    // The JSON-RPC messages that arrived in POST bodies, in order.
    QList<core::Json> messages() const;
    // "POST initialize", "POST notifications/initialized", "POST tools/call", "DELETE", ...
    QList<QByteArray> exchanges() const;

    // One server-sent event carrying message.
    static QByteArray event(const core::Json &message);
    // The answer of a JSON-RPC request with the given result.
    static core::Json answer(const core::Json &id, const core::Json &result);

private:
    ScriptedResponse handle(const RecordedRequest &request);
    ScriptedResponse reply(const core::Json &message, const core::Json &result);

    Options m_options;
    LoopbackHttpServer m_http;
    QHash<QByteArray, core::Json> m_results;
    QHash<QByteArray, Answer> m_answers;
    bool m_sessionOpen = false;
};

} // namespace test_support
