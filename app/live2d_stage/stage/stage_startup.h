#pragma once

#include "live2d_stage/stage/character_stage.h"

#include <functional>

namespace core {
class AppContext;
}

namespace room_screens {
struct RoomStageFactory;
}

namespace live2d_stage {

class RoomAnimation;

// How the room page makes its one stage (it moves that stage between layouts afterwards).
using CharacterStageFactory = std::function<CharacterStage *(core::AppContext &context, CharacterStageFields fields,
                                                             QWidget *parent)>;

// Gives the run's room controller its one room animation, kept as long as the controller.
// Returns it; null when the context has no room controller.
RoomAnimation *installRoomAnimation(core::AppContext &context);

// The room page's stage factory: a stage over the room's voice and animation where the fields
// name none; the plug-in channel, textures and lifecycle come from the context the stage finds
// above itself.
CharacterStage *makeCharacterStage(core::AppContext &context, CharacterStageFields fields, QWidget *parent);

// The room page's stage: made once per page over the room's voice, animation and interaction
// notifier, then handed each changed record of inputs (the keyboard hides the collapsed
// scene's information).
room_screens::RoomStageFactory roomStageFactory();

} // namespace live2d_stage
