#pragma once

#include "core/json.h"
#include "core/room_settings.h"

#include <QString>

#include <functional>

class QWidget;

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomInteraction;

// What the character stage shows; a new record is handed over only when it differs.
struct RoomStageInputs
{
    QString scope;
    core::RoomSettings settings;
    core::Json world;
    bool compact = false;
    bool keyboardOpen = false;
    int musicIndex = -1;
    QString musicTitle;
    bool musicPlaying = false;
    bool musicLoading = false;
    bool operator==(const RoomStageInputs &) const = default;
};

// The page's actions the stage offers.
struct RoomStageActions
{
    std::function<void()> onSettings;
    std::function<void()> onVoiceSettings;
    std::function<void()> onSceneInfo;
    std::function<void()> onMusic;
    std::function<void()> onToggleMusic;
    std::function<void(bool ready)> onReady;
};

// Builds the character stage once per page (the stage folder fills it at start-up; empty, the
// stage area shows the page background) and hands it changed inputs.
struct RoomStageFactory
{
    std::function<QWidget *(room_engine::RoomController &controller, RoomInteraction &interaction,
                            RoomStageActions actions, const RoomStageInputs &inputs, QWidget *parent)>
        create;
    std::function<void(QWidget *stage, const RoomStageInputs &inputs)> update;
};

} // namespace room_screens
