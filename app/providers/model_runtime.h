#pragma once

#include "core/json.h"
#include "core/room_settings.h"
#include "room_context/wire/chat_request_runtime.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>

namespace providers {

// A capability a model may be taken to have, and its label on screen.
struct ModelCapability
{
    const char *name;
    const char *label;
};

constexpr std::array<ModelCapability, 4> kModelCapabilities = {{
    {"text", "文本对话"},
    {"image", "图片输入"},
    {"tools", "工具调用"},
    {"streaming", "流式输出"},
}};

// The user's per-provider and per-model overrides (the option "runtimeConfig") applied to one
// request: the value and request field of five generation parameters and the four capabilities
// the model is taken to have. A plain value: made from the current settings for every turn and
// every edit; it keeps nothing between them.
//
// Parameters: "temperature", "topP", "maxOutputTokens", "reasoningEffort", "reasoningEnabled".
// Capabilities: "text", "image", "tools", "streaming".
class ModelRuntime : public room_context::ChatRequestRuntime
{
public:
    // Throws what normalizeModelRuntime throws for the stored document. An unusable chat address
    // does not stop construction; everything derived from the endpoint throws its FormatError.
    explicit ModelRuntime(core::RoomSettings settings);

    QUrl endpoint() const;
    // "openai", "responses", "anthropic" or "ollama".
    QString protocol() const;
    // The endpoint's origin (a default port left out) and path: the key of the provider layer.
    QString providerKey() const;
    // providerKey, "#" and the trimmed model name: the key of the model layer and declaration.
    QString modelKey() const;
    // Copies of the two override layers; empty objects when absent.
    core::Json provider() const;
    core::Json model() const;
    // {parameter: mapping} of the built-in defaults for this protocol, host and model.
    core::Json defaultMappings() const;

    // "inherit", "omit", then the parameter's candidate fields this protocol accepts.
    QStringList allowedMappings(const QString &parameter) const;
    // {parameter: {"field", "value" (when some layer gives one), "valueSource", "mappingSource"}}.
    // Throws core::ApiFailure (400) for a mapping the protocol does not accept, or for leaving out
    // the maximum output tokens on the Messages protocol.
    core::Json resolveParameters() const;
    // {capability: {"value" (true/false/null), "source", "declared", "builtin"}}.
    core::Json resolveCapabilities() const;

    bool unsupported(const QString &capability) const override;
    // Throws core::ApiFailure (400) "当前模型声明不支持<label>，请更换模型或调整能力覆盖".
    void require(const QString &capability) const override;
    // A copy of the body with each parameter's value (configured, else the builder's) moved to
    // the field its mapping names, or left out.
    core::Json apply(const core::Json &body) const override;

    // The configuration reduced to this endpoint and model, for the site's relay to apply.
    core::Json transport() const;

    const core::Json &configuration() const { return m_configuration; }

private:
    core::Json layer(std::string_view section, const QString &key) const;

    core::RoomSettings m_settings;
    core::Json m_configuration;
};

// Validates and normalises a stored runtime configuration (null gives the empty document).
// Throws core::ApiFailure (400) at the first problem.
core::Json normalizeModelRuntime(const core::Json &value);

} // namespace providers
