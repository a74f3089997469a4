// What the start-up probes share: the first shown frame of a window, reported on standard output
// with the CPU time and the libraries mapped by then, and the idle memory a second later.
// Header only and Qt only, so that the Qt-only yardstick links nothing of ours.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>

namespace first_frame {

inline qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline qint64 g_mainEntered = 0;

inline QByteArray maps()
{
    QFile file(QStringLiteral("/proc/self/maps"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Distinct shared libraries mapped into the process.
inline int sharedLibraries(const QByteArray &mapped)
{
    QSet<QByteArray> names;
    for (const QByteArray &line : mapped.split('\n')) {
        const qsizetype at = line.indexOf('/');
        if (at >= 0 && line.contains(".so"))
            names.insert(line.mid(at));
    }
    return int(names.size());
}

// CPU time of the whole process (every thread, user and system) so far: on a loaded machine the
// wall time mostly measures the wait for a core.
inline qint64 cpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

inline qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return 0;
}

// Waits for the window's first paint; the frame is on screen once that paint has been flushed,
// which happens before the event loop turns again. Idle memory is read a second later. The paint
// may reach only the window's children: an opaque page covering the whole window leaves the
// window itself nothing to paint.
class FirstFrame final : public QObject
{
public:
    void watch(QWidget *window)
    {
        m_window = window;
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            m_seen = true;
            QTimer::singleShot(0, [this] {
                const qint64 frame = monotonicNs();
                const qint64 cpu = cpuUs();
                const QByteArray mapped = maps();
                // Monotonic clock readings, so the caller can split the time at main().
                std::printf("first-frame main=%lld frame=%lld cpu=%lld libraries=%d webengine=%d mpv=%d "
                            "translations=%d\n",
                            g_mainEntered, frame, cpu, sharedLibraries(mapped), mapped.contains("libQt6WebEngineCore"),
                            mapped.contains("libmpv.so"), mapped.contains(".qm"));
                std::fflush(stdout);
                // The frame as the screen shows it, to compare two builds' first frames.
                if (const QString shot = qEnvironmentVariable("ORVESSA_PROBE_FRAME_SHOT"); !shot.isEmpty())
                    saveScreen(shot);
                if (qEnvironmentVariable("ORVESSA_PROBE_FRAME_ONLY") == u"1") {
                    QCoreApplication::exit(0);
                    return;
                }
                QTimer::singleShot(1000, [] {
                    std::printf("idle rss=%lld\n", residentKb());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            });
        }
        return false;
    }

private:
    void saveScreen(const QString &path) const
    {
        QScreen *screen = m_window->screen();
        if (!screen || !screen->grabWindow(m_window->winId()).save(path))
            std::fprintf(stderr, "cannot save the first frame to %s\n", qPrintable(path));
    }

    QWidget *m_window = nullptr;
    bool m_seen = false;
};

// The yardstick window; with text, one line of Chinese and Latin text, the least any page with
// words costs (fonts found and shaped).
inline int bareWindow(int argc, char *argv[], FirstFrame &watcher, bool withText)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(1280, 820);
    if (withText)
        window.setCentralWidget(new QLabel(QStringLiteral("汐珀空间 Orvessa Vizid")));
    watcher.watch(&window);
    window.show();
    return application.exec();
}

} // namespace first_frame
