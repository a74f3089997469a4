// The plaza with 1,000 messages in 250 threads (each with three replies), as the page shows it
// at 1176 points wide. BM_PlazaFirstPage: from the loaded answer to the first painted page (the
// threads worked out, the view built, laid out and painted into an image). BM_PlazaSearch: one
// keystroke in the search field that keeps about half the threads, repainted. The baselines show
// what those pages show, the 32 texts of the first eight threads (for the search, of the first
// eight whose texts contain the word), in a bare QListView over a QStandardItemModel wrapped at
// the same width; their "ratio" is the plaza's median over theirs from the same run. Target: each
// plaza figure at most 3x its baseline.

#include "community/site/plaza/plaza_rows.h"
#include "community/site/plaza/plaza_view.h"
#include "community/site/site_page_state.h"
#include "core/app_context.h"
#include "../support/bench_steps.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using bench_support::medianOf;
using bench_support::recordFigure;
using bench_support::reportRatio;
using core::Json;

constexpr int kWidth = 1176;
constexpr int kHeight = 820;
constexpr int kThreads = 250;

QString textOf(int thread, int reply)
{
    const QString topic = thread % 2 == 0 ? QStringLiteral("tea party #汐珀茶会# ") : QStringLiteral("quiet evening ");
    if (reply > 0)
        return QStringLiteral("回复 %1：好的，我也来聊聊这个话题，顺便说说今天看到的风景。").arg(reply);
    return topic + QStringLiteral("第 %1 条留言：今天在广场上看到很多新朋友，分享一点灵感和日常，欢迎 @mira 一起来。")
                       .arg(thread);
}

