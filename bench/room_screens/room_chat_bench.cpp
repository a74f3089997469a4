// The room transcript over a stored conversation of 2,000 turns (plain replies of several
// sentences, short Markdown, long Markdown cut into HTML chunks, pictures), in a 1280 x 820
// window, against a real room controller, the loopback site and a loopback model provider.
//   BM_OpenTranscript: construction to the first painted frame. Target: at most 100 ms.
//   BM_StreamReply: a 300-piece reply at the controller's 32 ms tick under those turns; work per
//     tick (the view's refresh and the paint) and rows laid out per tick. Target: every tick
//     within 32 ms, no transcript row laid out again.
//   BM_ScrollToOldest: wheel steps from the newest row to the oldest, each step laid out and
//     painted; worst and 99th-percentile step. Target: no step over 16 ms.

#include "room_send_fixture.h"
#include "room_screens/chat/room_chat_view.h"
#include "room_screens/chat/room_row_scroller.h"
#include "room_screens/chat/room_streaming_part.h"
#include "test_pictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

constexpr int kTurns = 2000;
constexpr qint64 kNow = room_send_test::kNowMicros;
constexpr QSize kWindow(1280, 820);

QString longMarkdown(int turn)
{
    QString text = QStringLiteral("## 第 %1 轮的长回答\n\n").arg(turn);
    int block = 0;
    while (text.size() <= 7000) {
        text += QStringLiteral("### 第 %1 节\n\n").arg(++block);
        text += QStringLiteral("这是一段很长的说明，讲的是**海边的小城**，还有[一个链接](https://example.com/%1)。").arg(block)
                    .repeated(4)
                + QStringLiteral("\n\n- 第一点\n- 第二点\n- 第三点\n\n");
    }
    return text;
}

QList<core::ChatTurn> storedTurns()
{
    const QString picture = QStringLiteral("data:image/png;base64,")
                            + QString::fromLatin1(test_support::encodedPicture(test_support::photoLikePicture({96, 72}), "PNG").toBase64());
    QList<core::ChatTurn> turns;
    for (int i = 0; i < kTurns; ++i) {
        core::ChatTurn::Fields fields;
        fields.id = QStringLiteral("turn-%1").arg(i);
        fields.user = QStringLiteral("第 %1 个问题：今天过得怎么样？").arg(i);
        fields.createdAt = core::DateTimeValue::localFromMicroseconds(kNow - qint64(kTurns - i) * 60'000'000);
        switch (i % 5) {
        case 0:
            fields.assistant = QStringLiteral("第 %1 轮：今天的海风很轻。我们沿着码头慢慢走，看灯一盏一盏亮起来。你呢，有没有什么想说的？").arg(i);
            break;
        case 1:
            fields.assistant = QStringLiteral("**记住**这个晚上。\n\n- 海风\n- 灯火\n- 第 %1 轮").arg(i);
            break;
        case 2:
            fields.assistant = i % 25 == 2 ? longMarkdown(i) : QStringLiteral("好呀，第 %1 轮我们就这样说定了。").arg(i);
            break;
        case 3:
            fields.image = core::Json{{"dataUrl", core::toUtf8(picture)}};
            fields.assistant = QStringLiteral("这张照片拍得真好。");
            break;
        default:
            fields.assistant = QStringLiteral("嗯，我在听。");
        }
        turns.append(core::ChatTurn(std::move(fields)));
    }
    return turns;
}

// One room with the stored conversation, shared by every benchmark. The loopback servers stop by
// themselves after a minute: the benchmarks that talk to them run first.
struct BenchRoom : room_send_test::Room
{
    BenchRoom()
    {
        test_support::waitFor(storage.saveHistory(site.origin() + QStringLiteral(":guest"), storedTurns()));
        start(directSettings());
    }

    static BenchRoom &shared()
    {
        static BenchRoom room;
        return room;
    }
};

std::unique_ptr<QWidget> newWindow(room_engine::RoomController &controller, room_screens::RoomChatView *&view)
{
    auto window = std::make_unique<QWidget>();
    window->resize(kWindow);
    view = new room_screens::RoomChatView(controller, {}, window.get());
    view->resize(kWindow);
    return window;
}

// This thread's processor time: on a machine shared with other work, wall time also counts the
// waits for a core.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void BM_OpenTranscript(benchmark::State &state)
{
    BenchRoom &room = BenchRoom::shared();
    if (room.controller->visibleTurns().size() != kTurns) {
        state.SkipWithError("the stored conversation did not load");
        return;
    }
    double worstMs = 0;
    double worstCpuMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        room_screens::RoomChatView *view = nullptr;
        auto window = newWindow(*room.controller, view);
        window->show();
        window->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        worstMs = std::max(worstMs, ms);
        worstCpuMs = std::max(worstCpuMs, threadCpuMs() - cpu);
        state.counters["rows_built"] = view->scroller()->builtRowCount();
        state.PauseTiming();
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_cpu_ms"] = worstCpuMs;
}
BENCHMARK(BM_OpenTranscript)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();


