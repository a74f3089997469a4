#pragma once

#include "core/json.h"
#include "room_context/wire/chat_headers.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace core {
class RoomSettings;
}

namespace site_shell {

// Whether the guide can ask a model, and where.
struct SiteGuideModelStatus
{
    bool available = false;
    // A model server on this machine's Ollama port.
    bool local = false;
    // The trimmed model name when available, else "".
    QString model;
    // None when the configured address could not be read.
    std::optional<QUrl> endpoint;

    // Never fails: an unreadable address, demo mode, no model name, or a cloud endpoint
    // without a key make it unavailable.
    static SiteGuideModelStatus read(const core::RoomSettings &settings);

    bool operator==(const SiteGuideModelStatus &) const = default;
};

// The chat endpoint the guide asks: local addresses without a port go to Ollama's, and bare
// "/v1" bases are completed for Ollama, OpenAI, xAI and MiMo. Throws endpointUri's FormatError.
QUrl siteGuideEndpoint(const QString &address);
bool siteGuideLocal(const QUrl &endpoint);
// Whether the endpoint and model speak the Messages protocol (Anthropic, MiniMax-M2).
bool siteGuideMessagesApi(const QUrl &endpoint, const QString &model);

// The last eight user and assistant entries, each {"role", "content"} with the content as text
// cut to 2,400 UTF-16 units.
core::Json siteGuideHistory(const core::Json &entries);

// The body of a request straight to the provider, in the endpoint's own form.
core::Json siteGuideRequestBody(const core::RoomSettings &settings, const QUrl &endpoint, const QString &systemPrompt,
                                const core::Json &history, const QString &question);
// Its headers; a local model gets only the content type.
room_context::HeaderList siteGuideHeaders(const core::RoomSettings &settings, const QUrl &endpoint);

// The answer text of a response in any of the forms, "" when none is found.
QString siteGuideReply(const core::Json &value);

// One request of the guide, ready to send.
struct SiteGuideRequest
{
    QUrl url;
    room_context::HeaderList headers;
    core::Json body;
    // Through the site's chat relay rather than straight to the provider.
    bool relayed = false;
};

// The request for a question: through the site's relay when the option "llmProxy" is on and
// the model is not local (with the session cookie, never the key as a header), else direct.
// history is already trimmed. Throws the address and option failures of the settings.
SiteGuideRequest siteGuideRequest(const core::RoomSettings &settings, const SiteGuideModelStatus &status,
                                  const QString &systemPrompt, const core::Json &history, const QString &question,
                                  const std::optional<QString> &sessionCookie);

} // namespace site_shell
