#pragma once

class QWidget;

namespace settings {

class ChatSectionState;
class ModelRuntimePanel;

// The chat model section's ordinary body: the connection modes, the provider presets, key and
// model with the catalogue, the advanced connection settings, the runtime panel and the test.
// In the guided setup's second step it leaves out the test row.
QWidget *buildChatModelBody(ChatSectionState &state);

// The runtime panel for the form, or in its place the notice that the endpoint must be valid
// first; each change the panel reports replaces the option "runtimeConfig".
QWidget *buildRuntimeBlock(ChatSectionState &state);

// Which connection the form's chat endpoint text names: "ollama" when it contains "11434",
// else "cloud".
bool isLocalOllamaEndpoint(const QString &endpointText);

} // namespace settings
