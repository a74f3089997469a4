/*
 * Builds the JSON body of a model turn in the shape the endpoint expects. roomChatBody first
 * states what the turn needs from the runtime, has the body built, and lets the runtime adjust it
 * last. The builder picks one of four shapes from the endpoint's protocol, with the
 * chat-completions shape for whatever is not recognised as another, and two option functions add
 * the fields that depend on host and model. relayChatBody stands apart: it wraps the turn, key and
 * target address for a relay instead of a provider.
 */
#include "room_context/wire/chat_body.h"

#include "core/js_regex.h"
#include "core/room_settings.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/chat_request_runtime.h"
#include "room_context/wire/provider_hosts.h"

namespace room_context {
namespace {

using core::Json;

// A floor for limits passed in by a caller, used only on the Claude API; the constant below is the
// fixed limit of a chat turn and already lies above it.
constexpr qint64 kAnthropicMinimumMaxTokens = 16000;
constexpr int kMessagesMaxTokens = 16384;

// Anything but an array gives an empty history, so a first turn needs no special case.
Json historyMessages(const Json &history)
{
    Json messages = Json::array();
    if (!history.is_array())
        return messages;
    for (const Json &message : history) {
        // Provider details travel with stored turns but never go to the provider.
        Json copy = Json::object();
        copy["role"] = core::jsonMember(message, "role");
        copy["content"] = core::jsonMember(message, "content");
        messages.push_back(std::move(copy));
    }
    return messages;
}

void appendAll(Json &target, const Json &source)
{
    for (const Json &item : source)
        target.push_back(item);
}

// Fields replace members of the same name, so the place of the call matters: what the body sets
// afterwards wins over the options.
void mergeInto(Json &body, const Json &fields)
{
    for (auto it = fields.begin(); it != fields.end(); ++it)
        body[it.key()] = it.value();
}

} // namespace

Json roomChatBody(const ChatRequestRuntime &runtime, const core::RoomSettings &settings, const ChatBodyInput &input)
{
    runtime.require(QStringLiteral("text"));
    // Asked for any image that is not null, even one without a data URL, which the builder then
    // leaves out.
    if (!input.image.is_null())
        runtime.require(QStringLiteral("image"));
    const bool stream = !runtime.unsupported(QStringLiteral("streaming"));
    return runtime.apply(roomChatBodyBeforeRuntime(settings, input, stream));
}

Json roomChatBodyBeforeRuntime(const core::RoomSettings &settings, const ChatBodyInput &input, bool stream)
{
    const QUrl endpoint = turnChatEndpoint(settings).url;
    const QString kind = roomProtocol(endpoint);
    const std::string model = core::toUtf8(settings.model);

    const QString dataUrl = input.image.is_null() ? QString() : core::jsonText(input.image, "dataUrl");
    const bool hasImage = !dataUrl.isEmpty();
    // The base64 part after the last comma: "data:image/png;base64,AAAA" gives "AAAA". Without a
    // comma lastIndexOf returns -1, so mid(0) keeps the whole string.
    const std::string payload = core::toUtf8(dataUrl.mid(dataUrl.lastIndexOf(u',') + 1));
    const std::string text = core::toUtf8(input.userText.isEmpty() && hasImage ? QStringLiteral("请描述这张图片。")
                                                                                : input.userText);
    const Json history = historyMessages(input.history);

    Json body = Json::object();
    // The system prompt travels in "instructions" and not as a message, and "image_url" is a plain
    // string here, unlike the nested object of the chat shape below. No temperature is set.
    if (kind == u"responses") {
        Json content = Json::array({Json{{"type", "input_text"}, {"text", text}}});
        if (hasImage)
            content.push_back(Json{{"type", "input_image"}, {"image_url", core::toUtf8(dataUrl)}});
        Json inputList = history;
        inputList.push_back(Json{{"role", "user"}, {"content", std::move(content)}});
        body["model"] = model;
        body["instructions"] = core::toUtf8(input.systemPrompt);
        body["store"] = false;
        body["input"] = std::move(inputList);
        body["stream"] = stream;
        if (input.jsonAnswer)
            body["text"] = Json{{"format", Json{{"type", "json_object"}}}};
        return body;
    }

    // The system prompt is a field of its own here too. input.jsonAnswer has no effect in this
    // branch, so a JSON answer has to be asked for in the prompt.
    if (kind == u"anthropic") {
        Json user = Json{{"role", "user"}, {"content", text}};
        if (hasImage) {
            QString mediaType = core::jsonText(input.image, "type");
            if (mediaType.isEmpty())
                mediaType = QStringLiteral("image/png");
            user["content"] = Json::array({
                Json{{"type", "text"}, {"text", text}},
                Json{{"type", "image"},
                     {"source", Json{{"type", "base64"}, {"media_type", core::toUtf8(mediaType)}, {"data", payload}}}},
            });
        }
        body["model"] = model;
        body["system"] = core::toUtf8(input.systemPrompt);
        body["max_tokens"] = kMessagesMaxTokens;
        // Without maxTokens the options never carry "max_tokens", so the fixed value above stays.
        mergeInto(body, roomMessagesOptions(endpoint, settings.model, {.respectRefusal = input.respectRefusal}));
        body["stream"] = stream;
        Json messages = history;
        messages.push_back(std::move(user));
        body["messages"] = std::move(messages);
        return body;
    }

    // The two remaining shapes carry the system prompt as the first message, ahead of the history
    // and the new user turn.
    Json messages = Json::array({Json{{"role", "system"}, {"content", core::toUtf8(input.systemPrompt)}}});
    appendAll(messages, history);
    Json user = Json{{"role", "user"}, {"content", text}};

    if (kind == u"ollama") {
        // Takes the bare base64 payload beside the text, not a data URL inside the content.
        if (hasImage)
            user["images"] = Json::array({payload});
        messages.push_back(std::move(user));
        body["model"] = model;
        body["stream"] = stream;
        if (input.jsonAnswer)
            body["format"] = "json";
        // Fixed here; roomChatOptions is not consulted for this shape.
        body["options"] = Json{{"temperature", 0.4}};
        body["messages"] = std::move(messages);
        return body;
    }

    // Content stays a plain string without an image and becomes a list of parts only with one.
    if (hasImage) {
        user["content"] = Json::array({
            Json{{"type", "text"}, {"text", text}},
            Json{{"type", "image_url"}, {"image_url", Json{{"url", core::toUtf8(dataUrl)}}}},
        });
    }
    messages.push_back(std::move(user));
    body["model"] = model;
    body["stream"] = stream;
    if (input.jsonAnswer)
        body["response_format"] = Json{{"type", "json_object"}};
    mergeInto(body, roomChatOptions(endpoint, settings.model));
    body["messages"] = std::move(messages);
    return body;
}

// The checks run from the strictest rule to the default and the first match decides, so a
// reasoning model's name on a Kimi host still gets temperature 1. An empty object means that no
// temperature is sent.
Json roomChatOptions(const QUrl &endpoint, const QString &model)
{
    static const core::JsRegExp nonChatPath(QStringLiteral("/responses/?$|/messages/?$"));
    static const core::JsRegExp fixedTemperatureHosts(QStringLiteral("moonshot|kimi"), QStringLiteral("i"));
    // Matches "o3-mini", "gpt-5" and "gpt-5.1", but not "gpt-4o", which falls through to 0.7 on an
    // ordinary host.
    static const core::JsRegExp reasoningModels(
        QStringLiteral("^(?:o[1-9](?:-|$)|gpt-(?:[5-9]|[1-9]\\d)(?:[.-]|$))"), QStringLiteral("i"));
    static const core::JsRegExp qwenThinking(QStringLiteral("^qwen3\\.8-(?:flash|max)(?:-|$)"), QStringLiteral("i"));

    if (nonChatPath.test(endpoint.path()))
        return Json::object();
    // Kimi models accept only their fixed temperature.
    if (fixedTemperatureHosts.test(endpoint.host() + u' ' + model))
        return Json{{"temperature", 1}};
    // Reasoning models refuse any temperature but their default.
    if (reasoningModels.test(model))
        return Json::object();
    // Host and model must both match; the same model served elsewhere gets only the default
    // temperature.
    if (isDashScopeHost(endpoint.host()) && qwenThinking.test(model))
        return Json{{"temperature", 0.6}, {"preserve_thinking", false}};
    return Json{{"temperature", 0.7}};
}

Json roomMessagesOptions(const QUrl &endpoint, const QString &model, const MessagesOptions &options)
{
    Json fields = Json::object();
    if (options.maxTokens) {
        qint64 maxTokens = *options.maxTokens;
        // On the Claude API 4,000 is raised to 16,000 and 20,000 stays; on other hosts 4,000 goes
        // out unchanged.
        if (maxTokens < kAnthropicMinimumMaxTokens && claudeApi(endpoint))
            maxTokens = kAnthropicMinimumMaxTokens;
        fields["max_tokens"] = maxTokens;
    }
    // A temperature given for the Claude API is dropped silently, so callers may pass one without
    // knowing the host.
    if (!claudeApi(endpoint) && options.temperature)
        fields["temperature"] = *options.temperature;
    // Added only when the caller has not asked for refusals to stand and claudeFallback agrees for
    // this endpoint and model.
    if (!options.respectRefusal && claudeFallback(endpoint, model))
        fields["fallbacks"] = "default";
    return fields;
}

// The API key is part of this body, so it must not be logged as a whole. The conversation goes in
// as given, not reduced to role and content as the history above is.
core::Json relayChatBody(const core::RoomSettings &settings, const QUrl &endpoint, const QString &systemPrompt,
                         const core::Json &conversation, const QString &text)
{
    core::Json body = core::Json::object();
    body["message"] = core::toUtf8(text);
    body["conversation"] = conversation;
    body["apiKey"] = core::toUtf8(settings.apiKey);
    body["apiUrl"] = core::toUtf8(endpoint.toString());
    body["model"] = core::toUtf8(settings.model);
    // The workspace is read only for the Claude API, and an empty id leaves the member out instead
    // of sending "".
    const QString workspace = claudeApi(endpoint) ? claudeWorkspaceId(settings.option("anthropicWorkspaceId")) : QString();
    if (!workspace.isEmpty())
        body["workspaceId"] = core::toUtf8(workspace);
    body["systemPrompt"] = core::toUtf8(systemPrompt);
    return body;
}

} // namespace room_context
