#pragma once

#include "core/json.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace room_context {

// The path of the site's own tool relay, reached with the site's cookie.
inline const QString kMcpRelayPath = QStringLiteral("/api/mcp/token-plan");

// The address of the configured tool server: the relay path on the site's origin, or an https
// address (http only on the local machine) without user information, query or fragment.
// Throws the format error of an unusable address, or core::ApiFailure
// "MCP 端点须使用 HTTPS，本机服务可用 HTTP".
QUrl roomMcpEndpoint(const core::RoomSettings &settings);

// Time limits of the tool-server client; tests shorten them.
struct RoomToolLimits
{
    // A whole call, handshake included; through the site's relay.
    std::chrono::milliseconds operation{8000};
    std::chrono::milliseconds relay{45000};
    // How long the end of a streamable session waits for the server's answer.
    std::chrono::milliseconds sessionEnd{1000};
};

// The client of the room's tool server (MCP over JSON-RPC 2.0): one request per operation, over a
// plain POST that carries the key inside its parameters (also the site's relay) or MCP's
// streamable HTTP transport. Every operation has its own network client and time limit and can
// be cancelled. Calls may outlive the object; destroying it cancels them.
class RoomTools
{
public:
    using Limits = RoomToolLimits;

    explicit RoomTools(Limits limits = {});
    ~RoomTools();
    RoomTools(const RoomTools &) = delete;
    RoomTools &operator=(const RoomTools &) = delete;

    // The JSON-RPC result of method. Throws core::ApiFailure with the tool server's failure
    // texts, core::TransportError when the server cannot be reached, and the address errors of
    // roomMcpEndpoint.
    QCoro::Task<core::Json> call(core::RoomSettings settings, QString method, std::optional<QString> siteCookie,
                                 core::Json params = core::Json::object());

    // The answer of one tool for the model: its text with the user's secrets replaced by
    // "[redacted]", at most 4,000 UTF-16 units; "" when tools are off or the tool is not allowed.
    // Throws what call throws, and "MCP 工具没有返回内容" for an empty answer.
    QCoro::Task<QString> tool(core::RoomSettings settings, QString name, core::Json arguments,
                              std::optional<QString> siteCookie);

    // Whether the option "mcpAllowlist" (comma-separated names; empty stands for "web_search"
    // and "understand_image") names the tool.
    static bool allowed(const core::RoomSettings &settings, const QString &name);

    // Stops every running operation; each of their calls fails with "MCP 工具调用已取消".
    void cancel();

    qsizetype runningCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The text of a tool result: a text as it is; the "text" parts of a "content" list joined with
// "\n"; else the JSON of "structuredContent"; else the object's "text"; else "".
QString mcpResultText(const core::Json &result);

} // namespace room_context