Json plazaRows()
{
    Json rows = Json::array();
    int id = 1;
    for (int thread = 0; thread < kThreads; ++thread) {
        const int threadId = id++;
        auto stamp = [](int minutes) {
            return QStringLiteral("2025-03-01 %1:%2:00")
                .arg(minutes / 60 % 24, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                .toStdString();
        };
        rows.push_back(Json{{"id", threadId}, {"parent_id", nullptr}, {"content", textOf(thread, 0).toStdString()},
                            {"created_at", stamp(thread * 4)}, {"like_count", thread % 7}, {"user_id", thread % 13},
                            {"author", "user" + std::to_string(thread % 13)}});
        for (int reply = 1; reply <= 3; ++reply)
            rows.push_back(Json{{"id", id++}, {"parent_id", threadId}, {"content", textOf(thread, reply).toStdString()},
                                {"created_at", stamp(thread * 4 + reply)}, {"like_count", 0}, {"user_id", 3},
                                {"author", "user3"}});
    }
    return rows;
}

void paint(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    widget.render(&painter);
}

// The plaza's data loaded once from the loopback site into a page state.
struct PlazaRig : test_support::RoomControllerRig
{
    PlazaRig() : RoomControllerRig(core::buildSettings(), 600000)
    {
        site.community().setMessages(plazaRows());
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        context.session = &controller.session();
        state = std::make_unique<community::SitePageState>(context, controller, QStringLiteral("/plaza"));
        QSignalSpy settled(state.get(), &community::SitePageState::loadSettled);
        state->start();
        settled.wait(20000);
    }

    core::AppContext context;
    std::unique_ptr<community::SitePageState> state;
};

PlazaRig &rig()
{
    static PlazaRig shared;
    return shared;
}

void BM_PlazaFirstPage(benchmark::State &bench)
{
    community::SitePageState &state = *rig().state;
    {
        // Fonts, icons and styles are made once per run, not per page.
        community::PlazaView warm(state);
        warm.resize(kWidth, kHeight);
        paint(warm);
    }
    std::vector<double> steps;
    for (auto _ : bench) {
        QElapsedTimer clock;
        clock.start();
        state.invalidatePlaza();
        {
            community::PlazaView view(state);
            view.resize(kWidth, kHeight);
            view.adjustSize();
            view.resize(kWidth, view.sizeHint().height());
            paint(view);
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
            bench.PauseTiming();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench.ResumeTiming();
    }
    bench.counters["threads"] = double(state.plazaIndex().threadCount());
    bench.counters["median_ms"] = medianOf(steps);
    recordFigure("first_page", medianOf(steps));
}
BENCHMARK(BM_PlazaFirstPage)->Unit(benchmark::kMillisecond);

void BM_PlazaSearch(benchmark::State &bench)
{
    community::SitePageState &state = *rig().state;
    community::PlazaView view(state);
    QObject::connect(&state, &community::SitePageState::changed, &view, &community::PlazaView::refresh);
    view.resize(kWidth, kHeight);
    paint(view);
    qsizetype kept = 0;
    std::vector<double> steps;
    for (auto _ : bench) {
        QElapsedTimer clock;
        clock.start();
        state.searchChanged(QStringLiteral("tea"));
        view.resize(kWidth, view.sizeHint().height());
        paint(view);
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        bench.PauseTiming();
        kept = state.plazaRowIndexes().size();
        state.searchChanged(QString());
        // The replaced cards go as they would on the event loop between two keystrokes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench.ResumeTiming();
    }
    bench.counters["kept"] = double(kept);
    bench.counters["median_ms"] = medianOf(steps);
    recordFigure("search", medianOf(steps));
}
BENCHMARK(BM_PlazaSearch)->Unit(benchmark::kMillisecond);

// The bare list of what the plaza's first page shows: its eight threads, each the opening
// message and its replies, one wrapped row per text (32 rows).
struct ListBaseline
{
    ListBaseline()
    {
        const community::SitePageState &state = *rig().state;
        const community::PlazaIndex &index = state.plazaIndex();
        for (qsizetype row : state.plazaRowIndexes()) {
            const Json &thread = index.thread(row);
            QStringList texts{core::jsonText(thread, "content")};
            for (const Json &reply : core::jsonMember(thread, "replies"))
                texts.append(core::jsonText(reply, "content"));
            threads.push_back(texts);
        }
        view.setWordWrap(true);
        view.setUniformItemSizes(false);
        view.setResizeMode(QListView::Adjust);
        view.resize(kWidth, kHeight);
        view.setModel(&model);
    }
    // Shows the first page of the threads any of whose texts contain search (case ignored).
    void show(const QString &search)
    {
        model.clear();
        int shown = 0;
        for (const QStringList &texts : threads) {
            if (shown == community::PlazaPage::kPerPage)
                break;
            if (!search.isEmpty() && !std::any_of(texts.begin(), texts.end(), [&](const QString &text) {
                    return text.contains(search, Qt::CaseInsensitive);
                }))
                continue;
            ++shown;
            for (const QString &text : texts)
                model.appendRow(new QStandardItem(text));
        }
    }

    std::vector<QStringList> threads;
    QStandardItemModel model;
    QListView view;
};

void BM_ListFirstPage(benchmark::State &bench)
{
    ListBaseline baseline;
    baseline.show({});
    paint(baseline.view);
    std::vector<double> steps;
    for (auto _ : bench) {
        QElapsedTimer clock;
        clock.start();
        baseline.show({});
        paint(baseline.view);
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    bench.counters["rows"] = double(baseline.model.rowCount());
    bench.counters["median_ms"] = medianOf(steps);
    reportRatio(bench, "first_page", medianOf(steps));
}
BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond);

void BM_ListSearch(benchmark::State &bench)
{
    ListBaseline baseline;
    baseline.show({});
    paint(baseline.view);
    std::vector<double> steps;
    int rows = 0;
    for (auto _ : bench) {
        QElapsedTimer clock;
        clock.start();
        baseline.show(QStringLiteral("tea"));
        paint(baseline.view);
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        bench.PauseTiming();
        rows = baseline.model.rowCount();
        baseline.show({});
        bench.ResumeTiming();
    }
    bench.counters["rows"] = rows;
    bench.counters["median_ms"] = medianOf(steps);
    reportRatio(bench, "search", medianOf(steps));
}
BENCHMARK(BM_ListSearch)->Unit(benchmark::kMillisecond);

} // namespace
