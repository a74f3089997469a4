// A chatroom channel of 5,000 messages at 1,000 points wide. BM_ChatroomOpen: from the stored
// snapshot to the first painted frame of a new timeline (model, view, layout, paint).
// BM_ChatroomAppend: one message arriving at the newest end, synced and repainted (the network
// wait is not timed); the median of 100 is the counter "median_ms". BM_ChatroomScroll: wheel steps from the newest to the oldest message, each
// repainted; the 99th percentile is the counter "p99_ms". The baselines do the same with a bare
// QListView over a QStandardItemModel of the same texts, wrapped at the same width, whose delegate
// measures each row once per width, as any long list must; each baseline's "ratio" is the
// timeline's figure over its own from the same run. Targets: open and append at most 1.5x,
// scroll at most 3x the baseline.

#include "community/chatroom/chatroom_session.h"
#include "community/chatroom/chatroom_timeline.h"
#include "../support/bench_steps.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using bench_support::medianOf;
using bench_support::recordFigure;
using bench_support::reportRatio;
using core::Json;

constexpr int kWidth = 1000;
constexpr int kHeight = 700;
constexpr int kMessages = 5000;

QString textOf(int i)
{
    return QStringLiteral("第 %1 条消息：今晚的月亮很圆，大家在频道里聊聊最近的作品和游戏，顺便分享一点灵感。").arg(i);
}

// The room controller over the fake site with the lobby holding 5,000 messages, and a session
// that has taken its snapshot.
struct Channel
{
    Channel()
    {
        rig.site.chatroom().setSnapshotSize(kMessages);
        for (int i = 1; i <= kMessages; ++i)
            rig.site.chatroom().add(QStringLiteral("lobby"), Json{{"content", core::toUtf8(textOf(i))}});
        core::RoomSettings settings;
        settings.siteUrl = rig.site.origin();
        test_support::waitFor(rig.storage.saveSettings(settings));
        test_support::waitFor(rig.controller.initialize());
        session = std::make_unique<community::ChatroomSession>(rig.controller.session(), std::nullopt, rig.clock);
        session->activate(true);
        if (!QTest::qWaitFor([this] { return session->messageIds().size() == size_t(kMessages); }, 30000))
            qFatal("the channel's snapshot did not arrive");
    }
    // One more message, polled and stored (not timed by the callers).
    void receiveOne()
    {
        const size_t before = session->messageIds().size();
        rig.site.chatroom().add(QStringLiteral("lobby"));
        rig.clock.advanceMilliseconds(3500);
        if (!QTest::qWaitFor([&] { return session->messageIds().size() > before; }, 10000))
            qFatal("the appended message did not arrive");
    }

    test_support::RoomControllerRig rig{core::buildSettings(), 600000};
    std::unique_ptr<community::ChatroomSession> session;
};

Channel &channel()
{
    static Channel shared;
    return shared;
}

struct Timeline
{
    explicit Timeline(const community::ChatroomSession &session)
        : model(session), delegate({QStringLiteral("zh"), {}})
    {
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        view.resize(kWidth, kHeight);
    }
    community::ChatroomTimelineModel model;
    community::ChatroomMessageDelegate delegate;
    QListView view;
};

// The stock delegate, each row measured once for each width it is laid out at (the bare list
// only ever appends).
class CachedHeightDelegate : public QStyledItemDelegate
{
public:
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        std::vector<QSize> &sizes = m_sizes[option.rect.width()];
        if (size_t(index.row()) >= sizes.size())
            sizes.resize(size_t(index.row()) + 1);
        QSize &size = sizes[size_t(index.row())];
        if (!size.isValid())
            size = QStyledItemDelegate::sizeHint(option, index);
        return size;
    }

private:
    mutable std::map<int, std::vector<QSize>> m_sizes;
};

struct BareList
{
    BareList()
    {
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setWordWrap(true);
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        view.resize(kWidth, kHeight);
    }
    void fill(int count)
    {
        for (int i = 1; i <= count; ++i)
            model.appendRow(new QStandardItem(textOf(i)));
    }
    CachedHeightDelegate delegate;
    QStandardItemModel model;
    QListView view;
};

void paint(QListView &view)
{
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

void scrollToBottom(QListView &view)
{
    view.doItemsLayout();
    view.scrollToBottom();
}

void BM_ChatroomOpen(benchmark::State &state)
{
    Channel &shared = channel();
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Timeline timeline(*shared.session);
        timeline.model.sync();
        scrollToBottom(timeline.view);
        paint(timeline.view);
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = medianOf(steps);
    recordFigure("open", medianOf(steps));
}

void BM_BareListOpen(benchmark::State &state)
{
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        BareList list;
        list.fill(kMessages);
        scrollToBottom(list.view);
        paint(list.view);
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = medianOf(steps);
    reportRatio(state, "open", medianOf(steps));
}

void BM_ChatroomAppend(benchmark::State &state)
{
    Channel &shared = channel();
    Timeline timeline(*shared.session);
    timeline.model.sync();
    scrollToBottom(timeline.view);
    paint(timeline.view);
    std::vector<double> steps;
    for (auto _ : state) {
        state.PauseTiming();
        shared.receiveOne();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        timeline.model.sync();
        scrollToBottom(timeline.view);
        paint(timeline.view);
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = medianOf(steps);
    recordFigure("append", medianOf(steps));
}

void BM_BareListAppend(benchmark::State &state)
{
    BareList list;
    list.fill(kMessages);
    scrollToBottom(list.view);
    paint(list.view);
    int next = kMessages;
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        list.model.appendRow(new QStandardItem(textOf(++next)));
        scrollToBottom(list.view);
        paint(list.view);
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = medianOf(steps);
    reportRatio(state, "append", medianOf(steps));
}

// Wheel steps up from the newest end until the top; counts the 99th percentile of one step.
template<typename View>
double wheelToTop(benchmark::State &state, View &view)
{
    std::vector<double> steps;
    for (auto _ : state) {
        state.PauseTiming();
        scrollToBottom(view);
        paint(view);
        state.ResumeTiming();
        QElapsedTimer clock;
        while (view.verticalScrollBar()->value() > 0) {
            clock.start();
            QWheelEvent wheel(QPointF(kWidth / 2, kHeight / 2), view.viewport()->mapToGlobal(QPointF(kWidth / 2, kHeight / 2)),
                              QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view.viewport(), &wheel);
            paint(view);
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(steps.begin(), steps.end());
    const double p99 = steps.empty() ? 0 : steps[std::min(steps.size() - 1, size_t(double(steps.size()) * 0.99))];
    state.counters["p99_ms"] = p99;
    state.counters["steps"] = double(steps.size()) / double(std::max<int64_t>(1, state.iterations()));
    return p99;
}

void BM_ChatroomScroll(benchmark::State &state)
{
    Timeline timeline(*channel().session);
    timeline.model.sync();
    recordFigure("scroll", wheelToTop(state, timeline.view));
}

void BM_BareListScroll(benchmark::State &state)
{
    BareList list;
    list.fill(kMessages);
    reportRatio(state, "scroll", wheelToTop(state, list.view));
}

} // namespace

BENCHMARK(BM_ChatroomOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareListOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChatroomAppend)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_BareListAppend)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_ChatroomScroll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareListScroll)->Unit(benchmark::kMillisecond)->Iterations(1);
