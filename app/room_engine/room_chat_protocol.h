#pragma once

#include <QString>

namespace core {
class RoomSettings;
}

namespace room_engine {

// The protocol the turn's chat endpoint speaks (room_context::roomProtocol of
// room_context::turnChatEndpoint); Ollama's smaller context window gets smaller budgets. An
// unusable address reads as "openai": the model request reports it.
QString turnProtocol(const core::RoomSettings &settings);

} // namespace room_engine
