#pragma once

#include "room_screens/page/room_page_hooks.h"

namespace core {
class AppContext;
class PageRegistry;
}

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomMusic;
struct RoomPageOptions;

// The room page's options from the run's shared objects and its music.
RoomPageOptions roomPageOptions(core::AppContext &context, RoomMusic *music, RoomStageFactory stage = {},
                                RoomAgentFactory agent = {});

// Adds the room's pages over the run's room and music; the stage and the agent come from their
// own folders through start-up.
void registerRoomScreensPages(core::PageRegistry &registry, room_engine::RoomController &room, RoomMusic &music,
                              RoomStageFactory stage = {}, RoomAgentFactory agent = {});

} // namespace room_screens
