// The runner exactly as the user starts it, except that it reports its first shown frame on
// standard output and then quits. Started by runner_startup_timing.
#include "runner_session.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 g_mainEntered = 0;

bool isMapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Waits for the window's first paint; the frame is on screen once that paint has been flushed,
// which happens before the event loop turns again.
class FirstFrame final : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                // Monotonic clock readings, so the caller can split the time at main().
                std::printf("first-frame main=%lld frame=%lld webengine=%d mpv=%d\n", g_mainEntered, monotonicNs(),
                            isMapped("libQt6WebEngineCore"), isMapped("libmpv.so"));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    g_mainEntered = monotonicNs();
    FirstFrame watcher;
    return runner::runApplication(argc, argv, [&watcher](runner::MainWindow &window) {
        window.installEventFilter(&watcher);
    });
}
