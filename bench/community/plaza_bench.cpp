// The plaza with 1,000 messages in 250 threads (each with three replies), as the page shows it
// at 1176 points wide. BM_PlazaFirstPage: from the loaded answer to the first painted page (the
// threads worked out, the view built, laid out and painted into an image). BM_PlazaSearch: one
// keystroke in the search field that keeps about half the threads, repainted. The baselines do
// the same with a bare QListView over a QStandardItemModel of the same 1,000 texts, wrapped at
// the same width behind a QSortFilterProxyModel. Target: each plaza figure at most 3x its
// baseline.

#include "community/site/plaza/plaza_rows.h"
#include "community/site/plaza/plaza_view.h"
#include "community/site/site_page_state.h"
#include "core/app_context.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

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
        context.room = &controller;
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
    for (auto _ : bench) {
        state.invalidatePlaza();
        community::PlazaView view(state);
        view.resize(kWidth, kHeight);
        view.adjustSize();
        view.resize(kWidth, view.sizeHint().height());
        paint(view);
        bench.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench.ResumeTiming();
    }
    bench.counters["threads"] = double(state.plazaIndex().threadCount());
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
    for (auto _ : bench) {
        state.searchChanged(QStringLiteral("tea"));
        view.resize(kWidth, view.sizeHint().height());
        paint(view);
        bench.PauseTiming();
        kept = state.plazaRowIndexes().size();
        state.searchChanged(QString());
        // The replaced cards go as they would on the event loop between two keystrokes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench.ResumeTiming();
    }
    bench.counters["kept"] = double(kept);
}
BENCHMARK(BM_PlazaSearch)->Unit(benchmark::kMillisecond);

struct ListBaseline
{
    ListBaseline()
    {
        const Json rows = plazaRows();
        view.setWordWrap(true);
        view.setUniformItemSizes(false);
        view.setResizeMode(QListView::Adjust);
        view.resize(kWidth, kHeight);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        for (const Json &row : rows)
            texts.append(QString::fromStdString(row["content"].get<std::string>()));
    }
    void fill()
    {
        model.clear();
        for (const QString &text : texts)
            model.appendRow(new QStandardItem(text));
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
    }

    QStringList texts;
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    QListView view;
};

void BM_ListFirstPage(benchmark::State &bench)
{
    ListBaseline baseline;
    baseline.fill();
    paint(baseline.view);
    for (auto _ : bench) {
        baseline.fill();
        paint(baseline.view);
    }
}
BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond);

void BM_ListSearch(benchmark::State &bench)
{
    ListBaseline baseline;
    baseline.fill();
    paint(baseline.view);
    int kept = 0;
    for (auto _ : bench) {
        baseline.proxy.setFilterFixedString(QStringLiteral("tea"));
        paint(baseline.view);
        bench.PauseTiming();
        kept = baseline.proxy.rowCount();
        baseline.proxy.setFilterFixedString(QString());
        bench.ResumeTiming();
    }
    bench.counters["kept"] = kept;
}
BENCHMARK(BM_ListSearch)->Unit(benchmark::kMillisecond);

} // namespace