void BM_StreamReply(benchmark::State &state)
{
    BenchRoom &room = BenchRoom::shared();
    QStringList pieces;
    for (int i = 0; i < 300; ++i)
        pieces.append(i % 6 == 5 ? QStringLiteral("结束了这一句。") : QStringLiteral("海风轻轻，"));
    std::vector<double> ticks;
    std::vector<double> tickCpu;
    int rowsLaidOutMax = 0;
    int rowsBuiltMax = 0;
    int bubblesBuiltMax = 0;
    int bubblesLaidOutMax = 0;
    for (auto _ : state) {
        state.PauseTiming();
        room_screens::RoomChatView *view = nullptr;
        room_engine::RoomController *controller = room.controller.get();
        // Connected before the view's own slot: the clock and the counts start with the tick.
        QElapsedTimer tick;
        double tickCpuStart = 0;
        const QMetaObject::Connection start =
            QObject::connect(controller, &room_engine::RoomController::streamTickChanged, [&] {
                tick.start();
                tickCpuStart = threadCpuMs();
                view->scroller()->resetStats();
                if (view->streamingPart())
                    view->streamingPart()->resetStats();
            });
        auto window = newWindow(*controller, view);
        window->show();
        window->repaint();
        // Pictures decode and rows settle before the reply starts.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QApplication::processEvents();
        const QMetaObject::Connection stop =
            QObject::connect(controller, &room_engine::RoomController::streamTickChanged, [&] {
                const room_screens::RoomRowScroller::Stats counts = view->scroller()->stats();
                rowsLaidOutMax = std::max(rowsLaidOutMax, counts.rowsMeasured);
                rowsBuiltMax = std::max(rowsBuiltMax, counts.rowsBuilt);
                if (view->streamingPart()) {
                    bubblesBuiltMax = std::max(bubblesBuiltMax, view->streamingPart()->stats().bubblesBuilt);
                    bubblesLaidOutMax = std::max(bubblesLaidOutMax, view->streamingPart()->stats().bubblesMeasured);
                }
                // The tick's frame: after the follow jump the view posted for the next turn of the
                // event loop, paint what is left to paint.
                QTimer::singleShot(0, [&] {
                    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                    ticks.push_back(tick.nsecsElapsed() / 1e6);
                    tickCpu.push_back(threadCpuMs() - tickCpuStart);
                });
            });
        room.provider.answer("/v1/chat/completions",
                             test_support::FakeModelProvider::stream(QStringLiteral("openai"), pieces, {}, 8));
        room.clock.advanceMilliseconds(1000);
        state.ResumeTiming();
        test_support::waitFor(controller->send(QStringLiteral("讲一个故事")));
        state.PauseTiming();
        QObject::disconnect(start);
        QObject::disconnect(stop);
        if (!controller->error().isEmpty())
            state.SkipWithError(controller->error().toStdString().c_str());
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["ticks"] = double(ticks.size());
    state.counters["tick_worst_ms"] = ticks.empty() ? 0 : *std::max_element(ticks.begin(), ticks.end());
    state.counters["tick_p99_ms"] = percentile(ticks, 0.99);
    state.counters["tick_median_ms"] = percentile(ticks, 0.5);
    state.counters["tick_cpu_worst_ms"] = tickCpu.empty() ? 0 : *std::max_element(tickCpu.begin(), tickCpu.end());
    state.counters["tick_cpu_median_ms"] = percentile(tickCpu, 0.5);
    state.counters["rows_laid_out_per_tick_max"] = rowsLaidOutMax;
    state.counters["rows_built_per_tick_max"] = rowsBuiltMax;
    state.counters["stream_bubbles_built_per_tick_max"] = bubblesBuiltMax;
    state.counters["stream_bubbles_laid_out_per_tick_max"] = bubblesLaidOutMax;
}
BENCHMARK(BM_StreamReply)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ScrollToOldest(benchmark::State &state)
{
    BenchRoom &room = BenchRoom::shared();
    std::vector<double> steps;
    std::vector<double> stepCpu;
    std::vector<double> layouts;
    int builtMax = 0;
    double buildMs = 0;
    double measureMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        room_screens::RoomChatView *view = nullptr;
        auto window = newWindow(*room.controller, view);
        window->show();
        window->repaint();
        QApplication::processEvents();
        room_screens::RoomRowScroller *scroller = view->scroller();
        scroller->resetStats();
        state.ResumeTiming();
        int guard = 0;
        while (scroller->offset() > scroller->minOffset() && guard++ < 100000) {
            QElapsedTimer step;
            step.start();
            const double cpu = threadCpuMs();
            QWheelEvent wheel(QPointF(200, 200), QPointF(200, 200), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroller->viewport(), &wheel);
            layouts.push_back(step.nsecsElapsed() / 1e6);
            // The rest of the frame, as the event loop would run it: the paint of what the step
            // left to paint, the rows' own reports, and the deletion of the rows dropped.
            QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            steps.push_back(step.nsecsElapsed() / 1e6);
            stepCpu.push_back(threadCpuMs() - cpu);
            builtMax = std::max(builtMax, scroller->builtRowCount());
        }
        buildMs += scroller->stats().buildNanos / 1e6;
        measureMs += scroller->stats().measureNanos / 1e6;
        state.PauseTiming();
        if (!view->index().history().completeRowCount())
            state.SkipWithError("the oldest turn was not reached");
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["steps"] = double(steps.size());
    state.counters["step_worst_ms"] = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
    state.counters["step_p99_ms"] = percentile(steps, 0.99);
    state.counters["step_median_ms"] = percentile(steps, 0.5);
    state.counters["step_cpu_worst_ms"] = stepCpu.empty() ? 0 : *std::max_element(stepCpu.begin(), stepCpu.end());
    state.counters["step_cpu_p99_ms"] = percentile(stepCpu, 0.99);
    state.counters["step_cpu_median_ms"] = percentile(stepCpu, 0.5);
    state.counters["layout_worst_ms"] = layouts.empty() ? 0 : *std::max_element(layouts.begin(), layouts.end());
    state.counters["layout_p99_ms"] = percentile(layouts, 0.99);
    state.counters["layout_median_ms"] = percentile(layouts, 0.5);
    state.counters["rows_built_max"] = builtMax;
    state.counters["build_ms_total"] = buildMs;
    state.counters["measure_ms_total"] = measureMs;
}
BENCHMARK(BM_ScrollToOldest)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
