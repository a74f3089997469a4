// CPU of the application idle in the room, the character animating, against a floor: a bare Qt
// window that shows a changing 700 x 600 image at the stage's frame rate and does nothing else.
// One Xvfb server (1600 x 1000) runs both at once, each on a screen of its own so that neither
// covers the other. Both settle for 12 s; then, over 20 s, each one's CPU time (user and system,
// every thread) and the frames it put on screen are read. The application counts a frame when the
// stage paints a frame it has not painted before; the floor when it paints a new image.
// Reported: CPU per second (percent of one core) and per delivered frame, frames per second, and
// the application's ratio to the floor. The application starts clean, with a throw-away HOME and
// XDG folders. Needs Xvfb; run it as it is (no xvfb-run). ORVESSA_IDLE_BENCH_APP names another
// build's application to measure in its place. The "room" row leaves the renderer to the room's
// own choice; the "canvas" row stores the canvas renderer in the preferences first.
//
// The same program is the floor window when started with --floor <frames per second>.
#include "live2d_stage/stage/shown_frame_counter.h"

#include "sqlite_preferences_store.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace {

using live2d_stage::ShownFrameCounter;

constexpr int kSettleSeconds = 12;
constexpr int kMeasureSeconds = 20;

// The floor: a changing image of the stage's size on screen, nothing else.
class FloorWindow final : public QWidget
{
public:
    explicit FloorWindow(int framesPerSecond) : m_image(700, 600, QImage::Format_ARGB32_Premultiplied)
    {
        setFixedSize(m_image.size());
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1000 / framesPerSecond);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_serial;
            m_image.fill(QColor::fromHsv(int(m_serial % 360), 120, 200));
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
        if (m_serial != m_shown) {
            m_shown = m_serial;
            ShownFrameCounter::countFrame();
        }
    }

private:
    QImage m_image;
    QTimer m_timer;
    quint64 m_serial = 0;
    quint64 m_shown = 0;
};

int runFloor(int argc, char **argv, int framesPerSecond)
{
    QApplication application(argc, argv);
    FloorWindow window(std::max(1, framesPerSecond));
    window.show();
    return application.exec();
}

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// User and system time of a process, every thread, in seconds; fields 14 and 15 of its stat
// line, counted after the command's closing parenthesis.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        throw std::runtime_error("the process is gone");
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        throw std::runtime_error("unexpected /proc stat line");
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024;
    }
    return 0;
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A private X server with two 1600 x 1000 screens; it picks a free display number itself.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1600x1000x24"), QStringLiteral("-screen"), QStringLiteral("1"),
                               QStringLiteral("1600x1000x24")});
        m_server.start();
        if (!m_server.waitForStarted(10000))
            throw std::runtime_error("cannot start Xvfb");
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (!number.contains('\n'))
            throw std::runtime_error("Xvfb named no display");
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay() { stop(m_server); }

    QString screen(int index) const { return m_display + QStringLiteral(".%1").arg(index); }

private:
    QProcess m_server;
    QString m_display;
};

struct Sample
{
    double cpu = 0;
    std::uint64_t frames = 0;
};

struct Watched
{
    QProcess *process;
    ShownFrameCounter *counter;
    Sample sample() const
    {
        if (process->state() != QProcess::Running)
            throw std::runtime_error("a measured program exited");
        return {cpuSeconds(process->processId()), counter->value()};
    }
};

// Preferences under the clean HOME asking for a renderer, as the settings page stores them.
void storeRenderer(const QDir &home, const char *renderer)
{
    const QString file = home.filePath(QStringLiteral("data/orvessa/orvessa_vizid/preferences.sqlite3"));
    const std::unique_ptr<platform::SqlitePreferencesStore> store = platform::SqlitePreferencesStore::open(file);
    const QString settings = QStringLiteral(R"({"options":{"live2dRenderer":"%1"}})").arg(QLatin1String(renderer));
    if (!QCoro::waitFor(store->setValue(QStringLiteral("settings"), settings)))
        throw std::runtime_error("cannot store the renderer");
}

void waitSeconds(int seconds)
{
    QThread::sleep(seconds);
}

