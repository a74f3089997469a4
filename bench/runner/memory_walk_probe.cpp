// The runner exactly as the user starts it, walked through the pages a visitor opens from the
// room and back: it settles in the room, reports its resident memory, then opens /chatroom,
// /pixel, /game/miralen-run and /wiki one after the other, each for a while and then left with
// the mouse's back button, and reports its memory again once back in the room. Started by
// runner_memory_walk_bench.
#include "first_frame_watch.h"
#include "runner_session.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kSettleMs = 4000;
constexpr int kOnPageMs = 1500;
constexpr int kBackInRoomMs = 1500;

const char *const kWalk[] = {"/chatroom", "/pixel", "/game/miralen-run", "/wiki"};

void fail(const char *what)
{
    std::fprintf(stderr, "memory walk: %s\n", what);
    QCoreApplication::exit(1);
}

void back(QStackedWidget *navigator)
{
    // What the mouse's back button does on a page: the navigator takes it when the page does not.
    const QPointF at(navigator->width() / 2.0, navigator->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, navigator->mapToGlobal(at), Qt::BackButton, Qt::BackButton,
                      Qt::NoModifier);
    QApplication::sendEvent(navigator, &press);
}

// Opens the walk's page at step, then goes back and on to the next; after the last, reports.
void walk(QStackedWidget *navigator, int step)
{
    if (step == int(std::size(kWalk))) {
        QTimer::singleShot(kBackInRoomMs, [] {
            std::printf("walked rss=%lld\n", first_frame::residentKb());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        return;
    }
    const int pages = navigator->count();
    if (!QMetaObject::invokeMethod(navigator, "push", Q_ARG(QString, QString::fromLatin1(kWalk[step]))))
        return fail("the navigator cannot push");
    if (navigator->count() != pages + 1)
        return fail("the page did not open");
    QTimer::singleShot(kOnPageMs, navigator, [navigator, step, pages] {
        back(navigator);
        // The page leaves the stack at once and is deleted when the event loop turns.
        if (navigator->count() != pages)
            return fail("the page did not close");
        QTimer::singleShot(kBackInRoomMs, navigator, [navigator, step] { walk(navigator, step + 1); });
    });
}

} // namespace

int main(int argc, char *argv[])
{
    return runner::runApplication(argc, argv, [](runner::MainWindow &window) {
        QTimer::singleShot(kSettleMs, &window, [&window] {
            auto *navigator = window.findChild<QStackedWidget *>(QStringLiteral("site-navigator"));
            if (!navigator)
                return fail("no navigator");
            std::printf("room rss=%lld\n", first_frame::residentKb());
            std::fflush(stdout);
            walk(navigator, 0);
        });
    });
}
