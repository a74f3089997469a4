#pragma once

#include "core/json.h"
#include "core/room_settings.h"

namespace providers {

// payments::officialRoomSettings over the settings' own model runtime configuration.
core::RoomSettings officialRoomSettings(const core::RoomSettings &settings, const core::Json &dashboard);

} // namespace providers