void BM_IdleRoomAgainstFloor(benchmark::State &state, const char *renderer)
{
    const int floorRate = int(state.range(0));
    for (auto _ : state) {
        std::optional<VirtualDisplay> display;
        try {
            display.emplace();
        } catch (const std::exception &failure) {
            state.SkipWithError(failure.what());
            return;
        }
        QTemporaryDir scratch;
        const QDir home(scratch.path());
        for (const char *folder : {"home", "config", "data", "cache", "state", "runtime"})
            home.mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                             | QFileDevice::ExeOwner);
        if (renderer) {
            try {
                storeRenderer(home, renderer);
            } catch (const std::exception &failure) {
                state.SkipWithError(failure.what());
                return;
            }
        }
        ShownFrameCounter appFrames(home.filePath(QStringLiteral("app.frames")));
        ShownFrameCounter floorFrames(home.filePath(QStringLiteral("floor.frames")));
        if (!appFrames.isOpen() || !floorFrames.isOpen()) {
            state.SkipWithError("cannot map the frame counters");
            return;
        }

        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        base.remove(QStringLiteral("WAYLAND_DISPLAY"));
        base.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        base.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
        base.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        base.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        base.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        base.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        base.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));

        QProcess app;
        QProcessEnvironment appEnvironment = base;
        appEnvironment.insert(QStringLiteral("DISPLAY"), display->screen(0));
        appEnvironment.insert(QString::fromLatin1(ShownFrameCounter::kEnvironmentName), home.filePath(QStringLiteral("app.frames")));
        app.setProcessEnvironment(appEnvironment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(qEnvironmentVariable("ORVESSA_IDLE_BENCH_APP", QStringLiteral(ORVESSA_APP_EXECUTABLE)), {});

        QProcess floor;
        QProcessEnvironment floorEnvironment = base;
        floorEnvironment.insert(QStringLiteral("DISPLAY"), display->screen(1));
        floorEnvironment.insert(QString::fromLatin1(ShownFrameCounter::kEnvironmentName),
                                home.filePath(QStringLiteral("floor.frames")));
        floor.setProcessEnvironment(floorEnvironment);
        floor.setProcessChannelMode(QProcess::ForwardedChannels);
        floor.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--floor"), QString::number(floorRate)});
        if (!app.waitForStarted(10000) || !floor.waitForStarted(10000)) {
            state.SkipWithError("cannot start the application or the floor window");
            return;
        }

        try {
            waitSeconds(kSettleSeconds);
            const Watched watchedApp{&app, &appFrames};
            const Watched watchedFloor{&floor, &floorFrames};
            const qint64 from = monotonicNs();
            const Sample appBefore = watchedApp.sample(), floorBefore = watchedFloor.sample();
            waitSeconds(kMeasureSeconds);
            const Sample appAfter = watchedApp.sample(), floorAfter = watchedFloor.sample();
            const double seconds = double(monotonicNs() - from) / 1e9;
            state.SetIterationTime(seconds);

            const double appCpu = appAfter.cpu - appBefore.cpu, floorCpu = floorAfter.cpu - floorBefore.cpu;
            const double appShown = double(appAfter.frames - appBefore.frames);
            const double floorShown = double(floorAfter.frames - floorBefore.frames);
            state.counters["app_cpu_pct"] = 100 * appCpu / seconds;
            state.counters["floor_cpu_pct"] = 100 * floorCpu / seconds;
            state.counters["app_fps"] = appShown / seconds;
            state.counters["floor_fps"] = floorShown / seconds;
            state.counters["app_ms_per_frame"] = appShown > 0 ? 1000 * appCpu / appShown : 0;
            state.counters["floor_ms_per_frame"] = floorShown > 0 ? 1000 * floorCpu / floorShown : 0;
            state.counters["ratio_per_frame"] =
                appShown > 0 && floorCpu > 0 ? (appCpu / appShown) / (floorCpu / floorShown) : 0;
            state.counters["ratio_per_second"] = floorCpu > 0 ? appCpu / floorCpu : 0;
            state.counters["app_rss_mb"] = residentMb(app.processId());
            if (appShown == 0)
                state.SkipWithError("the application showed no character frame");
        } catch (const std::exception &failure) {
            state.SkipWithError(failure.what());
        }
        stop(floor);
        stop(app);
    }
}
BENCHMARK_CAPTURE(BM_IdleRoomAgainstFloor, room, nullptr)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleRoomAgainstFloor, canvas, "canvas")
    ->Arg(60)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--floor") == 0)
        return runFloor(argc, argv, std::atoi(argv[2]));
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
