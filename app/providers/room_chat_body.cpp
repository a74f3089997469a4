/*
 * Builds a model runtime from the settings and leaves making the body to room_context.
 */
#include "providers/room_chat_body.h"

#include "providers/model_runtime.h"

namespace providers {

core::Json roomChatBody(const core::RoomSettings &settings, const room_context::ChatBodyInput &input)
{
    const ModelRuntime runtime(settings);
    return room_context::roomChatBody(runtime, settings, input);
}

} // namespace providers
