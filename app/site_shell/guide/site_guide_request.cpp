/*
 * Turns the room's model settings into a chat request for the guide and reads the answer's text
 * back out. SiteGuideModelStatus::read normalises the address and decides whether a model can be
 * used; siteGuideRequest takes that status and either wraps the question for the site's relay or
 * builds headers and body for the endpoint itself. The format follows from the endpoint's host and
 * path and the model's name, so the normalising in siteGuideEndpoint has to come before the tests.
 * siteGuideReply is not told which format was used and tries the known reply shapes in turn.
 */
#include "site_shell/guide/site_guide_request.h"

#include "core/endpoints.h"
#include "core/room_settings.h"
#include "core/text_measure.h"
#include "room_context/wire/chat_body.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/provider_hosts.h"

#include "failure.h"

#include <QRegularExpression>

namespace site_shell {

namespace {

constexpr int kOllamaPort = 11434;
constexpr int kMaxOutputTokens = 900;
constexpr double kTemperature = 0.25;
constexpr int kHistoryEntries = 8;
// Counted in UTF-16 units and applied to each history entry by itself, not to the history as a
// whole.
constexpr int kHistoryEntryUnits = 2400;

bool isResponsesHost(const QString &host)
{
    return host == room_context::kOpenAiApiHost || host == room_context::kXaiApiHost;
}

// The path with at most one trailing "/" equals path, or ends with it when atEnd.
bool pathIs(const QUrl &endpoint, const QString &path, bool atEnd = false)
{
    QString own = endpoint.path();
    if (own.endsWith(u'/'))
        own.chop(1);
    // With atEnd a prefix is allowed, so "/team/v1/responses" still counts as "/v1/responses".
    return atEnd ? own.endsWith(path) : own == path;
}

core::Json message(const char *role, const QString &content)
{
    return {{"role", role}, {"content", core::toUtf8(content)}};
}

} // namespace

// Completes an address as people type it into the full chat endpoint: "localhost" becomes the http
// address of localhost on port 11434 with the path "/api/chat". A path that already names an
// endpoint is kept apart from its trailing slashes. An unusable address can end in a
// platform::Failure, which read catches.
QUrl siteGuideEndpoint(const QString &address)
{
    QString text = address.trimmed();
    // Without a scheme, "localhost:11434" would parse with "localhost" as its scheme. The pattern
    // wants a colon, a slash or the end after the host, so a longer name that merely starts with
    // "localhost" is left alone.
    static const QRegularExpression bareLocal(QStringLiteral("^(?:localhost|127\\.0\\.0\\.1|\\[::1\\])(?::|/|$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (bareLocal.match(text).hasMatch())
        text.prepend(QStringLiteral("http://"));
    QUrl url = core::endpointUri(text);
    QString path = url.path();
    // Removes the slashes at the end so that "/v1/" and "/v1" compare equal below and a lone "/"
    // counts as empty.
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString host = url.host();
    // A loopback address without a port, or with Ollama's, is taken to be Ollama and brought to
    // one spelling: http, localhost, 11434. Another port, such as 8080, means a different local
    // server and keeps its address.
    if (core::isLoopbackHost(host) && (url.port() == -1 || url.port() == kOllamaPort)) {
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("localhost"));
        url.setPort(kOllamaPort);
        // Ollama offers its own chat format and an OpenAI-compatible one under "/v1"; the path
        // given decides which is used.
        if (path.isEmpty() || path == u"/api")
            path = QStringLiteral("/api/chat");
        else if (path == u"/v1")
            path = QStringLiteral("/v1/chat/completions");
    } else if (isResponsesHost(host) && path == u"/v1") {
        path = QStringLiteral("/v1/responses");
    } else if ((host == room_context::kMimoApiHost || host == room_context::kMimoTokenPlanHost) && path == u"/v1") {
        path = QStringLiteral("/v1/chat/completions");
    }
    url.setPath(path);
    return url;
}

bool siteGuideLocal(const QUrl &endpoint)
{
    const QString host = endpoint.host();
    return endpoint.scheme() == u"http" && (core::isLoopbackHost(host) || host == u"10.0.2.2") && endpoint.port() == kOllamaPort;
}

// Address and model name are searched as one text, so a match in either is enough: a model named
// "minimax-m2" selects the Messages format whatever its host, as case is ignored.
bool siteGuideMessagesApi(const QUrl &endpoint, const QString &model)
{
    const QString text = endpoint.toString() + u' ' + model.trimmed();
    const QString needles[] = {
        room_context::kAnthropicApiHost,
        room_context::kAnthropicDomain + QStringLiteral("/v1/messages"),
        room_context::kMiniMaxMainlandDomain + QStringLiteral("/anthropic"),
        QStringLiteral("/anthropic/v1/messages"),
        QStringLiteral("MiniMax-M2"),
    };
    return std::any_of(std::begin(needles), std::end(needles),
                       [&](const QString &needle) { return text.contains(needle, Qt::CaseInsensitive); });
}

SiteGuideModelStatus SiteGuideModelStatus::read(const core::RoomSettings &settings)
{
    QUrl endpoint;
    try {
        endpoint = siteGuideEndpoint(settings.llmUrl);
    } catch (const platform::Failure &) {
        // An address that cannot be used yields a default status instead of an exception, so
        // callers can ask for the status while the settings are half filled in.
        return {};
    }
    const bool local = siteGuideLocal(endpoint);
    const QString model = settings.model.trimmed();
    // Outside demo mode a model name is needed, and also a key unless the endpoint is local. Both
    // are trimmed first, so blanks count as missing.
    const bool available = !settings.demo && !model.isEmpty() && (local || !settings.apiKey.trimmed().isEmpty());
    // The model name is given only when it is available, while the endpoint is passed on in either
    // case.
    return {.available = available, .local = local, .model = available ? model : QString(), .endpoint = endpoint};
}

// Other roles are dropped before counting, so the limit of eight applies to messages that are
// really sent. Each is rebuilt with role and content alone, which keeps further stored fields out
// of the request.
core::Json siteGuideHistory(const core::Json &entries)
{
    core::Json kept = core::Json::array();
    for (const core::Json &entry : core::jsonRows(entries)) {
        const QString role = core::jsonText(entry, "role");
        if (role == u"user" || role == u"assistant")
            kept.push_back(entry);
    }
    core::Json history = core::Json::array();
    // The sizes are unsigned, so the comparison guards the subtraction against wrapping on short
    // histories. With 11 kept entries from is 3, and entries 3 to 10 are sent.
    const size_t from = kept.size() > kHistoryEntries ? kept.size() - kHistoryEntries : 0;
    for (size_t i = from; i < kept.size(); ++i) {
        const QString content = core::jsonScalarText(core::jsonMember(kept[i], "content"));
        history.push_back({{"role", kept[i]["role"]}, {"content", core::toUtf8(core::leftUtf16(content, kHistoryEntryUnits))}});
    }
    return history;
}

// The branches run from the most specific test to the general one, and their order matters because
// the model's name alone can satisfy siteGuideMessagesApi. The last branch is the common chat
// completions format.
core::Json siteGuideRequestBody(const core::RoomSettings &settings, const QUrl &endpoint, const QString &systemPrompt,
                                const core::Json &history, const QString &question)
{
    const QString model = settings.model.trimmed();
    core::Json messages = history;
    messages.push_back(message("user", question));
    // For the formats that expect the system prompt as the first message. The Responses and
    // Messages formats carry it in a field of its own and use messages as it is.
    const auto withSystem = [&] {
        core::Json all = core::Json::array({message("system", systemPrompt)});
        all.insert(all.end(), messages.begin(), messages.end());
        return all;
    };
    if (siteGuideLocal(endpoint) && pathIs(endpoint, QStringLiteral("/api/chat"))) {
        // Ollama streams unless told otherwise, and siteGuideReply reads one complete JSON value.
        return {{"model", core::toUtf8(model)}, {"messages", withSystem()}, {"stream", false},
                {"options", {{"temperature", kTemperature}}}};
    }
    // This format names the token limit max_output_tokens, and no temperature is sent with it.
    if (isResponsesHost(endpoint.host()) && pathIs(endpoint, QStringLiteral("/v1/responses"), true)) {
        return {{"model", core::toUtf8(model)}, {"instructions", core::toUtf8(systemPrompt)}, {"input", messages},
                {"max_output_tokens", kMaxOutputTokens}};
    }
    if (siteGuideMessagesApi(endpoint, model)) {
        core::Json body = {{"model", core::toUtf8(model)}, {"system", core::toUtf8(systemPrompt)}, {"messages", messages}};
        const core::Json options = room_context::roomMessagesOptions(
            endpoint, model, {.maxTokens = kMaxOutputTokens, .respectRefusal = false, .temperature = core::Json(kTemperature)});
        // The options are laid over the basic body and may replace its fields. stream is set after
        // them so that it stays false.
        for (const auto &[key, value] : options.items())
            body[key] = value;
        body["stream"] = false;
        return body;
    }
    const QString text = endpoint.toString() + u' ' + model;
    // Moonshot's host and models with "kimi" in their name get the temperature 1, the others here
    // 0.25. Searching the name as well covers such a model offered by another host.
    const bool fixedTemperature = text.contains(room_context::kMoonshotApiHost, Qt::CaseInsensitive)
        || text.contains(QStringLiteral("kimi"), Qt::CaseInsensitive);
    return {{"model", core::toUtf8(model)}, {"messages", withSystem()},
            {"temperature", fixedTemperature ? core::Json(1) : core::Json(kTemperature)}};
}

// The header choice rests on claudeApi and the body choice on siteGuideMessagesApi, so support for
// a new host has to be considered in both places.
room_context::HeaderList siteGuideHeaders(const core::RoomSettings &settings, const QUrl &endpoint)
{
    room_context::HeaderList headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    // Returns before the key is touched, so a key left in the settings is not sent to a local
    // server.
    if (siteGuideLocal(endpoint))
        return headers;
    if (room_context::claudeApi(endpoint)) {
        headers += room_context::roomMessagesHeaders(endpoint, settings.apiKey, settings.model.trimmed(),
                                                     settings.option("anthropicWorkspaceId"));
    } else {
        headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + settings.apiKey});
    }
    if (endpoint.host() == room_context::kOpenRouterApiHost) {
        // OpenRouter uses these two headers to attribute requests to an app. Only the site's
        // origin is given, not its full address.
        headers.append({QStringLiteral("HTTP-Referer"), core::originOf(core::endpointUri(settings.siteUrl))});
        headers.append({QStringLiteral("X-OpenRouter-Title"), QStringLiteral("Orvessa Vizid Guide")});
    }
    return headers;
}

