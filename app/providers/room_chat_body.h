#pragma once

#include "core/json.h"
#include "core/room_settings.h"
#include "room_context/wire/chat_body.h"

namespace providers {

// The room's first request body for the settings' chat endpoint, checked against and shaped by
// the settings' own runtime configuration (see room_context::roomChatBody).
core::Json roomChatBody(const core::RoomSettings &settings, const room_context::ChatBodyInput &input);

} // namespace providers
