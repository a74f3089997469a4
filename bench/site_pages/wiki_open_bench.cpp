// Opening "/wiki" and the largest entry page through the navigator inside the shell, offscreen at
// 1280 x 820, up to the first paint. The baseline is a page of the texts shown in bare labels (the
// HTML fragments as Qt rich text; ids, routes, picture paths and search keywords left out) in one column inside the same shell, registered for the wiki's
// routes through the start options of a second application; each pair runs in the same process.
// Targets: each page at most 2.5 times its baseline; one search keystroke at most 5 % of the
// overview's opening.
#include "../support/bench_steps.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "shell/site_navigator.h"
#include "site_pages/wiki_page.h"
#include "site_shell/frame/site_archive.h"
#include "site_shell/native_site_shell.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <set>
#include <string>

namespace {

using core::Json;

// Members the wiki pages never show as text: ids and anchors, routes, picture paths and their
// placement, search keywords, and slugs of other entries.
bool shownMember(const std::string &key)
{
    static const std::set<std::string> hidden = {"id", "target", "route", "image", "groups", "keywords", "slug", "kind",
                                                 "ratio", "fit", "position", "mode", "imageTarget", "imageSuggestion",
                                                 "relatedCharacters"};
    return !hidden.contains(key);
}

// Every shown text of value, depth first; HTML fragments as rich text.
void collectLabels(const Json &value, QVBoxLayout *column)
{
    if (value.is_string()) {
        const QString text = core::fromUtf8(value.get<std::string>());
        if (text.isEmpty())
            return;
        auto *label = new QLabel(text);
        label->setWordWrap(true);
        label->setTextFormat(text.contains(QLatin1Char('<')) ? Qt::RichText : Qt::PlainText);
        column->addWidget(label);
        return;
    }
    if (value.is_object()) {
        for (const auto &[key, item] : value.items())
            if (shownMember(key))
                collectLabels(item, column);
    } else if (value.is_array()) {
        for (const Json &item : value)
            collectLabels(item, column);
    }
}

QWidget *baselinePage(core::AppContext &context, const core::SiteRoute &route)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    const QString path = route.path.value_or(route.name);
    const site_pages::WikiRoute wiki = site_pages::WikiRoute::parse(path);
    if (const Json *entry = wiki.entry()) {
        collectLabels(*entry, column);
    } else {
        Json overview = site_shell::SiteArchive::wiki();
        overview.erase("entries");
        collectLabels(overview, column);
    }
    site_shell::NativeSiteShellConfig frame;
    frame.onNavigate = route.go;
    frame.routeName = path;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new site_shell::NativeSiteShell(context, frame, body, page));
    return page;
}

std::unique_ptr<test_support::AppHarness> harness(bool baseline)
{
    shell::StartOptions options;
    if (baseline)
        options.registerPages = [](core::PageRegistry &registry, const shell::RunObjects &) {
            registry.add(QStringLiteral("WikiPage"), baselinePage);
        };
    auto app = std::make_unique<test_support::AppHarness>(std::move(options), QSize(1280, 820));
    // The archive is decoded once per run: not part of any opening.
    (void)site_shell::SiteArchive::wiki();
    QTest::qWait(100);
    return app;
}

// Push, show, lay out and paint the page once; then pop it again outside the timing. Answers the
// median opening in milliseconds.
double openPage(benchmark::State &state, bool baseline, const QString &route)
{
    std::unique_ptr<test_support::AppHarness> app = harness(baseline);
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        app->navigator()->push(route);
        QCoreApplication::processEvents();
        app->window->repaint();
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        app->navigator()->pop();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["widgets"] = double(app->window->findChildren<QWidget *>().size());
    state.counters["median_ms"] = bench_support::medianOf(steps);
    return bench_support::medianOf(steps);
}

const QString kOverview = QStringLiteral("/wiki");
const QString kLargestEntry = QStringLiteral("/wiki/characters/akari");

void BM_OpenWikiOverview(benchmark::State &state)
{
    bench_support::recordFigure("overview", openPage(state, false, kOverview));
}
void BM_OpenWikiOverviewBaseline(benchmark::State &state)
{
    bench_support::reportRatio(state, "overview", openPage(state, true, kOverview));
}
void BM_OpenLargestWikiEntry(benchmark::State &state)
{
    bench_support::recordFigure("entry", openPage(state, false, kLargestEntry));
}
void BM_OpenLargestWikiEntryBaseline(benchmark::State &state)
{
    bench_support::reportRatio(state, "entry", openPage(state, true, kLargestEntry));
}

BENCHMARK(BM_OpenWikiOverview)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_OpenWikiOverviewBaseline)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_OpenLargestWikiEntry)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_OpenLargestWikiEntryBaseline)->Unit(benchmark::kMillisecond)->Iterations(15);

// One keystroke in the overview's search: the results rebuilt, laid out and the changed part of
// the window painted, as the event loop does after a key.
void BM_WikiSearchKeystroke(benchmark::State &state)
{
    std::unique_ptr<test_support::AppHarness> app = harness(false);
    app->navigator()->push(kOverview);
    QTest::qWait(300);
    auto *page = qobject_cast<site_pages::WikiPage *>(app->navigator()->currentPage());
    if (!page || !page->searchField()) {
        state.SkipWithError("the overview shows no search field");
        return;
    }
    const QStringList typed = {QStringLiteral("潮"), QStringLiteral("潮灯"), QStringLiteral("潮"), QString()};
    int next = 0;
    for (auto _ : state) {
        page->searchField()->setText(typed.at(next++ % typed.size()));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_WikiSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
