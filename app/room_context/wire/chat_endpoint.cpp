/*
 * Turns a typed address into the full chat URL and reads the wire protocol back from the end of
 * that URL's path. The path is what links the two steps: the suffix that roomChatEndpoint keeps or
 * completes is what roomProtocol later recognises, so the two suffix lists must change together.
 * turnChatEndpoint puts the site's own service ahead of the typed address, and the Claude checks
 * compare host and model exactly.
 */
#include "room_context/wire/chat_endpoint.h"

#include "core/endpoints.h"
#include "core/js_regex.h"
#include "core/room_settings.h"
#include "core/text_measure.h"
#include "room_context/wire/provider_hosts.h"

namespace room_context {
namespace {

constexpr int kOllamaPort = 11434;

int defaultPort(const QUrl &url)
{
    return url.scheme() == u"https" ? 443 : 80;
}

} // namespace

QString roomProtocol(const QUrl &endpoint)
{
    const QString path = endpoint.path();
    if (path.endsWith(u"/responses"))
        return QStringLiteral("responses");
    if (path.endsWith(u"/messages"))
        return QStringLiteral("anthropic");
    if (path.endsWith(u"/api/chat"))
        return QStringLiteral("ollama");
    return QStringLiteral("openai");
}

QUrl roomChatEndpoint(const QString &address)
{
    QUrl url = core::endpointUri(address);
    static const core::JsRegExp trailingSlashes(QStringLiteral("/+$"));
    const QString path = trailingSlashes.replace(url.path(), QString());

    // An address that already names its protocol keeps it, even on Anthropic's host; testing this
    // first also stops "/v1/messages" from being completed a second time.
    for (const auto suffix : {u"/responses", u"/messages", u"/api/chat", u"/chat/completions"}) {
        if (path.endsWith(suffix)) {
            url.setPath(path);
            return url;
        }
    }
    if (claudeApi(url)) {
        url.setPath(path + (path.endsWith(u"/v1") ? QStringLiteral("/messages") : QStringLiteral("/v1/messages")));
        return url;
    }
    // Messages-compatible paths that other services offer under ".../anthropic".
    if (path.endsWith(u"/anthropic")) {
        url.setPath(path + QStringLiteral("/v1/messages"));
        return url;
    }
    // Without a port in the address the scheme's default counts, so this branch needs an explicit
    // 11434. A path such as "/v1" on that port falls through to compatibleEndpoint.
    if (url.port(defaultPort(url)) == kOllamaPort && (path.isEmpty() || path == u"/api")) {
        url.setPath(QStringLiteral("/api/chat"));
        return url;
    }
    return core::compatibleEndpoint(address);
}

TurnEndpoint turnChatEndpoint(const core::RoomSettings &settings)
{
    if (std::optional<QUrl> official = settings.officialChatEndpoint()) {
        // The site's address passes the same check as every address the user types.
        core::endpointUri(settings.siteUrl);
        return {std::move(*official), true};
    }
    return {roomChatEndpoint(settings.llmUrl), false};
}

bool claudeApi(const QUrl &endpoint)
{
    return endpoint.host() == kAnthropicApiHost;
}

QString claudeWorkspaceId(const QString &text)
{
    static const core::JsRegExp workspace(QStringLiteral("^wrkspc_[\\w-]{1,120}$"));
    const QString trimmed = core::trimmedWhiteSpace(text);
    return workspace.test(trimmed) ? trimmed : QString();
}

bool claudeFallback(const QUrl &endpoint, const QString &model)
{
    // The anchors demand the whole name: "claude-opus-5" and "claude-opus-5-5" match, a name with
    // a further suffix does not.
    static const core::JsRegExp fallbackModels(QStringLiteral("^claude-(?:fable-5-1|opus-5(?:-5)?|sonnet-5-5)$"));
    return claudeApi(endpoint) && fallbackModels.test(core::trimmedWhiteSpace(model));
}

} // namespace room_context
