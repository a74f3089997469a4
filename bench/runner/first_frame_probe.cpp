// The runner exactly as the user starts it, except that it reports its first shown frame and, a
// moment later, its idle memory on standard output, then quits. With --bare it shows a bare
// 1280 x 820 QMainWindow instead, and with --bare-text the same window showing one line of
// Chinese and Latin text: the same yardsticks as qt_bare_window_probe, but carrying the runner's
// libraries, which tells the cost of linking them apart from the cost of the pages. Started by
// runner_startup_bench. With ORVESSA_PROBE_FRAME_ONLY=1 it quits at the first frame, so a
// profiler sees start-up alone; with ORVESSA_PROBE_FRAME_SHOT=<file.png> it saves that frame as the
// screen shows it.
#include "first_frame_watch.h"
#include "runner_session.h"

#include <cstring>

int main(int argc, char *argv[])
{
    first_frame::g_mainEntered = first_frame::monotonicNs();
    first_frame::FirstFrame watcher;
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        return first_frame::bareWindow(argc, argv, watcher, false);
    if (argc > 1 && std::strcmp(argv[1], "--bare-text") == 0)
        return first_frame::bareWindow(argc, argv, watcher, true);
    return runner::runApplication(argc, argv, [&watcher](runner::MainWindow &window) {
        watcher.watch(&window);
    });
}
