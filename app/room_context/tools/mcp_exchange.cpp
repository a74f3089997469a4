/*
 * Sends one JSON-RPC message to an MCP endpoint by HTTP POST and brings back its result.
 * postMcpMessage waits for the response head, checks the status, then reads the answer from an
 * event stream or a plain body, depending on the content type. Its waits run under
 * McpOperation::guard and share that operation, so the operation's timer bounds the exchange.
 * McpSession::headers prepares the headers such a request carries, and endMcpSession closes a
 * session on its own, with a separate network manager and time limit. Failures travel as
 * exceptions with texts for the user.
 */
#include "room_context/tools/mcp_exchange.h"

#include "core/failures.h"
#include "core/http_exchange.h"
#include "core/js_regex.h"
#include "core/provider_failure.h"
#include "core/stream/model_frames.h"
#include "room_context/tools/mcp_operation.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroAsyncGenerator>

namespace room_context {
namespace {

using core::isText;
using core::Json;

// Waits are bounded by the operation's own timer, which aborts the request when it fires.
constexpr std::chrono::milliseconds kUnbounded = std::chrono::hours(24);

const QString kStreamEnded = QStringLiteral("MCP 流在返回结果前中断");
const QString kInvalidContent = QStringLiteral("MCP 返回了无效的协议内容");
const QString kConnectionFailed = QStringLiteral("MCP 服务连接失败，请检查端点和网络");

[[noreturn]] void connectionFailed()
{
    throw core::TransportError(kConnectionFailed);
}

QNetworkRequest requestWith(const QUrl &endpoint, const McpHeaders &headers)
{
    QNetworkRequest request = core::manualRequest(endpoint);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

// The body as it arrives; a stopped operation fails with its own failure, not the broken
// connection that stopping causes.
QCoro::AsyncGenerator<QByteArray> replyChunks(std::shared_ptr<McpOperation> operation, QPointer<QNetworkReply> reply)
{
    return core::replyChunks(reply, core::ReplyReading{.idle = kUnbounded,
                                                       .idleMessage = kConnectionFailed,
                                                       .brokenMessage = kConnectionFailed,
                                                       .check = [operation] { operation->check(); }});
}

// The first message of the stream that answers requestId; notifications and other answers
// before it are skipped. Reading stops there.
QCoro::Task<Json> readEventStreamAnswer(std::shared_ptr<McpOperation> operation, QPointer<QNetworkReply> reply,
                                        Json requestId)
{
    QCoro::AsyncGenerator<core::WireFrame> frames =
        core::modelFrames(replyChunks(operation, reply),
                          core::FrameOptions{.eventBytes = kMcpEventBytes, .ndjson = false, .wireBytes = kMcpStreamBytes});
    auto frame = co_await frames.begin();
    while (frame != frames.end()) {
        // An event without data only marks a point to resume from.
        if ((*frame).data.isEmpty()) {
            co_await ++frame;
            continue;
        }
        Json message = core::jsonMap(core::parseJson((*frame).data, kInvalidContent));
        if (!isText(core::jsonMember(message, "jsonrpc"), "2.0"))
            throw core::ApiFailure(QStringLiteral("MCP JSON-RPC 无效"));
        const bool hasMethod = !core::jsonMember(message, "method").is_null();
        const Json &id = core::jsonMember(message, "id");
        // In JSON-RPC a method with an id is a request that expects a reply. This client answers
        // none, so it fails at once instead of leaving the server waiting; a method without an id
        // is a notification and is skipped.
        if (hasMethod && !id.is_null())
            throw core::ApiFailure(QStringLiteral("MCP 服务要求尚未启用的客户端功能"));
        // Ids are compared as JSON values, so the number 3 is not answered by the text "3".
        if (id == requestId && !hasMethod)
            co_return message;
        co_await ++frame;
    }
    // The stream closed in good order but never carried the answer.
    throw core::ApiFailure(kStreamEnded);
}

// A plain body must be the answer itself: there is nothing to skip to, so a wrong id is a failure
// here, whereas the event stream reads on.
QCoro::Task<Json> readPlainAnswer(std::shared_ptr<McpOperation> operation, QPointer<QNetworkReply> reply,
                                  Json requestId)
{
    QByteArray body;
    QCoro::AsyncGenerator<QByteArray> chunks = replyChunks(operation, reply);
    auto chunk = co_await chunks.begin();
    while (chunk != chunks.end()) {
        body += *chunk;
        // Tested after every chunk, so an oversized body is given up while it arrives. A body of
        // exactly kMcpAnswerBytes is still accepted.
        if (body.size() > kMcpAnswerBytes)
            throw core::ApiFailure(QStringLiteral("MCP 返回内容过大"));
        co_await ++chunk;
    }
    Json message = core::jsonMap(core::parseJson(body, kInvalidContent));
    if (!isText(core::jsonMember(message, "jsonrpc"), "2.0") || core::jsonMember(message, "id") != requestId)
        throw core::ApiFailure(QStringLiteral("MCP 返回了不匹配的请求标识"));
    co_return message;
}

} // namespace

// Builds the headers for one of two routes. Through the relay the request carries the origin and,
// if there is one, the site cookie, but never the key; a direct request carries the key, if set,
// in the configured header.
McpHeaders McpSession::headers() const
{
    McpHeaders headers;
    const auto add = [&headers](const QByteArray &name, const QByteArray &value) { headers.append({name, value}); };
    add("Content-Type", "application/json");
    add("Accept", "application/json, text/event-stream");
    if (relay) {
        add("Origin", origin.toUtf8());
        add("X-Requested-With", "XMLHttpRequest");
        if (siteCookie && !siteCookie->isEmpty())
            add("Cookie", siteCookie->toUtf8());
    } else if (!key.isEmpty()) {
        static const core::JsRegExp bearer(QStringLiteral("^Bearer\\s"), QStringLiteral("i"));
        const bool authorization = keyHeader.compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0;
        // For the authorization header the key "abc" becomes "Bearer abc", while "bearer abc"
        // already has its scheme and stays as it is. Under any other header name the key is sent
        // unchanged.
        const QString value = authorization && !bearer.test(key) ? QStringLiteral("Bearer ") + key : key;
        add(keyHeader.toLatin1(), value.toUtf8());
    }
    if (streamable)
        add("MCP-Protocol-Version", protocolVersion.toUtf8());
    if (!sessionId.isEmpty())
        add("MCP-Session-Id", sessionId.toLatin1());
    return headers;
}

// The arguments are taken by value because a coroutine outlives the call expression that started
// it. announcedSession is the exception: when given, it must stay valid until the head has been
// handled. An empty result means an accepted notification; a request gives an answer or throws.
QCoro::Task<std::optional<McpAnswer>> postMcpMessage(std::shared_ptr<McpOperation> operation, QUrl endpoint,
                                                     McpHeaders headers, Json message, bool notification,
                                                     QString *announcedSession)
{
    core::ReplyCloser closer{operation->post(requestWith(endpoint, headers), QByteArray::fromStdString(core::jsonDump(message)))};
    const QPointer<QNetworkReply> reply = closer.reply;
    QCoro::Task<bool> waiting = core::waitForReplyHead(reply, kUnbounded);
    const bool headArrived = co_await McpOperation::guard(operation, std::move(waiting));
    // The outcome of the wait is not used, because the two tests below cover it: the reply may
    // have been deleted during the suspension, which clears the QPointer, and a connection that
    // failed before any HTTP response has no status code.
    Q_UNUSED(headArrived);
    if (!reply)
        connectionFailed();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        connectionFailed();
    const QString sessionId = QString::fromLatin1(reply->rawHeader("mcp-session-id"));
    // Stored before the status is judged, so the caller learns the session id even when this call
    // then throws.
    if (announcedSession)
        *announcedSession = sessionId;
    const int status = statusAttribute.toInt();
    // Redirects count as failures too, since only 200 to 299 pass.
    if (status < 200 || status > 299)
        throw core::providerFailure(QStringLiteral("MCP"), status);
    if (notification) {
        // A notification has no answer to read, so only "accepted" and "no content" will do; even
        // a 200 is rejected.
        if (status == 202 || status == 204)
            co_return std::nullopt;
        throw core::ApiFailure(QStringLiteral("MCP 未接受初始化通知"));
    }

    const Json requestId = core::jsonMember(message, "id");
    // Lower-cased and searched rather than compared, so "Text/Event-Stream; charset=utf-8" is
    // recognised. Any other type, or none, is read as a plain body.
    const bool eventStream = reply->rawHeader("Content-Type").toLower().contains("text/event-stream");
    Json answer;
    if (eventStream) {
        QCoro::Task<Json> reading = readEventStreamAnswer(operation, reply, requestId);
        answer = co_await McpOperation::guard(operation, std::move(reading));
    } else {
        QCoro::Task<Json> reading = readPlainAnswer(operation, reply, requestId);
        answer = co_await McpOperation::guard(operation, std::move(reading));
    }
    // The server's own error text is not passed on; the user sees this fixed hint. An "error"
    // member that is null counts as no error.
    if (!core::jsonMember(answer, "error").is_null())
        throw core::ApiFailure(QStringLiteral("MCP 工具调用失败，请检查端点、Key 和工具权限"));
    // Tests for presence, not value: a "result" of null is a valid answer.
    if (!answer.contains("result"))
        throw core::ApiFailure(QStringLiteral("MCP 未返回结果"));
    co_return McpAnswer{answer["result"], sessionId};
}

// Has no operation to bound it, so headLimit alone limits the wait. The server's status is not
// looked at, so a server that declines the DELETE goes unnoticed.
QCoro::Task<void> endMcpSession(QUrl endpoint, McpHeaders headers, std::chrono::milliseconds headLimit)
{
    QNetworkAccessManager *client = core::newNetworkManager(nullptr);
    core::ReplyCloser closer{client->sendCustomRequest(requestWith(endpoint, headers), "DELETE")};
    const bool headArrived = co_await core::waitForReplyHead(closer.reply, headLimit);
    Q_UNUSED(headArrived);
    // Deletion is left to the event loop, which runs after closer has gone out of scope, so the
    // reply is finished with before its manager disappears.
    client->deleteLater();
}

} // namespace room_context
