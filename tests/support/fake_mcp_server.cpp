/*
 * Runs a small MCP server on the loopback HTTP server, answering JSON-RPC posts with results a
 * test can replace. Each request passes through handle: path, session closing by DELETE, scripted
 * answers, initialize, header checks, and finally the stored result. The built-in initialize opens
 * the session and DELETE closes it, and that state decides whether headers are checked. The views
 * of past traffic are parsed anew from the requests the HTTP server recorded.
 */
#include "fake_mcp_server.h"

namespace test_support {
namespace {

using core::Json;

// Accepted in the version header once a session is open. The version announced by initialize comes
// from the options and is not checked against this list.
const QList<QByteArray> kVersions{"2025-11-25", "2025-06-18", "2025-03-26"};

QByteArray rpcMethod(const Json &message)
{
    const Json &method = core::jsonMember(message, "method");
    return method.is_string() ? QByteArray::fromStdString(method.get<std::string>()) : QByteArray();
}

Json parsedMessage(const RecordedRequest &request)
{
    try {
        return core::parseJson(request.body, QStringLiteral("not JSON"));
    } catch (...) {
        // A null message stands in for an unreadable body, so messages still has one entry per
        // POST.
        return Json();
    }
}

} // namespace

FakeMcpServer::FakeMcpServer(Options options) : m_options(std::move(options))
{
    m_results.insert("tools/call", Json{{"content", Json::array({{{"type", "text"}, {"text", "fake tool answer"}}})}});
    m_results.insert("tools/list", Json{{"tools", Json::array({{{"name", "web_search"}}})}});
    // The handler captures this object's address, so the server must stay where it was
    // constructed.
    m_http.setHandler([this](const RecordedRequest &request) { return handle(request); });
}

QString FakeMcpServer::endpoint() const
{
    return m_http.origin() + QString::fromLatin1(m_options.path);
}

void FakeMcpServer::setResult(const QByteArray &method, Json result)
{
    m_results.insert(method, std::move(result));
}

void FakeMcpServer::setAnswer(const QByteArray &method, Answer answer)
{
    m_answers.insert(method, std::move(answer));
}

QList<Json> FakeMcpServer::messages() const
{
    QList<Json> messages;
    for (const RecordedRequest &request : m_http.requests()) {
        if (request.method == "POST")
            messages.append(parsedMessage(request));
    }
    return messages;
}

QList<QByteArray> FakeMcpServer::exchanges() const
{
    QList<QByteArray> exchanges;
    for (const RecordedRequest &request : m_http.requests()) {
        if (request.method == "POST")
            exchanges.append("POST " + rpcMethod(parsedMessage(request)));
        else
            exchanges.append(request.method);
    }
    return exchanges;
}

QByteArray FakeMcpServer::event(const Json &message)
{
    // The blank line ends the event; without it a client would keep waiting for more fields.
    return "event: message\ndata: " + QByteArray::fromStdString(core::jsonDump(message)) + "\n\n";
}

Json FakeMcpServer::answer(const Json &id, const Json &result)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

ScriptedResponse FakeMcpServer::handle(const RecordedRequest &request)
{
    if (request.path() != m_options.path)
        return ScriptedResponse::text(404, "no such endpoint");
    // An empty session id in the options switches the session header check off.
    const bool sessionHeaderOk = m_options.sessionId.isEmpty() || request.header("MCP-Session-Id") == m_options.sessionId;
    if (request.method == "DELETE") {
        // Only an open session can be closed, so a second DELETE gets 404.
        if (!m_sessionOpen || !sessionHeaderOk)
            return ScriptedResponse::text(404, "unknown session");
        m_sessionOpen = false;
        return ScriptedResponse(204);
    }
    if (request.method != "POST")
        return ScriptedResponse::text(405, "method not allowed");

    const Json message = parsedMessage(request);
    const QByteArray method = rpcMethod(message);
    // Scripted answers come before the session and version checks and can even replace initialize.
    // In that case m_sessionOpen is not set here, so later requests skip the header checks if no
    // session was open.
    if (m_answers.contains(method))
        return m_answers.value(method)(message);
    if (method == "initialize") {
        m_sessionOpen = true;
        ScriptedResponse response = reply(message, Json{{"protocolVersion", m_options.protocolVersion.toStdString()},
                                                        {"capabilities", {{"tools", Json::object()}}},
                                                        {"serverInfo", {{"name", "fake-tools"}, {"version", "0.1"}}}});
        if (!m_options.sessionId.isEmpty())
            response.header("Mcp-Session-Id", m_options.sessionId);
        return response;
    }
    // Before initialize, requests pass unchecked. Afterwards a wrong session gets 404 before the
    // version is looked at.
    if (m_sessionOpen) {
        if (!sessionHeaderOk)
            return ScriptedResponse::text(404, "unknown session");
        if (!kVersions.contains(request.header("MCP-Protocol-Version")))
            return ScriptedResponse::text(400, "unsupported protocol version");
    }
    // A message without an id is a notification, which JSON-RPC leaves unanswered, so only a
    // status goes back.
    if (!message.contains("id"))
        return ScriptedResponse(m_options.notificationStatus);
    // A method without a stored result succeeds with an empty object.
    return reply(message, m_results.value(method, Json::object()));
}

ScriptedResponse FakeMcpServer::reply(const Json &message, const Json &result)
{
    const Json whole = answer(message["id"], result);
    // Plain JSON carries just the answer; the priming and noise options matter only for event
    // streams.
    if (!m_options.eventStream)
        return ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(whole)));
    QList<QByteArray> events;
    if (m_options.primingEvent)
        events.append("id: 0\ndata: \n\n");
    // Puts a progress notification and an answer with a foreign id ahead of the real one, so a
    // client must match ids instead of taking the first event.
    if (m_options.noiseFirst) {
        events.append(event(Json{{"jsonrpc", "2.0"},
                                 {"method", "notifications/progress"},
                                 {"params", {{"progressToken", 1}, {"progress", 0.5}}}}));
        events.append(event(answer(Json(987654), Json{{"content", Json::array()}})));
    }
    events.append(event(whole));
    return ScriptedResponse::eventStream(events);
}

} // namespace test_support
