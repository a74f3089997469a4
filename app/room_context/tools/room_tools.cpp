/*
 * Sends JSON-RPC requests to a room's tool server and turns the results into text for the model. A
 * tool call passes the allowlist, then RoomTools::call, which checks the address and key header,
 * registers an operation with a time limit, runs a handshake on the streamable transport and posts
 * the request. Whatever the outcome, the operation is then closed and unregistered and an opened
 * session is ended before the result or failure reaches the caller. The list of running operations
 * sits in a shared state, which lets cancel reach them and lets a call finish after its RoomTools
 * is gone.
 */
#include "room_context/tools/room_tools.h"

#include "core/build_settings.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/redaction.h"
#include "core/text_measure.h"
#include "room_context/tools/mcp_exchange.h"
#include "room_context/tools/mcp_operation.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <array>
#include <exception>

namespace room_context {
namespace {

using core::Json;

// In order of preference; the first is offered, any of them is accepted.
const std::array<QString, 3> kProtocolVersions{QStringLiteral("2025-11-25"), QStringLiteral("2025-06-18"),
                                               QStringLiteral("2025-03-26")};

// Headers the request builds itself; the key must not replace or repeat one of them.
const QStringList kReservedHeaders{QStringLiteral("cookie"),         QStringLiteral("host"),
                                   QStringLiteral("origin"),         QStringLiteral("referer"),
                                   QStringLiteral("accept"),         QStringLiteral("content-type"),
                                   QStringLiteral("content-length"), QStringLiteral("mcp-session-id"),
                                   QStringLiteral("mcp-protocol-version")};

// Applied after redaction, and counted in UTF-16 units, not characters: one outside the basic
// plane takes two.
constexpr qsizetype kToolTextUnits = 4000;

// One counter for every client of the run, so that no two requests in flight share an id.
qint64 nextRequestId()
{
    static qint64 next = 1;
    return next++;
}

// Letters, digits and "-" only, 1 to 64 of them, which keeps line breaks and colons out of the
// header. The name is lowered before the lookup because header names ignore case and the reserved
// list is in lower case.
bool validKeyHeader(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return false;
    }
    return !kReservedHeaders.contains(name.toLower());
}

// Accepts 1 to 512 visible ASCII characters, 0x21 to 0x7E; a space (0x20) or a line break would
// not survive as a header value.
bool validSessionId(const QString &id)
{
    if (id.isEmpty() || id.size() > 512)
        return false;
    for (const QChar c : id) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

bool isRelay(const core::RoomSettings &settings)
{
    return core::trimmedWhiteSpace(settings.option("mcpEndpoint")) == kMcpRelayPath;
}

Json textJson(const QString &text)
{
    return Json(core::toUtf8(text));
}

// The credentials a plain tool server (or the site's relay) reads from the request itself.
Json authBlock(const core::RoomSettings &settings)
{
    return Json{{"api_key", textJson(settings.mcpKey)},
                {"api_host", textJson(settings.option("mcpApiHost", core::buildSettings().toolServerApiHost))},
                {"base_path", textJson(settings.option("mcpBasePath"))},
                {"resource_mode", textJson(settings.option("mcpResourceMode", QStringLiteral("url")))}};
}

} // namespace

QUrl roomMcpEndpoint(const core::RoomSettings &settings)
{
    const QString address = core::trimmedWhiteSpace(settings.option("mcpEndpoint"));
    // The relay is configured as a bare path without scheme or host, so it must be recognised
    // before the address rules below, which it could not meet.
    if (address == kMcpRelayPath)
        return core::endpointUri(settings.siteUrl).resolved(QUrl(kMcpRelayPath));
    const QUrl url = core::endpointUri(address);
    const QString scheme = url.scheme();
    const QString host = url.host();
    const bool local = host == u"localhost" || host == u"127.0.0.1" || host == u"::1" || host == u"[::1]";
    const bool secure = scheme == u"https" || (scheme == u"http" && local);
    if (!secure || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        throw core::ApiFailure(QStringLiteral("MCP 端点须使用 HTTPS，本机服务可用 HTTP"));
    return url;
}

// Owned jointly by the RoomTools object and its calls, so a call resuming after the object's
// destruction still finds its limits and the list it must leave.
struct RoomTools::State
{
    Limits limits;
    QList<std::shared_ptr<McpOperation>> running;
};

RoomTools::RoomTools(Limits limits) : m_state(std::make_shared<State>())
{
    m_state->limits = limits;
}

// Only stops the operations; the calls themselves wake up later, clean up through the shared state
// and fail on their own.
RoomTools::~RoomTools()
{
    cancel();
}

QCoro::Task<Json> RoomTools::call(core::RoomSettings settings, QString method, std::optional<QString> siteCookie,
                                  Json params)
{
    // The call may outlive this object: it keeps the state, never this.
    const std::shared_ptr<State> state = m_state;
    // This and the key header check throw before an operation is registered, so a bad setting
    // leaves nothing behind in the running list.
    const QUrl endpoint = roomMcpEndpoint(settings);

    McpSession session;
    session.relay = isRelay(settings);
    // The relay wins over the transport option: it gets a plain POST without handshake or session
    // even when "streamable-http" is set.
    session.streamable = !session.relay && settings.option("mcpTransport") == u"streamable-http";
    session.keyHeader = core::trimmedWhiteSpace(settings.option("mcpAuthHeader", QStringLiteral("Authorization")));
    if (!validKeyHeader(session.keyHeader))
        throw core::ApiFailure(QStringLiteral("MCP 鉴权头无效"));
    session.origin = core::originOf(endpoint);
    session.siteCookie = siteCookie;
    session.key = settings.mcpKey;
    session.protocolVersion = kProtocolVersions.front();

    const auto operation = std::make_shared<McpOperation>();
    state->running.append(operation);
    // One timer spans the handshake and the request together; it does not start again for each
    // POST.
    operation->startTimer(session.relay ? state->limits.relay : state->limits.operation);

    Json result;
    // A catch handler may not contain co_await, so the failure is kept here until the session has
    // been ended.
    std::exception_ptr failure;
    QString announcedSession;
    try {
        if (session.streamable) {
            const Json initialize{
                {"jsonrpc", "2.0"},
                {"id", nextRequestId()},
                {"method", "initialize"},
                {"params",
                 {{"protocolVersion", textJson(kProtocolVersions.front())},
                  {"capabilities", Json::object()},
                  {"clientInfo", {{"name", "orvessa-native"}, {"version", "1.0.0"}}}}}};
            // The pointer to announcedSession stays valid across the wait because the variable
            // lives in this coroutine's frame, which outlasts the awaited task.
            const std::optional<McpAnswer> initialized =
                co_await postMcpMessage(operation, endpoint, session.headers(), initialize, false, &announcedSession);
            // The server may answer with another version than the one offered; any of the three
            // known ones is taken, while a missing or non-string version becomes "" and is
            // refused.
            const Json &offered = core::jsonMember(initialized->result, "protocolVersion");
            const QString version = offered.is_string() ? core::fromUtf8(offered.get<std::string>()) : QString();
            if (std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) == kProtocolVersions.end())
                throw core::ApiFailure(QStringLiteral("MCP 服务返回了不支持的协议版本"));
            if (!initialized->sessionId.isEmpty() && !validSessionId(initialized->sessionId))
                throw core::ApiFailure(QStringLiteral("MCP 会话标识无效"));
            // Set only after both checks, so every later headers() call carries the agreed version
            // and the session id. An empty id is fine: the server then keeps no session.
            session.protocolVersion = version;
            session.sessionId = initialized->sessionId;

            const Json notification{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
            // Awaited although it has no answer, so that the request below is not sent before the
            // server has taken the notification.
            const std::optional<McpAnswer> accepted =
                co_await postMcpMessage(operation, endpoint, session.headers(), notification, true);
            Q_UNUSED(accepted);
        }

        Json request{{"jsonrpc", "2.0"}, {"id", nextRequestId()}, {"method", textJson(method)},
                     {"params", core::jsonMap(params)}};
        if (!session.streamable && (method == u"tools/list" || method == u"tools/call"))
            request["params"]["meta"] = Json{{"auth", authBlock(settings)}};
        std::optional<McpAnswer> answer = co_await postMcpMessage(operation, endpoint, session.headers(), request);
        // A failed tool still arrives as a successful JSON-RPC result; only the literal true in
        // "isError" marks it, and results that are not objects pass through.
        if (answer->result.is_object() && core::jsonMember(answer->result, "isError") == Json(true))
            throw core::ApiFailure(QStringLiteral("MCP 工具执行失败"));
        result = std::move(answer->result);
    } catch (const core::FormatError &) {
        // Whatever part of the answer was not JSON or not UTF-8, the user sees one message.
        failure = std::make_exception_ptr(core::ApiFailure(QStringLiteral("MCP 返回了无效的协议内容")));
    } catch (...) {
        // Timeouts and cancellations land here too; letting them escape at this point would skip
        // the cleanup below.
        failure = std::current_exception();
    }

    // Stops the timer before the session end, which has its own limit: with the defaults a
    // streamable call may take 8,000 ms and then up to 1,000 ms more. From the removal on, cancel
    // and runningCount no longer see this call.
    operation->finish();
    state->running.removeOne(operation);
    // A session the server opened is ended even when the handshake failed after opening it.
    if (session.sessionId.isEmpty() && validSessionId(announcedSession))
        session.sessionId = announcedSession;
    // The headers are built from the session as far as the handshake got, so after an early
    // failure they still name the version first offered.
    if (session.streamable && !session.sessionId.isEmpty()) {
        QCoro::Task<void> ending = endMcpSession(endpoint, session.headers(), state->limits.sessionEnd);
        co_await std::move(ending);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<QString> RoomTools::tool(core::RoomSettings settings, QString name, Json arguments,
                                     std::optional<QString> siteCookie)
{
    // A refusal is an empty text, not an exception, and nothing is sent. The test belongs here
    // because call itself does not consult the switch or the allowlist.
    if (!settings.flag("mcpEnabled") || !allowed(settings, name))
        co_return QString();
    Json params{{"name", textJson(name)}, {"arguments", std::move(arguments)}};
    // QCoro tasks start at once, so call takes its hold on the shared state before this coroutine
    // first suspends; nothing after the wait may use this.
    QCoro::Task<Json> calling = call(settings, QStringLiteral("tools/call"), siteCookie, std::move(params));
    const Json result = co_await std::move(calling);

    core::Redaction redaction;
    redaction.addSecret(settings.apiKey);
    redaction.addSecret(settings.mcpKey);
    if (siteCookie)
        redaction.addCookie(*siteCookie);
    // Redaction must come before the cut: a 20-unit key starting at unit 3,990 would otherwise be
    // cut to its first 10 units, which no longer match the secret.
    const QString text = redaction.apply(mcpResultText(result));
    if (core::trimmedWhiteSpace(text).isEmpty())
        throw core::ApiFailure(QStringLiteral("MCP 工具没有返回内容"));
    co_return core::leftUtf16(text, kToolTextUnits);
}

// Names match exactly, case included, after trimming. " web_search , other" yields two names,
// while " , " yields none and so falls back to the defaults; an empty list therefore cannot switch
// the tools off.
bool RoomTools::allowed(const core::RoomSettings &settings, const QString &name)
{
    QStringList names;
    for (const QString &part : settings.option("mcpAllowlist").split(u',')) {
        const QString trimmed = core::trimmedWhiteSpace(part);
        if (!trimmed.isEmpty())
            names.append(trimmed);
    }
    if (names.isEmpty())
        names = {QStringLiteral("web_search"), QStringLiteral("understand_image")};
    return names.contains(name);
}

void RoomTools::cancel()
{
    // Stopping an operation can wake its call, which removes it from the running list; walking a
    // copy keeps the loop valid, and its shared pointers keep each operation alive.
    const QList<std::shared_ptr<McpOperation>> snapshot = m_state->running;
    for (const std::shared_ptr<McpOperation> &operation : snapshot)
        operation->stop();
}

qsizetype RoomTools::runningCount() const
{
    return m_state->running.size();
}

// The first form that fits decides. A "content" array ends the search even when it is empty, so a
// "structuredContent" beside it is ignored and tool then reports that nothing came back.
QString mcpResultText(const Json &result)
{
    if (result.is_string())
        return core::fromUtf8(result.get<std::string>());
    if (!result.is_object())
        return QString();
    const Json &content = core::jsonMember(result, "content");
    if (content.is_array()) {
        QStringList texts;
        for (const Json &part : content) {
            const Json &type = core::jsonMember(part, "type");
            // Parts of other types, such as images, are dropped without a trace in the text.
            if (part.is_object() && type.is_string() && type.get_ref<const std::string &>() == "text")
                texts.append(core::jsonText(part, "text"));
        }
        return texts.join(u'\n');
    }
    const Json &structured = core::jsonMember(result, "structuredContent");
    if (!structured.is_null())
        return core::jsonDumpText(structured);
    return core::jsonText(result, "text");
}

} // namespace room_context