// Tries output_text, then the Responses output list, then Messages content blocks, then the
// single-text shapes. The result is trimmed, and an empty string means that no text was found.
QString siteGuideReply(const core::Json &value)
{
    const core::Json object = core::jsonMap(value);
    const core::Json &outputText = core::jsonMember(object, "output_text");
    // A string here settles the reply even if it is empty; the later shapes are not tried.
    if (outputText.is_string())
        return core::jsonString(outputText).trimmed();
    QStringList parts;
    for (const core::Json &item : core::jsonRows(core::jsonMember(object, "output"))) {
        for (const core::Json &content : core::jsonRows(core::jsonMember(item, "content"))) {
            // Items of other types, such as reasoning, carry no answer text and are skipped.
            if (core::isText(core::jsonMember(content, "type"), "output_text") || core::isText(core::jsonMember(content, "type"), "text"))
                parts.append(core::jsonText(content, "text"));
        }
    }
    QString joined = parts.join(u'\n').trimmed();
    if (!joined.isEmpty())
        return joined;
    // The list may still hold blank parts from the output search, which would otherwise end up in
    // this result.
    parts.clear();
    for (const core::Json &content : core::jsonRows(core::jsonMember(object, "content"))) {
        if (core::isText(core::jsonMember(content, "type"), "text"))
            parts.append(core::jsonText(content, "text"));
    }
    joined = parts.join(u'\n').trimmed();
    if (!joined.isEmpty())
        return joined;
    const core::Json choices = core::jsonRows(core::jsonMember(object, "choices"));
    // front() on an empty array is undefined, so an empty object stands in and its lookups come
    // out null.
    const core::Json choice = choices.empty() ? core::Json::object() : choices.front();
    const core::Json choiceMessage = core::jsonMap(core::jsonMember(choice, "message"));
    const core::Json message = core::jsonMap(core::jsonMember(object, "message"));
    // The pointers refer into the named locals above, which must therefore live until the loop is
    // done. message.content is where Ollama's own format puts the reply.
    const core::Json *candidates[] = {
        &core::jsonMember(choiceMessage, "content"),
        &core::jsonMember(choice, "text"),
        &core::jsonMember(message, "content"),
        &core::jsonMember(object, "response"),
        &core::jsonMember(object, "reply"),
    };
    // The first candidate that is not null decides, so an empty content is returned as it is
    // instead of moving on to the next.
    for (const core::Json *candidate : candidates) {
        if (!candidate->is_null())
            return core::jsonScalarText(*candidate).trimmed();
    }
    return {};
}

