#pragma once

#include "fake_clock.h"
#include "fake_gpu_plugin.h"
#include "fake_media_services.h"
#include "fake_ticker.h"

#include "core/appearance/window_lifecycle.h"
#include "live2d_stage/animation/room_animation.h"
#include "live2d_stage/stage/character_stage.h"
#include "providers/speech/audio_voice.h"

#include <QWidget>

#include <memory>

namespace live2d_stage_test {

// A stage over the shipped character with a voice that plays nothing, a clock and tickers the
// test moves, and the GPU path through a plug-in end the test plays (or none).
class StageHarness
{
public:
    // Local time of the clock: 2026-03-10 at hh:mm.
    explicit StageHarness(int hour = 12, int minute = 0, bool withPlugin = false);
    ~StageHarness();

    live2d_stage::CharacterStageFields fields(core::Json options = core::Json::object()) const;
    // Makes the stage inside a shown window of width x height and waits for the first model.
    live2d_stage::CharacterStage &make(live2d_stage::CharacterStageFields fields, QSize size = {900, 700});
    bool waitForModel(int timeoutMs = 20000);
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000);

    test_support::FakeClock clock;
    test_support::FakeTickerProvider tickers;
    std::unique_ptr<FakeGpuPlugin> plugin;
    core::WindowLifecycle lifecycle;
    platform_fakes::FakeAudioPlayers players;
    providers::AudioVoice voice{players};
    live2d_stage::RoomAnimation animation;
    QWidget window;
    // Leaves the plug-in's end to the application context hung on the window, as hosts do.
    bool portFromContext = false;
    live2d_stage::CharacterStage *stage = nullptr;
    int readyCalls = 0;
};

core::RoomSettings settingsWith(core::Json options);

} // namespace live2d_stage_test
