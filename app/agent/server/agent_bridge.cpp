/*
 * Answers the local agent server's HTTP requests: it checks the bearer key, the method and the
 * body, then hands a chat completion to AgentProviderBridge or answers an MCP call itself through
 * ToolGateway. start() makes the server, whose callback runs handle() as a detached coroutine for
 * an exchange. The bridge, the provider and the exchange can go away while handle() waits, so it
 * holds weak pointers and tests them before going on. Failures of both routes meet at the end of
 * handle(), where the path picks the form of the answer.
 */
#include "agent/server/agent_bridge.h"

#include "agent/base/agent_failure.h"
#include "agent/base/agent_logging.h"
#include "agent/http/agent_http_server.h"
#include "agent/server/agent_provider_bridge.h"
#include "agent/server/agent_request_body.h"
#include "agent/tools/tool_gateway.h"
#include "core/failures.h"
#include "core/random_ids.h"

#include <QStringDecoder>

namespace agent {

namespace {

using core::Json;

constexpr const char *kJsonType = "application/json; charset=utf-8";

const char *const kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// Compares without stopping at the first difference, so the time taken says nothing about how
// much of a guessed key was right.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all positions, so it ends as 0 only if every pair of bytes is
    // equal.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

Json parseObject(const QByteArray &raw)
{
    // Stateless makes a character cut off at the end of the body an error, instead of a state kept
    // for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(raw);
    if (decoder.hasError())
        throw core::FormatError(QStringLiteral("Request body is not UTF-8"));
    const Json body = core::parseJson(core::toUtf8(text), QStringLiteral("Request body is not JSON"));
    if (!body.is_object())
        throw core::FormatError(QStringLiteral("Request body must be a JSON object"));
    return body;
}

QByteArray encoded(const Json &value)
{
    return QByteArray::fromStdString(core::jsonDump(value));
}

bool isTimeout(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const agent_http::HttpBodyTimedOut &) {
        return true;
    } catch (const core::ReplyTimedOut &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// The key is 16 random bytes written as 32 hex digits. It is made once per bridge, so a new bridge
// refuses requests that carry the key of an earlier one.
AgentBridge::AgentBridge(ToolGateway *gateway, AgentProviderBridge *provider, QObject *parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_provider(provider)
    , m_bridgeKey(QString::fromLatin1(core::secureRandomBytes(16).toHex()))
{
}

AgentBridge::~AgentBridge() = default;

void AgentBridge::start()
{
    m_server = std::make_unique<agent_http::AgentHttpServer>([this](agent_http::HttpExchange *exchange) {
        core::runDetached(handle(exchange), core::logDroppedFailure(lcAgent(), "answering the agent failed"));
    });
    m_server->listen();
}

QString AgentBridge::uri() const
{
    // Port 0 stands for a server that is not there, before start() and after dispose().
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server ? m_server->port() : 0);
}

void AgentBridge::dispose()
{
    // The model calls are stopped before the connections they answer on are closed.
    if (m_provider)
        m_provider->cancel();
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

bool AgentBridge::authorized(const agent_http::HttpExchange &exchange) const
{
    const std::optional<QByteArray> value = exchange.head().singleHeader("authorization");
    // The whole header value is compared, so "bearer" in lower case is refused, as is a missing
    // value.
    return value && sameBytes(*value, "Bearer " + m_bridgeKey.toLatin1());
}

QCoro::Task<Json> AgentBridge::toolResult(Json params, Json id)
{
    const Json &name = core::jsonMember(params, "name");
    if (!name.is_string())
        throw core::FormatError(QStringLiteral("Tool name must be text"));
    // Arguments that are left out or null become an empty object; a list or a text is refused.
    Json arguments = core::jsonMember(params, "arguments");
    if (arguments.is_null())
        arguments = Json::object();
    if (!arguments.is_object())
        throw core::FormatError(QStringLiteral("Tool arguments must be an object"));
    if (!m_gateway)
        throw core::StateError(QStringLiteral("The tool gateway is gone"));
    // A request id of 7 reaches the gateway as "mcp:7".
    const Json result = co_await m_gateway->call(core::jsonString(name), std::move(arguments),
                                                  QStringLiteral("mcp:") + core::jsonScalarText(id));
    // The whole result travels as JSON text in one content part. isError is added for failures and
    // left out otherwise.
    Json answer = {{"content", Json::array({{{"type", "text"}, {"text", core::jsonDump(result)}}})}};
    if (agentResultIsError(result))
        answer["isError"] = true;
    co_return answer;
}

QCoro::Task<void> AgentBridge::handle(QPointer<agent_http::HttpExchange> exchange)
{
    QPointer<AgentBridge> self(this);
    // Comes before the body is read, so a refused request costs no buffer of up to kBodyBytes.
    if (!authorized(*exchange)) {
        exchange->respond(401);
        co_return;
    }
    if (exchange->method() != "POST") {
        exchange->respond(405);
        co_return;
    }
    const QByteArray path = exchange->path();
    Json requestId;
    // Tells a request that failed before the provider got it (400) from one that failed in the
    // provider's hands (502).
    bool handedOver = false;
    std::exception_ptr failure;
    try {
        const QByteArray raw = co_await exchange->readBody(m_bodyWait, kBodyBytes);
        if (!self || !exchange)
            co_return;
        const Json body = parseObject(raw);
        if (path == "/model/v1/chat/completions") {
            if (!m_provider)
                throw core::StateError(QStringLiteral("The model facade is gone"));
            handedOver = true;
            co_await m_provider->handle(exchange, body);
            if (exchange && !exchange->hasAnswered())
                exchange->respond(502);
            co_return;
        }
        if (path != "/mcp") {
            exchange->respond(404);
            co_return;
        }
        requestId = core::jsonMember(body, "id");
        // A JSON-RPC notification has no id and expects no result, so it is accepted without a
        // look at its method.
        if (requestId.is_null()) {
            exchange->respond(202);
            co_return;
        }
        const Json params = core::jsonMap(core::jsonMember(body, "params"));
        const QString method = core::jsonText(body, "method");
        Json result;
        if (method == u"initialize") {
            const Json &asked = core::jsonMember(params, "protocolVersion");
            std::string version = kProtocolVersions[0];
            // A client that asks for a listed version gets it back; any other value, or none,
            // leaves the first entry in place.
            for (const char *known : kProtocolVersions) {
                if (core::isText(asked, known))
                    version = known;
            }
            result = {{"protocolVersion", version},
                      {"capabilities", {{"tools", Json::object()}}},
                      {"serverInfo", {{"name", "orvessa"}, {"version", "0.6.8"}}}};
        } else if (method == u"ping") {
            result = Json::object();
        } else if (method == u"tools/list") {
            Json tools = Json::array();
            // Without a gateway the list is empty, whereas tools/call fails.
            if (m_gateway) {
                for (const AgentTool &tool : m_gateway->tools())
                    tools.push_back(tool.toJson());
            }
            result = {{"tools", std::move(tools)}};
        } else if (method == u"tools/call") {
            result = co_await toolResult(params, requestId);
        } else {
            throw core::FormatError(QStringLiteral("Unknown MCP method"));
        }
        if (!exchange)
            co_return;
        exchange->respond(200, kJsonType, encoded({{"jsonrpc", "2.0"}, {"id", requestId}, {"result", std::move(result)}}));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A streamed model answer that failed was already ended inside its stream.
    if (!exchange || exchange->hasAnswered())
        co_return;
    const QString message = core::failureMessage(failure, kAgentFailureFallback);
    try {
        if (path.startsWith("/model/")) {
            const std::optional<int> status = core::failureStatus(failure);
            // A status from 400 to 599 is passed on, so 429 stays 429. Without a usable one a
            // timeout gives 504, and after that handedOver decides between 502 and 400.
            const int code = status && *status >= 400 && *status <= 599 ? *status
                             : isTimeout(failure)                      ? 504
                             : handedOver                              ? 502
                                                                       : 400;
            exchange->respond(code, kJsonType,
                              encoded({{"error", {{"message", core::toUtf8(message)}, {"type", "invalid_request_error"}}}}));
        } else {
            // MCP failures go out with HTTP 200, as a result that carries isError and the message.
            // requestId is still null if the body failed before its id was read.
            exchange->respond(200, kJsonType,
                              encoded({{"jsonrpc", "2.0"},
                                       {"id", requestId},
                                       {"result", {{"isError", true},
                                                   {"content", Json::array({{{"type", "text"}, {"text", core::toUtf8(message)}}})}}}}));
        }
    } catch (const core::TransportError &) {
        // The failure could not be sent either, so the connection is dropped instead of being left
        // open without an answer.
        exchange->abort();
    }
}

} // namespace agent

#include "moc_agent_bridge.cpp"
