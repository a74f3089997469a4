// Opening the room settings page on its overview inside the real shell, offscreen: from the
// route's push (the page and its form built, the stored settings and the shipped knowledge
// loaded) to the first paint of the window. Closing it again is not timed.
#include "app_harness.h"
#include "settings/page/room_settings_page.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"

#include <QCoreApplication>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

void openSettingsOverview(benchmark::State &state, int width)
{
    test_support::AppHarness app;
    app.window->resize(width, 820);
    app.window->show();
    QTest::qWait(200);
    shell::SiteNavigator &navigator = *app.navigator();
    for (auto _ : state) {
        navigator.push(QStringLiteral("/room/settings"));
        app.window->repaint();
        state.PauseTiming();
        if (!qobject_cast<settings::RoomSettingsPage *>(navigator.currentPage()))
            state.SkipWithError("the settings page did not open");
        navigator.pop();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_OpenSettingsOverview(benchmark::State &state)
{
    openSettingsOverview(state, 1280);
}
BENCHMARK(BM_OpenSettingsOverview)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same page at the narrow width, where the side list gives way.
void BM_OpenSettingsOverviewNarrow(benchmark::State &state)
{
    openSettingsOverview(state, 700);
}
BENCHMARK(BM_OpenSettingsOverviewNarrow)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
