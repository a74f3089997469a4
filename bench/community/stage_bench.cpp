// The stage list after 49 "More stories" appends of six articles (294 rows shown), at the
// stage's 1056 points. BM_StageFiftiethAppend: the 50th append as the page applies it: the six
// rows merged below the shown ones, the six new cards built while the 294 stay, laid out and
// painted where the page shows them (the end of its scroll area). BM_ListAppend: the same six
// texts appended to a bare QListView (rows wrapped at the same width) over a QStandardItemModel
// already holding the same 294 texts, laid out and painted. Target: the stage at most 3x the
// bare list. Both are shown windows, as on screen: rendering a never-shown widget makes Qt
// activate every layout in it and resize every child again on each paint, which no shown page
// pays.

#include "community/site/site_page_state.h"
#include "community/site/stage/article_card.h"
#include "community/site/stage/stage_view.h"
#include "core/app_context.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using core::Json;

constexpr int kWidth = 1056;
constexpr int kHeight = 820;
constexpr int kPageRows = 6;
constexpr int kShownPages = 49;

Json articleRow(int id)
{
    return Json{{"id", id},
                {"title", QStringLiteral("第 %1 篇：月光下的茶会与一次长途旅行的笔记").arg(id).toStdString()},
                {"excerpt", "<p>这是一段摘要，讲述了一些故事和一些细节，关于夜晚、茶和远方的朋友。</p>"},
                {"category", id % 2 ? "生活" : "创作"},
                {"read_time", "5 min"},
                {"published_at", "2025-03-01T08:00:00Z"},
                {"author_username", "luna"},
                {"author_nickname", "露娜"},
                {"like_count", id % 9},
                {"view_count", 40 + id}};
}

Json page(int number)
{
    Json rows = Json::array();
    for (int i = 0; i < kPageRows; ++i)
        rows.push_back(articleRow((number - 1) * kPageRows + i + 1));
    return Json{{"success", true}, {"data", rows}, {"pagination", Json{{"page", number}, {"totalPages", 99}}}};
}

QString excerptOf(const Json &row)
{
    return QString::fromStdString(row["title"].get<std::string>()) + u'\n'
           + QStringLiteral("这是一段摘要，讲述了一些故事和一些细节，关于夜晚、茶和远方的朋友。");
}

void paint(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    widget.render(&painter);
}

// Delivers what the change posted (new cards show themselves by a queued call, layouts by
// requests), then shows the end of the scroll area, where the appended rows are.
void layOutAtEnd(QScrollArea &area)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
}

// The appended cards must be shown and laid out at the column's width, the last of them inside
// the viewport (six cards are taller than it).
bool appendedCardsShown(QScrollArea &area, const community::StageView &view)
{
    for (qsizetype i = view.cards().size() - kPageRows; i < view.cards().size(); ++i) {
        const community::ArticleCard *card = view.cards()[i];
        if (!card->isVisible() || card->height() <= 0 || card->width() != view.width())
            return false;
    }
    const community::ArticleCard *last = view.cards().last();
    const QRect placed(last->mapTo(area.viewport(), QPoint(0, 0)), last->size());
    return placed.intersects(area.viewport()->rect());
}

// A stage page state whose first page came from the loopback site.
struct StageRig : test_support::RoomControllerRig
{
    StageRig() : RoomControllerRig(core::buildSettings(), 600000)
    {
        site.community().setArticlePage(1, page(1)["data"]);
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        context.session = &controller.session();
        state = std::make_unique<community::SitePageState>(context, controller, QStringLiteral("/stage"));
        QSignalSpy settled(state.get(), &community::SitePageState::loadSettled);
        state->start();
        settled.wait(20000);
    }

    core::AppContext context;
    std::unique_ptr<community::SitePageState> state;
};

StageRig &rig()
{
    static StageRig shared;
    return shared;
}

void BM_StageFiftiethAppend(benchmark::State &bench)
{
    community::SitePageState &state = *rig().state;
    qsizetype cards = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        Json shown = page(1);
        for (int number = 2; number <= kShownPages; ++number)
            shown = community::mergeStagePage(shown, page(number));
        state.replacePageData(shown);
        auto area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        auto *view = new community::StageView(state);
        area->setWidget(view);
        area->resize(kWidth, kHeight);
        area->show();
        view->refresh();
        layOutAtEnd(*area);
        paint(*area);
        const Json next = page(kShownPages + 1);
        bench.ResumeTiming();

        state.replacePageData(community::mergeStagePage(state.fields().pageData, next));
        view->refresh();
        layOutAtEnd(*area);
        paint(*area);

        bench.PauseTiming();
        cards = view->cards().size();
        if (!appendedCardsShown(*area, *view)) {
            bench.SkipWithError("the appended cards are not shown");
            break;
        }
        area.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench.ResumeTiming();
    }
    bench.counters["cards"] = double(cards);
}
BENCHMARK(BM_StageFiftiethAppend)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ListAppend(benchmark::State &bench)
{
    qsizetype rows = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        QStandardItemModel model;
        for (int number = 1; number <= kShownPages; ++number) {
            const Json shown = page(number);
            for (const Json &row : shown["data"])
                model.appendRow(new QStandardItem(excerptOf(row)));
        }
        QListView view;
        view.setWordWrap(true);
        view.setUniformItemSizes(false);
        view.setResizeMode(QListView::Adjust);
        view.setModel(&model);
        view.resize(kWidth, kHeight);
        view.show();
        QCoreApplication::sendPostedEvents();
        paint(view);
        const Json next = page(kShownPages + 1);
        bench.ResumeTiming();

        for (const Json &row : next["data"])
            model.appendRow(new QStandardItem(excerptOf(row)));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view.doItemsLayout();
        view.scrollToBottom();
        paint(view);

        bench.PauseTiming();
        rows = model.rowCount();
        bench.ResumeTiming();
    }
    bench.counters["rows"] = double(rows);
}
BENCHMARK(BM_ListAppend)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
