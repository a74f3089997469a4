#pragma once

#include "room_screens/page/room_page_hooks.h"

namespace core {
class AppContext;
class PageRegistry;
}

namespace room_screens {

struct RoomPageOptions;

// The room page's options from the run's shared objects.
RoomPageOptions roomPageOptions(core::AppContext &context, RoomStageFactory stage = {}, RoomAgentFactory agent = {});

// Adds the room's pages; the stage and the agent come from their own folders through start-up.
void registerRoomScreensPages(core::PageRegistry &registry, RoomStageFactory stage = {}, RoomAgentFactory agent = {});

} // namespace room_screens
