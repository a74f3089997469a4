// The start-up yardstick that links Qt alone: a bare 1280 x 820 QMainWindow (with --text, the
// same window showing one line of Chinese and Latin text), reporting its first shown frame and
// idle memory as runner_first_frame_probe does. Started by runner_startup_bench.
#include "first_frame_watch.h"

#include <cstring>

int main(int argc, char *argv[])
{
    first_frame::g_mainEntered = first_frame::monotonicNs();
    first_frame::FirstFrame watcher;
    return first_frame::bareWindow(argc, argv, watcher, argc > 1 && std::strcmp(argv[1], "--text") == 0);
}
