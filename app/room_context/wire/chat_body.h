#pragma once

#include "core/json.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace core {
class RoomSettings;
}

namespace room_context {

class ChatRequestRuntime;

// The inputs of one room turn that go into the first request body.
struct ChatBodyInput
{
    QString systemPrompt;
    // {"role", "content"} messages, oldest first, already selected; other members are not sent.
    core::Json history = core::Json::array();
    QString userText;
    // The prepared image ({"name", "type", "size", "dataUrl"}), or null.
    core::Json image;
    // Ask for a JSON answer (no effect on the Messages protocol).
    bool jsonAnswer = false;
    // The room's own system prompt is in use: never ask Anthropic for the server-side fallback.
    bool respectRefusal = false;
};

// The first request body of a turn in the protocol of the settings' chat endpoint, checked
// against and passed through the runtime. Throws the runtime's ApiFailure or the address's
// core::FormatError; builds nothing partial.
core::Json roomChatBody(const ChatRequestRuntime &runtime, const core::RoomSettings &settings,
                        const ChatBodyInput &input);

// The same body before the runtime is applied, with the stream flag given.
core::Json roomChatBodyBeforeRuntime(const core::RoomSettings &settings, const ChatBodyInput &input, bool stream);

// Extra fields of an OpenAI chat-completions body for this endpoint and model (a JSON object).
core::Json roomChatOptions(const QUrl &endpoint, const QString &model);

// Extra fields of a Messages body. maxTokens is raised to 16,000 on Anthropic's own host;
// temperature (the integer 1 unless given; none leaves it out) is sent only to other hosts.
struct MessagesOptions
{
    std::optional<qint64> maxTokens;
    bool respectRefusal = false;
    std::optional<core::Json> temperature = core::Json(1);
};
core::Json roomMessagesOptions(const QUrl &endpoint, const QString &model, const MessagesOptions &options = {});

// The part of a request to the site's chat relay that names the model and carries the turn:
// "message", "conversation", "apiKey", "apiUrl" (endpoint), "model", "workspaceId" (Anthropic's
// host with a usable workspace id only) and "systemPrompt", in that order.
core::Json relayChatBody(const core::RoomSettings &settings, const QUrl &endpoint, const QString &systemPrompt,
                         const core::Json &conversation, const QString &text);

} // namespace room_context
