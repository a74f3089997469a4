#include "agent/child_lifetime.h"

#include <QObject>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <utility>

namespace agent {
namespace {

// Runs in the child between fork and exec, like everything the modifiers below call: only
// async-signal-safe calls.
bool dieWithParent(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    // The parent may have ended before the signal was armed.
    return getppid() == parent;
}

// The watcher's whole life: wait until every write end of the pipe is closed, then take the
// group down, itself included.
[[noreturn]] void watchAndKillGroup(int readEnd)
{
    dup2(readEnd, STDIN_FILENO);
    // Holds nothing else open: not the child's output pipes, not QProcess's start-up pipe.
    close_range(STDOUT_FILENO, ~0U, 0);
    char byte = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    kill(0, SIGKILL);
    _exit(0);
}

// Holds the application's end of the watcher's pipe until the child has ended.
class GroupLease : public QObject
{
public:
    GroupLease(int writeEnd, QProcess &process)
        : QObject(&process)
        , m_writeEnd(writeEnd)
    {
        connect(&process, &QProcess::finished, this, &GroupLease::release);
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                release();
        });
    }
    ~GroupLease() override { release(); }

    void release()
    {
        if (m_writeEnd >= 0)
            ::close(std::exchange(m_writeEnd, -1));
    }

private:
    int m_writeEnd;
};

} // namespace

void startTiedToApplication(QProcess &process)
{
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] {
        if (!dieWithParent(parent))
            _exit(127);
    });
    process.start();
}

void startGroupTiedToApplication(QProcess &process)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        // Without a pipe the child still dies with us; only what it starts could stay behind.
        startTiedToApplication(process);
        return;
    }
    const pid_t parent = getpid();
    const int readEnd = ends[0];
    const int writeEnd = ends[1];
    process.setChildProcessModifier([parent, readEnd, writeEnd] {
        if (setsid() < 0 || !dieWithParent(parent))
            _exit(127);
        if (fork() == 0) {
            close(writeEnd);
            watchAndKillGroup(readEnd);
        }
        close(readEnd);
        close(writeEnd);
    });
    new GroupLease(writeEnd, process);
    process.start();
    // The child has its copy of the read end by now.
    ::close(readEnd);
}

} // namespace agent
