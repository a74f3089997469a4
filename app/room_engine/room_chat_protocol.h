#pragma once

namespace core {
class RoomSettings;
}

namespace room_engine {

// Whether the configured chat endpoint speaks Ollama's protocol, whose smaller context window
// gets smaller budgets. An unusable address counts as not Ollama: the model request reports it.
bool isOllamaEndpoint(const core::RoomSettings &settings);

} // namespace room_engine
