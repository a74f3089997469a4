// The agent panel over a session of 2,000 events (the most the controller keeps) at 420 x 800,
// following the end while a reply streams in. BM_AgentPanelStream: one streamed piece replacing
// the reply, the panel's redraw (the timeline derived again, each row's stamp compared, the
// changed row built) and the painted frame; the median of the steps is the counter "median_ms".
// BM_ReplyAloneStream: the same reply alone in the rich text view, its text replaced and
// repainted; its "ratio" is the panel's median over its own from the same run. Target: a step
// within one 32 ms notification window, and at most 2x the baseline.

#include "../support/bench_steps.h"
#include "agent/controller/desktop_agent_controller.h"
#include "agent/panel/agent_panel.h"
#include "agent/panel/agent_timeline_view.h"
#include "articles/native_rich_text.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using bench_support::medianOf;
using bench_support::recordFigure;
using bench_support::reportRatio;
using core::Json;

constexpr int kWidth = 420;
constexpr int kHeight = 800;
constexpr int kEvents = 2000;

QString reply(int pieces)
{
    QString text = QStringLiteral("整理好了：\n\n");
    for (int i = 0; i < pieces; ++i)
        text += QStringLiteral("- 第 %1 步：读取 README，再把安装步骤改写成列表。\n").arg(i + 1);
    return text;
}

void paint(QWidget &widget)
{
    QImage frame(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

// The controller with a chosen folder and a session of 2,000 events: tasks, commentary, tool
// starts with their results, and replies; the last one is the reply that streams.
struct Session
{
    Session()
    {
        test_support::waitFor(rig.controller.initialize());
        test_support::waitFor(agent.selectWorkspace(folder.path()));
        for (int i = 0; agent.session()->events.size() < kEvents - 1; ++i) {
            const QString id = QString::number(i);
            add("user", QStringLiteral("任务 %1：把 README 整理一下").arg(i));
            add("assistant", QStringLiteral("先读一下目录。"), "c" + id, Json{{"kind", "commentary"}});
            add("toolStart", QStringLiteral("fs_read"), "t" + id, Json{{"arguments", {{"path", "docs/README.md"}}}});
            add("toolResult", QStringLiteral("fs_read"), "t" + id, Json{{"state", "done"}, {"result", "## 安装\n先装依赖。"}});
            add("assistant", reply(3), "r" + id);
        }
        add("assistant", reply(1), QStringLiteral("streaming"));
    }
    void add(const char *type, const QString &text, const QString &id = {}, Json data = Json::object())
    {
        rig.clock.advanceMilliseconds(1);
        agent.receive(agent::AgentEvent(QString::fromLatin1(type), text, id, std::move(data), rig.clock));
    }

    test_support::RoomControllerRig rig;
    QTemporaryDir folder;
    agent::DesktopAgentController agent{rig.controller, agent::DesktopAgentOptions{.clock = &rig.clock}};
};

void BM_AgentPanelStream(benchmark::State &state)
{
    Session session;
    agent::AgentPanel panel(session.agent, {});
    panel.resize(kWidth, kHeight);
    panel.show();
    QCoreApplication::processEvents();
    paint(panel);
    if (session.agent.session()->events.size() != kEvents || panel.timeline()->distanceToEnd() != 0)
        qFatal("the panel does not show the end of a 2,000-event session");
    std::vector<double> steps;
    int pieces = 1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        session.add("assistant", reply(++pieces % 40 + 1), QStringLiteral("streaming"));
        QCoreApplication::processEvents();
        paint(panel);
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    if (panel.timeline()->builtRowCount() > 60)
        qFatal("the panel built rows out of view");
    state.counters["median_ms"] = medianOf(steps);
    recordFigure("stream", medianOf(steps));
}

// The reply alone in the site's rich text at the bubble's width, its text replaced by each piece
// and painted: what any view of the streaming reply must do.
void BM_ReplyAloneStream(benchmark::State &state)
{
    QWidget window;
    window.resize(kWidth, kHeight);
    auto *column = new QVBoxLayout(&window);
    articles::NativeRichTextConfig config;
    config.source = reply(1);
    config.format = QStringLiteral("markdown");
    config.siteUrl = QStringLiteral("https://site.example");
    config.blockRemoteContent = true;
    auto *rich = new articles::NativeRichText(config, &window);
    column->addWidget(rich);
    column->addStretch(1);
    window.show();
    QCoreApplication::processEvents();
    paint(window);
    std::vector<double> steps;
    int pieces = 1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        config.source = reply(++pieces % 40 + 1);
        rich->setConfig(config);
        QCoreApplication::processEvents();
        paint(window);
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = medianOf(steps);
    reportRatio(state, "stream", medianOf(steps));
}

} // namespace

BENCHMARK(BM_AgentPanelStream)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ReplyAloneStream)->Unit(benchmark::kMillisecond)->Iterations(200);
