#pragma once

#include <QString>
#include <QUrl>

namespace core {
class RoomSettings;
}

namespace room_context {

// The chat endpoint of a turn, worked out in one place for the route, the wire and the engine.
struct TurnEndpoint
{
    QUrl url;
    // The site's hosted model service (core::RoomSettings::officialChatEndpoint).
    bool official = false;
};

// The site's model service when the chat address points at it, else roomChatEndpoint of the
// address: the one resolver of a chat endpoint for the turn, the wire, the agent, DeepSeek's
// extensions and the settings' checks. Throws core::FormatError for unusable addresses (the
// site's included).
TurnEndpoint turnChatEndpoint(const core::RoomSettings &settings);

// The wire protocol an endpoint speaks: "openai", "responses", "anthropic" or "ollama", read from
// the end of its path as it stands.
QString roomProtocol(const QUrl &endpoint);

// The full chat endpoint for the address the user typed: the path of its protocol is completed
// and trailing "/" removed; the query stays. Throws core::FormatError for unusable addresses.
QUrl roomChatEndpoint(const QString &address);

// True when the endpoint is on Anthropic's own API host.
bool claudeApi(const QUrl &endpoint);

// The trimmed workspace id when it is "wrkspc_" and 1 to 120 word characters or "-", else "".
QString claudeWorkspaceId(const QString &text);

// True when Anthropic's API is asked for a model that has a server-side fallback.
bool claudeFallback(const QUrl &endpoint, const QString &model);

} // namespace room_context
