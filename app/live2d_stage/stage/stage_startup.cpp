#include "live2d_stage/stage/stage_startup.h"

#include "live2d_stage/animation/room_animation.h"

#include "core/app_context.h"
#include "room_engine/room_controller.h"

namespace live2d_stage {

RoomAnimation *installRoomAnimation(core::AppContext &context)
{
    room_engine::RoomController *room = context.roomController;
    if (!room)
        return nullptr;
    if (auto *installed = dynamic_cast<RoomAnimation *>(&room->animation()))
        return installed;
    auto *animation = new RoomAnimation(room);
    room->setAnimation(animation);
    return animation;
}

CharacterStage *makeCharacterStage(core::AppContext &context, CharacterStageFields fields, QWidget *parent)
{
    if (room_engine::RoomController *room = context.roomController) {
        if (!fields.voice)
            fields.voice = &room->voice();
        if (!fields.animation)
            fields.animation = installRoomAnimation(context);
    }
    return new CharacterStage(std::move(fields), {}, parent);
}

} // namespace live2d_stage
