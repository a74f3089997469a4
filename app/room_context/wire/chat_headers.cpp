/*
 * Builds the ordered header list of a chat request. roomChatHeaders starts with the common pair,
 * lets the endpoint's protocol decide how the key travels, and then adds what one host needs.
 * roomMessagesHeaders holds the Messages part and sets no content type when it is called on its
 * own.
 */
#include "room_context/wire/chat_headers.h"

#include "core/endpoints.h"
#include "core/room_settings.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/provider_hosts.h"

namespace room_context {

QString headerValue(const HeaderList &headers, const QString &name)
{
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

HeaderList roomChatHeaders(const core::RoomSettings &settings, const QUrl &endpoint, bool respectRefusal)
{
    HeaderList headers = {
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
        {QStringLiteral("Accept"), QStringLiteral("text/event-stream")},
    };
    // Decided by the path, not the host, so a proxy ending in "/messages" gets "x-api-key" as
    // well.
    if (roomProtocol(endpoint) == u"anthropic") {
        headers += roomMessagesHeaders(endpoint, settings.apiKey, settings.model,
                                       settings.option("anthropicWorkspaceId"), respectRefusal);
    } else if (!settings.apiKey.isEmpty()) {
        // With an empty key the header is left out instead of sending a bare "Bearer ".
        headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + settings.apiKey});
    }
    if (endpoint.host() == kOpenRouterApiHost) {
        // Reduced to the origin, so the path and query of the site address are not sent; an
        // unusable site address throws here.
        headers.append({QStringLiteral("HTTP-Referer"), core::originOf(core::endpointUri(settings.siteUrl))});
        headers.append({QStringLiteral("X-OpenRouter-Title"), QStringLiteral("Orvessa Vizid")});
    }
    return headers;
}

HeaderList roomMessagesHeaders(const QUrl &endpoint, const QString &key, const QString &model,
                               const QString &workspaceId, bool respectRefusal)
{
    HeaderList headers;
    if (!key.isEmpty())
        headers.append({QStringLiteral("x-api-key"), key});
    headers.append({QStringLiteral("anthropic-version"), QStringLiteral("2023-06-01")});
    if (claudeApi(endpoint)) {
        // An id that breaks the pattern comes back empty and is dropped, not sent.
        const QString workspace = claudeWorkspaceId(workspaceId);
        if (!workspace.isEmpty())
            headers.append({QStringLiteral("anthropic-workspace-id"), workspace});
    }
    if (!respectRefusal && claudeFallback(endpoint, model))
        headers.append({QStringLiteral("anthropic-beta"), QStringLiteral("server-side-fallback-2026-07-01")});
    return headers;
}

} // namespace room_context
