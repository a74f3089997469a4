/*
 * Connects the room page to the character stage. The factory's create function gathers the
 * controller's voice and animation, the interaction notifier and the page's callbacks into one
 * record of fields and builds the stage from it. Its update function later replaces just the part
 * that comes from the page's inputs.
 */
#include "live2d_stage/stage/stage_startup.h"

#include "live2d_stage/animation/room_animation.h"

#include "room_engine/room_controller.h"
#include "room_screens/base/room_interaction.h"
#include "room_screens/base/room_stage_hooks.h"

namespace live2d_stage {

RoomAnimation *installRoomAnimation(room_engine::RoomController &room)
{
    // Calling again returns the animation already in place, so it is not replaced under a running
    // stage.
    if (auto *installed = dynamic_cast<RoomAnimation *>(&room.animation()))
        return installed;
    auto *animation = new RoomAnimation(&room);
    room.setAnimation(animation);
    return animation;
}

namespace {

// Shared by create and update. It leaves the callbacks, voice, animation and interaction
// untouched.
void applyInputs(CharacterStageFields &fields, const room_screens::RoomStageInputs &inputs)
{
    fields.settings = inputs.settings;
    // Anything but a JSON object, null included, becomes an empty object, so later lookups start
    // from an object.
    fields.world = inputs.world.is_object() ? inputs.world : core::Json::object();
    fields.compact = inputs.compact;
    fields.hideInfoWhenCollapsed = inputs.keyboardOpen;
    fields.musicTitle = inputs.musicTitle;
    fields.musicPlaying = inputs.musicPlaying;
    fields.musicLoading = inputs.musicLoading;
}

} // namespace

room_screens::RoomStageFactory roomStageFactory()
{
    room_screens::RoomStageFactory factory;
    factory.create = [](room_engine::RoomController &controller, room_screens::RoomInteraction &interaction,
                        room_screens::RoomStageActions actions, const room_screens::RoomStageInputs &inputs,
                        QWidget *parent) -> QWidget * {
        CharacterStageFields fields;
        fields.voice = &controller.voice();
        fields.animation = dynamic_cast<RoomAnimation *>(&controller.animation());
        // The cast gives null when the controller holds another kind of animation; a RoomAnimation
        // then takes its place.
        if (!fields.animation) {
            fields.animation = new RoomAnimation(&controller);
            controller.setAnimation(fields.animation);
        }
        fields.interaction = &interaction;
        fields.onSettings = std::move(actions.onSettings);
        fields.onVoiceSettings = std::move(actions.onVoiceSettings);
        fields.onSceneInfo = std::move(actions.onSceneInfo);
        fields.onMusic = std::move(actions.onMusic);
        fields.onToggleMusic = std::move(actions.onToggleMusic);
        fields.onReady = std::move(actions.onReady);
        applyInputs(fields, inputs);
        return new CharacterStage(std::move(fields), {}, parent);
    };
    factory.update = [](QWidget *widget, const room_screens::RoomStageInputs &inputs) {
        auto *stage = qobject_cast<CharacterStage *>(widget);
        if (!stage)
            return;
        // Starting from a copy of the present fields keeps what create set up. Widgets of another
        // class are ignored above.
        CharacterStageFields fields = stage->fields();
        applyInputs(fields, inputs);
        stage->setFields(std::move(fields));
    };
    return factory;
}

} // namespace live2d_stage
