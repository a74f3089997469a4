#include "room_engine/room_chat_protocol.h"

#include "core/failures.h"
#include "core/room_settings.h"
#include "room_context/wire/chat_endpoint.h"

namespace room_engine {

bool isOllamaEndpoint(const core::RoomSettings &settings)
{
    try {
        return room_context::roomProtocol(room_context::roomChatEndpoint(settings.llmUrl)) == u"ollama";
    } catch (const core::FormatError &) {
        return false;
    }
}

} // namespace room_engine
