/*
 * Resolves the settings to a chat endpoint and names the protocol from its URL; a FormatError from
 * either step ends in the same fallback.
 */
#include "room_engine/room_chat_protocol.h"

#include "core/failures.h"
#include "core/room_settings.h"
#include "room_context/wire/chat_endpoint.h"

namespace room_engine {

QString turnProtocol(const core::RoomSettings &settings)
{
    try {
        return room_context::roomProtocol(room_context::turnChatEndpoint(settings).url);
    } catch (const core::FormatError &) {
        return QStringLiteral("openai");
    }
}

} // namespace room_engine
