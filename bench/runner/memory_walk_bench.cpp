// Resident memory of the application after a walk from the room through /chatroom, /pixel,
// /game/miralen-run and /wiki and back, against its memory in the room before the walk. Each
// iteration starts runner_memory_walk_probe afresh with a throw-away HOME and XDG folders; the
// spread of the starts is reported beside their means. Offscreen unless QT_QPA_PLATFORM names
// another platform.
#include "../support/bench_steps.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Both readings are in kB and come from the same probe process, so their ratio compares a process
// with itself and not with another start.
struct Walk
{
    double roomKb = 0;
    double walkedKb = 0;
};

// Runs the probe once and returns only when both readings were found; a failed start, a timeout, a
// nonzero exit or a missing line throws instead of giving a zero.
Walk walkOnce()
{
    // Declared before the process, so it is destroyed after it: the folders outlast the probe that
    // uses them.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("no scratch folder");
    const QDir home(scratch.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char *folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                               "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QString::fromLatin1(folder).toLower());
        QDir().mkpath(path);
        environment.insert(QString::fromLatin1(folder), path);
    }
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // Errors go straight to the terminal, while standard output stays in the pipe to be parsed
    // below.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/runner_memory_walk_probe"), {});
    if (!probe.waitForStarted(10000))
        throw std::runtime_error("cannot start the probe");
    // The probe's own timers add up to 17.5 s (4 s settling, four pages at 1.5 s open and 1.5 s
    // back, 1.5 s at the end); the rest of the limit is for starting and opening pages.
    if (!probe.waitForFinished(120000)) {
        probe.kill();
        probe.waitForFinished(5000);
        throw std::runtime_error("the walk did not finish");
    }
    const QString output = QString::fromLatin1(probe.readAllStandardOutput());
    const auto room = QRegularExpression(QStringLiteral("room rss=(\\d+)")).match(output);
    const auto walked = QRegularExpression(QStringLiteral("walked rss=(\\d+)")).match(output);
    // The room line is printed before the walk begins, so it alone does not show that the walk
    // succeeded.
    if (probe.exitCode() != 0 || !room.hasMatch() || !walked.hasMatch())
        throw std::runtime_error("the walk failed: " + output.toStdString());
    return {room.captured(1).toDouble(), walked.captured(1).toDouble()};
}

void BM_MemoryAfterWalk(benchmark::State &state)
{
    std::vector<double> room, walked, ratios;
    for (auto _ : state) {
        const Walk walk = walkOnce();
        room.push_back(walk.roomKb / 1024);
        walked.push_back(walk.walkedKb / 1024);
        // Taken per start, so the reported mean is a mean of ratios: 100 to 150 and 200 to 220
        // give 1.3, not 370 / 300.
        ratios.push_back(walk.walkedKb / walk.roomKb);
    }
    // Takes its values by copy, so sorting leaves the caller's lists in start order.
    const auto spread = [&state](const char *name, std::vector<double> values) {
        double sum = 0;
        for (double value : values)
            sum += value;
        std::sort(values.begin(), values.end());
        const std::string prefix(name);
        state.counters[prefix] = values.empty() ? 0 : sum / double(values.size());
        state.counters[prefix + "_min"] = values.empty() ? 0 : values.front();
        state.counters[prefix + "_median"] = bench_support::medianOf(values);
        state.counters[prefix + "_max"] = values.empty() ? 0 : values.back();
    };
    spread("room_mb", room);
    spread("walked_mb", walked);
    spread("ratio", ratios);
}
// A fixed count, since the timers alone make five walks last at least 87.5 s.
BENCHMARK(BM_MemoryAfterWalk)->Iterations(5)->Unit(benchmark::kSecond);

} // namespace
