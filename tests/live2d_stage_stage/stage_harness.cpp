/*
 * Builds a character stage in a real window for tests, wired to fake services that the test owns.
 * A test fills fields(), passes them to make() and then calls waitForModel(), since make() returns
 * without waiting for the load. The stage gets pointers to the harness's voice, animation, clock
 * and tickers, so the harness must outlive it.
 */
#include "stage_harness.h"

#include "live2d_stage/model/live2d_model.h"

#include <QTest>
#include <QVBoxLayout>

namespace live2d_stage_test {

using namespace live2d_stage;

core::RoomSettings settingsWith(core::Json options)
{
    core::RoomSettings settings;
    settings.setOptions(std::move(options));
    return settings;
}

// The clock counts microseconds, hence milliseconds times 1000.
StageHarness::StageHarness(int hour, int minute, bool withPlugin)
    : clock(QDateTime(QDate(2026, 3, 10), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch() * 1000)
{
    if (withPlugin)
        plugin = std::make_unique<FakeGpuPlugin>();
    new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
}

StageHarness::~StageHarness()
{
    // Goes before the members it points to, and leaves the window's children so the window does
    // not delete it again.
    delete stage;
}

CharacterStageFields StageHarness::fields(core::Json options) const
{
    CharacterStageFields fields;
    fields.voice = const_cast<providers::AudioVoice *>(&voice);
    fields.animation = const_cast<RoomAnimation *>(&animation);
    fields.settings = settingsWith(std::move(options));
    fields.world = core::Json{{"city", "汐珀"}};
    fields.musicTitle = QStringLiteral("湖畔的风");
    return fields;
}

CharacterStage &StageHarness::make(CharacterStageFields fields, QSize size)
{
    if (!fields.onReady)
        fields.onReady = [this](bool) { ++readyCalls; };
    CharacterStageServices services;
    services.tickers = &tickers;
    services.clock = &clock;
    if (!portFromContext)
        services.gpu = plugin ? Live2DGpuPort{&plugin->appEnd(), &plugin->textures()} : Live2DGpuPort{};
    services.lifecycle = &lifecycle;
    stage = new CharacterStage(std::move(fields), services);
    window.layout()->addWidget(stage);
    window.resize(size);
    window.show();
    return *stage;
}

bool StageHarness::waitForModel(int timeoutMs)
{
    // A load error also ends the wait, so a failed load returns false without using up the
    // timeout.
    return waitFor([this] { return stage->model() != nullptr || stage->loadError(); }, timeoutMs) && stage->model();
}

bool StageHarness::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

} // namespace live2d_stage_test