SiteGuideRequest siteGuideRequest(const core::RoomSettings &settings, const SiteGuideModelStatus &status,
                                  const QString &systemPrompt, const core::Json &history, const QString &question,
                                  const std::optional<QString> &sessionCookie)
{
    const QUrl endpoint = status.endpoint.value_or(QUrl());
    // A local model is asked directly even with the relay switched on: seen from the site's
    // server, localhost would be the server itself.
    if (settings.flag("llmProxy") && !status.local) {
        const QUrl site = core::endpointUri(settings.siteUrl);
        const QString origin = core::originOf(site);
        // The path starts with a slash, so it replaces whatever path the site's address has
        // instead of being added to it.
        SiteGuideRequest request{.url = site.resolved(QUrl(QStringLiteral("/api/chat"))), .relayed = true};
        request.headers = {
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("Origin"), origin},
            {QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")},
        };
        // The session cookie goes to the site alone; the direct request below leaves it out.
        if (sessionCookie && !sessionCookie->isEmpty())
            request.headers.append({QStringLiteral("Cookie"), *sessionCookie});
        request.body = room_context::relayChatBody(settings, endpoint, systemPrompt, history, question);
        return request;
    }
    // Here the provider is called without the site in between, so the headers carry the key where
    // one is needed. relayed tells the caller which way was taken.
    return {.url = endpoint,
            .headers = siteGuideHeaders(settings, endpoint),
            .body = siteGuideRequestBody(settings, endpoint, systemPrompt, history, question),
            .relayed = false};
}

} // namespace site_shell
