// Opening the room settings page on its overview inside the real shell, offscreen: from the
// route's push (the page and its form built, the stored settings and the shipped knowledge
// loaded) to the first paint of the window. Closing it again is not timed.
#include "app_harness.h"
#include "core/shell/orvessa_app.h"
#include "core/shell/site_navigator.h"
#include "settings/page/room_settings_page.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

void BM_OpenSettingsOverview(benchmark::State &state)
{
    test_support::AppHarness app;
    app.window->resize(1280, 820);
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
BENCHMARK(BM_OpenSettingsOverview)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same page at the narrow width, where the side list gives way.
void BM_OpenSettingsOverviewNarrow(benchmark::State &state)
{
    test_support::AppHarness app;
    app.window->resize(700, 820);
    app.window->show();
    QTest::qWait(200);
    shell::SiteNavigator &navigator = *app.navigator();
    for (auto _ : state) {
        navigator.push(QStringLiteral("/room/settings"));
        app.window->repaint();
        state.PauseTiming();
        navigator.pop();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsOverviewNarrow)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORVESSA_REDUCED_MOTION", "1");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
