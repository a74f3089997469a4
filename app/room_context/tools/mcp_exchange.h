#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace room_context {

class McpOperation;

using McpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Byte budgets of one answer: an event of an event stream, the whole event stream, a plain body.
constexpr qint64 kMcpEventBytes = 262'144;
constexpr qint64 kMcpStreamBytes = 524'288;
constexpr qint64 kMcpAnswerBytes = 262'144;

// What the headers of a request depend on; the protocol version and session id change during
// the handshake, so the headers are built anew for every request.
struct McpSession
{
    bool relay = false;
    bool streamable = false;
    // The relay's origin and the site cookie, sent only to the relay.
    QString origin;
    std::optional<QString> siteCookie;
    // A checked header name, and the tool-server key it carries (never to the relay).
    QString keyHeader;
    QString key;
    QString protocolVersion;
    QString sessionId;

    McpHeaders headers() const;
};

struct McpAnswer
{
    core::Json result;
    // The response header "mcp-session-id", "" when absent.
    QString sessionId;
};

// One POST of a JSON-RPC message through the operation's client. A request's answer is read
// from a plain JSON body or from an event stream; a notification has no answer.
// Events without data are skipped. The answer's session id ("" when absent) is written to
// announcedSession as soon as the head arrives, so that a session the server opened can be ended
// even when the rest of the answer fails.
// Throws core::ApiFailure with the tool server's failure texts, core::FormatError for a body
// that is not JSON or not UTF-8, core::TransportError when the connection fails.
QCoro::Task<std::optional<McpAnswer>> postMcpMessage(std::shared_ptr<McpOperation> operation, QUrl endpoint,
                                                     McpHeaders headers, core::Json message, bool notification = false,
                                                     QString *announcedSession = nullptr);

// Ends a streamable session: a DELETE on a fresh client, waiting at most headLimit for the
// answer's head; every failure is ignored.
QCoro::Task<void> endMcpSession(QUrl endpoint, McpHeaders headers, std::chrono::milliseconds headLimit);

} // namespace room_context
