#pragma once

#include "live2d_stage/stage/character_stage.h"

namespace room_engine {
class RoomController;
}

namespace room_screens {
struct RoomStageFactory;
}

namespace live2d_stage {

class RoomAnimation;

// Gives the run's room controller its one room animation, kept as long as the controller.
// Returns it.
RoomAnimation *installRoomAnimation(room_engine::RoomController &room);

// The room page's stage: made once per page over the room's voice, animation and interaction
// notifier, then handed each changed record of inputs (the keyboard hides the collapsed
// scene's information).
room_screens::RoomStageFactory roomStageFactory();

} // namespace live2d_stage
