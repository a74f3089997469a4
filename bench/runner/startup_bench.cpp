// Start-up of the application against a bare 1280 x 820 QMainWindow: time from starting the
// process to its first shown frame, the process's CPU time by then, idle memory, and the
// libraries loaded by then. Each iteration starts the three programs (runner_first_frame_probe
// without arguments, with --bare and with --bare-text) one after the other. The text window's
// ratio to the bare one is the floor of any page that shows words. qt_bare_window_probe --text,
// which links Qt alone, is the floor the application is held to (qt_ratio).
// Run offscreen (QT_QPA_PLATFORM=offscreen) and under xvfb-run -a.
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Start
{
    double frameMs = 0;
    double cpuMs = 0;
    double rssKb = 0;
    int libraries = 0;
    bool heavyLoaded = false;
};

Start startProbe(const QStringList &arguments, const char *program = "runner_first_frame_probe")
{
    QProcess process;
    const QString probe = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(program);
    const qint64 started = monotonicNs();
    process.start(probe, arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error("cannot start the probe");
    QByteArray output;
    while (!output.contains("idle") && process.waitForReadyRead(30000))
        output += process.readAllStandardOutput();
    process.waitForFinished(10000);
    output += process.readAllStandardOutput();
    const QString text = QString::fromLatin1(output);
    const auto frame = QRegularExpression(QStringLiteral(
        "frame=(\\d+) cpu=(\\d+) libraries=(\\d+) webengine=(\\d) mpv=(\\d) translations=(\\d)")).match(text);
    const auto idle = QRegularExpression(QStringLiteral("idle rss=(\\d+)")).match(text);
    if (!frame.hasMatch() || !idle.hasMatch())
        throw std::runtime_error("the probe reported no frame: " + output.toStdString());
    Start result;
    result.frameMs = double(frame.captured(1).toLongLong() - started) / 1e6;
    result.cpuMs = frame.captured(2).toDouble() / 1e3;
    result.libraries = frame.captured(3).toInt();
    result.heavyLoaded = frame.captured(4) == u"1" || frame.captured(5) == u"1" || frame.captured(6) == u"1";
    result.rssKb = idle.captured(1).toDouble();
    return result;
}

struct Spread
{
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void BM_StartToFirstFrameAgainstBareWindow(benchmark::State &state)
{
    // The Qt-only window with one label, in a program that links Qt alone: the floor the
    // target is set against. Times of each start, for their spread.
    std::vector<double> appTimes, qtTextTimes, qtRatios;
    double qtText = 0, qtTextCpu = 0;
    double app = 0, bare = 0, text = 0, appCpu = 0, bareCpu = 0, appRss = 0, bareRss = 0, textRss = 0;
    int appLibraries = 0, bareLibraries = 0;
    bool heavy = false;
    for (auto _ : state) {
        const Start withApp = startProbe({});
        const Start yardstick = startProbe({QStringLiteral("--bare")});
        const Start withText = startProbe({QStringLiteral("--bare-text")});
        const Start qtOnly = startProbe({QStringLiteral("--text")}, "qt_bare_window_probe");
        qtText += qtOnly.frameMs;
        qtTextCpu += qtOnly.cpuMs;
        appTimes.push_back(withApp.frameMs);
        qtTextTimes.push_back(qtOnly.frameMs);
        qtRatios.push_back(withApp.frameMs / qtOnly.frameMs);
        text += withText.frameMs;
        textRss += withText.rssKb;
        state.SetIterationTime(withApp.frameMs / 1000.0);
        app += withApp.frameMs;
        bare += yardstick.frameMs;
        appCpu += withApp.cpuMs;
        bareCpu += yardstick.cpuMs;
        appRss += withApp.rssKb;
        bareRss += yardstick.rssKb;
        appLibraries = withApp.libraries;
        bareLibraries = yardstick.libraries;
        heavy = heavy || withApp.heavyLoaded;
    }
    const double runs = double(state.iterations());
    state.counters["app_ms"] = app / runs;
    state.counters["bare_ms"] = bare / runs;
    state.counters["ratio"] = app / bare;
    state.counters["text_ms"] = text / runs;
    state.counters["text_ratio"] = text / bare;
    state.counters["text_rss_ratio"] = textRss / bareRss;
    state.counters["app_cpu_ms"] = appCpu / runs;
    state.counters["bare_cpu_ms"] = bareCpu / runs;
    state.counters["cpu_ratio"] = appCpu / bareCpu;
    state.counters["app_rss_mb"] = appRss / runs / 1024;
    state.counters["bare_rss_mb"] = bareRss / runs / 1024;
    state.counters["rss_ratio"] = appRss / bareRss;
    state.counters["app_libraries"] = appLibraries;
    state.counters["bare_libraries"] = bareLibraries;
    state.counters["qt_text_ms"] = qtText / runs;
    state.counters["qt_text_cpu_ms"] = qtTextCpu / runs;
    state.counters["qt_ratio"] = app / qtText;
    state.counters["qt_cpu_ratio"] = appCpu / qtTextCpu;
    const Spread appSpread = spreadOf(appTimes), qtSpread = spreadOf(qtTextTimes), ratioSpread = spreadOf(qtRatios);
    state.counters["app_ms_min"] = appSpread.min;
    state.counters["app_ms_median"] = appSpread.median;
    state.counters["app_ms_max"] = appSpread.max;
    state.counters["qt_text_ms_min"] = qtSpread.min;
    state.counters["qt_text_ms_median"] = qtSpread.median;
    state.counters["qt_text_ms_max"] = qtSpread.max;
    state.counters["qt_ratio_min"] = ratioSpread.min;
    state.counters["qt_ratio_median"] = ratioSpread.median;
    state.counters["qt_ratio_max"] = ratioSpread.max;
    // WebEngine, libmpv or a translation mapped before the first frame.
    state.counters["heavy_loaded"] = heavy ? 1 : 0;
}
BENCHMARK(BM_StartToFirstFrameAgainstBareWindow)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
