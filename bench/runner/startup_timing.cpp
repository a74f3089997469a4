// Measures the time from starting the runner to its first shown frame: starts
// runner_first_frame_probe several times and prints every run and the median.
// Usage: runner_startup_timing [runs]   (under xvfb-run -a when there is no display)
#include <QCoreApplication>
#include <QProcess>

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The probe's main= and frame= values are subtracted from this reading, so they have to be
// nanoseconds of the same system-wide clock.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sorts its own copy, so the caller's run order is kept. Needs at least one value; an even count
// yields the upper of the middle two, so 4 values give the one at index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1 like a negative count, so the
    // medians have at least one value.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/runner_first_frame_probe");
    std::vector<double> times;
    std::vector<double> beforeMain;
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // Taken before start(), so creating the process counts towards both times.
        const qint64 started = monotonicNs();
        process.start(probe, {});
        if (!process.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(probe));
            return 1;
        }
        QByteArray line;
        // The 30 s limit applies to each wait for output, not to the whole loop. The loop also
        // ends when the probe exits, which may leave the line empty or partial.
        while (!line.contains('\n') && process.waitForReadyRead(30000))
            line += process.readAllStandardOutput();
        // Lets this probe exit before the next run starts, so that runs do not compete for the
        // machine.
        process.waitForFinished(10000);
        if (!line.startsWith("first-frame")) {
            std::fprintf(stderr, "run %d: no frame reported (%s)\n", run + 1, process.readAllStandardError().constData());
            return 1;
        }
        const auto match = QRegularExpression(QStringLiteral("main=(\\d+) frame=(\\d+)")).match(QString::fromLatin1(line));
        const double toMain = double(match.captured(1).toLongLong() - started) / 1e6;
        const double toFrame = double(match.captured(2).toLongLong() - started) / 1e6;
        times.push_back(toFrame);
        beforeMain.push_back(toMain);
        std::printf("run %d: first frame %.1f ms (main() entered at %.1f ms; %s)\n", run + 1, toFrame, toMain,
                    line.trimmed().constData());
    }
    std::printf("median of %d runs: first frame %.1f ms, main() entered at %.1f ms\n", runs, median(times),
                median(beforeMain));
    return 0;
}
