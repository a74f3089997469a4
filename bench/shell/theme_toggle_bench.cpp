// One theme toggle over the full shell: the real root with the update page and two placeholders
// stacked, offscreen. With reduced motion a toggle applies the new theme once, so the time per
// iteration is one application of the theme to every widget, the cost of each frame of an
// animated change.
#include "app_harness.h"
#include "core/appearance/app_theme_controller.h"
#include "core/appearance/site_theme.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

void BM_ThemeToggleOverTheShell(benchmark::State &state)
{
    test_support::AppHarness app;
    app.navigator()->push(QStringLiteral("/hub"));
    app.navigator()->push(QStringLiteral("/wiki"));
    app.navigator()->push(QStringLiteral("/app/update"));
    QTest::qWait(200);
    core::AppThemeController &theme = app.root()->theme();
    for (auto _ : state) {
        test_support::waitFor(theme.setDark(!theme.dark()));
        // The transition applies on the event loop; a frame is what it costs to draw afterwards.
        QCoreApplication::processEvents();
        app.window->repaint();
    }
    state.counters["widgets"] = double(app.window->findChildren<QWidget *>().size());
}
BENCHMARK(BM_ThemeToggleOverTheShell)->Unit(benchmark::kMillisecond)->Iterations(20);

// One frame of an animated change: the blended colours only, then a repaint.
void BM_ThemeTransitionFrameOverTheShell(benchmark::State &state)
{
    test_support::AppHarness app;
    app.navigator()->push(QStringLiteral("/hub"));
    app.navigator()->push(QStringLiteral("/wiki"));
    app.navigator()->push(QStringLiteral("/app/update"));
    QTest::qWait(200);
    const core::SiteSeasonColors light{core::SitePalette(core::SiteSeason::Spring, false)};
    const core::SiteSeasonColors dark{core::SitePalette(core::SiteSeason::Spring, true)};
    int frame = 0;
    for (auto _ : state) {
        const double t = (frame++ % 40) / 39.0;
        core::applySiteTheme(core::siteTheme(light.lerp(&dark, t).palette), core::SiteThemeScope::Colours);
        QCoreApplication::processEvents();
        app.window->repaint();
    }
}
BENCHMARK(BM_ThemeTransitionFrameOverTheShell)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
