/*
 * Chooses how a turn travels and derives the address, headers and protocol names from that choice.
 * decide fixes the connection and leaves deepseek false; the caller sets that flag before the
 * other methods, since their results depend on it. The site address and origin are filled only for
 * connections that pass through the site.
 */
#include "providers/llm_route.h"

#include "core/build_settings.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "providers/deepseek.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/provider_hosts.h"

namespace providers {

LlmRoute LlmRoute::decide(const core::RoomSettings &settings)
{
    LlmRoute route;
    const room_context::TurnEndpoint endpoint = room_context::turnChatEndpoint(settings);
    route.chatEndpoint = endpoint.url;
    if (endpoint.official) {
        route.connection = Connection::Official;
    } else {
        // Either the explicit choice of the site or its placeholder key marks settings meant for
        // the official service. Going on would send that placeholder to some other provider as if
        // it were a real key.
        if (settings.option("llmConnection") == u"site"
            || settings.apiKey == core::buildSettings().siteSessionKeyPlaceholder)
            throw core::ApiFailure(QStringLiteral("站内直供地址与当前站点不匹配，请重新选择连接方式"));
        if (settings.flag("llmProxy", false) && room_context::roomProtocol(route.chatEndpoint) != u"ollama")
            route.connection = Connection::Relay;
    }
    // A direct connection never reads the site address, so an unusable one must not stop it.
    if (route.connection != Connection::Direct) {
        route.site = core::endpointUri(settings.siteUrl);
        route.siteOrigin = core::originOf(route.site);
    }
    return route;
}

void LlmRoute::checkRelay() const
{
    if (isRelay() && deepseek && chatEndpoint.host() != room_context::kDeepseekApiHost)
        throw core::ApiFailure(QStringLiteral("自定义网关请关闭代理并使用直连"));
}

QString LlmRoute::answerKind() const
{
    // The relay answers in its own form, except on the DeepSeek path, where the answer keeps the
    // protocol of the endpoint.
    return isRelay() && !deepseek ? QStringLiteral("proxy") : room_context::roomProtocol(chatEndpoint);
}

QString LlmRoute::toolProtocol() const
{
    return deepseek ? QStringLiteral("openai") : room_context::roomProtocol(chatEndpoint);
}

QUrl LlmRoute::requestUrl(const core::RoomSettings &settings) const
{
    // The leading slash replaces whatever path the site address has: a site ending in /room/ still
    // gives /api/chat/stream at the root of the host.
    if (isRelay())
        return site.resolved(QUrl(deepseek ? QStringLiteral("/api/chat/deepseek/chat/completions")
                                           : QStringLiteral("/api/chat/stream")));
    return deepseek ? Deepseek::endpoint(settings) : chatEndpoint;
}

room_context::HeaderList LlmRoute::headers(const core::RoomSettings &settings, const QUrl &requestUrl,
                                           const std::optional<QString> &cookie, const QString &expectedAccount,
                                           bool respectRefusal) const
{
    // The provider gets neither the cookie nor the expected account; both are used only below.
    if (connection == Connection::Direct)
        return room_context::roomChatHeaders(settings, requestUrl, respectRefusal);
    // The site's cookie goes only to the site's own addresses.
    room_context::HeaderList headers{
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
        {QStringLiteral("Accept"), QStringLiteral("text/event-stream")},
        {QStringLiteral("Origin"), siteOrigin},
        {QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")},
    };
    if (cookie && !cookie->isEmpty())
        headers.append({QStringLiteral("Cookie"), *cookie});
    if (connection == Connection::Official) {
        headers.append({QStringLiteral("X-Official-Expected-Account"), expectedAccount});
        // Made anew on each call, so calling headers again for the same request would give it a
        // different key.
        headers.append({QStringLiteral("Idempotency-Key"), core::newTurnId()});
    } else if (deepseek) {
        headers.append({QStringLiteral("X-Deepseek-Key"), settings.apiKey});
    }
    return headers;
}

} // namespace providers
