#include "agent/bundle/child_lifetime.h"

#include <QObject>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace agent {
namespace {

// Everything below marked "in the child" runs between fork and exec, or in the watcher: only
// async-signal-safe calls there.

// In the child.
bool dieWithParent(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    // The parent may have ended before the signal was armed.
    return getppid() == parent;
}

// In the watcher: waits until the application writes a byte (released) or every write end is
// closed (the application ended, or let go); answers whether it was released.
bool waitOnPipe(int readEnd)
{
    dup2(readEnd, STDIN_FILENO);
    // Holds nothing else open: not the child's output pipes, not QProcess's start-up pipe.
    close_range(STDOUT_FILENO, ~0U, 0);
    char byte = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1;
    }
}

enum class WatcherEnd { Release, Close };

// Holds the application's end of the watcher's pipe; on the child's end either releases the
// watcher or simply lets go of the pipe.
class WatcherLease : public QObject
{
public:
    WatcherLease(int writeEnd, WatcherEnd end, QProcess &process)
        : QObject(&process)
        , m_writeEnd(writeEnd)
        , m_end(end)
    {
        connect(&process, &QProcess::finished, this, &WatcherLease::childEnded);
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                childEnded();
        });
    }
    // Without the child's end seen, the pipe only closes: a watcher waiting for its release
    // takes the group down.
    ~WatcherLease() override { close(); }

private:
    void childEnded()
    {
        if (m_end == WatcherEnd::Release && m_writeEnd >= 0) {
            // send, not write: a watcher that was never made must not bring SIGPIPE.
            const char release = 1;
            while (::send(m_writeEnd, &release, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
            }
        }
        close();
    }
    void close()
    {
        if (m_writeEnd >= 0)
            ::close(std::exchange(m_writeEnd, -1));
    }

    int m_writeEnd;
    const WatcherEnd m_end;
};

// Starts the process with the modifier, which receives both ends of the pipe (a socket pair, read
// in one direction only); falls back to the kill signal alone when none can be made.
template<typename Modifier>
void startWatched(QProcess &process, WatcherEnd end, Modifier modifier)
{
    const pid_t parent = getpid();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        process.setChildProcessModifier([parent] {
            if (!dieWithParent(parent))
                _exit(127);
        });
        process.start();
        return;
    }
    const int readEnd = ends[0];
    const int writeEnd = ends[1];
    process.setChildProcessModifier([parent, readEnd, writeEnd, modifier] { modifier(parent, readEnd, writeEnd); });
    new WatcherLease(writeEnd, end, process);
    process.start();
    // The child has its copy of the read end by now.
    ::close(readEnd);
}

} // namespace

void startTiedToApplication(QProcess &process)
{
    startWatched(process, WatcherEnd::Release, [](pid_t parent, int readEnd, int writeEnd) {
        if (!dieWithParent(parent))
            _exit(127);
        if (fork() == 0) {
            // The child's id becomes its group's id once the child has made its group.
            const pid_t group = getppid();
            close(writeEnd);
            if (!waitOnPipe(readEnd))
                kill(-group, SIGKILL);
            _exit(0);
        }
        close(readEnd);
        close(writeEnd);
    });
}

void startGroupTiedToApplication(QProcess &process)
{
    startWatched(process, WatcherEnd::Close, [](pid_t parent, int readEnd, int writeEnd) {
        if (setsid() < 0 || !dieWithParent(parent))
            _exit(127);
        if (fork() == 0) {
            close(writeEnd);
            waitOnPipe(readEnd);
            kill(0, SIGKILL);
            _exit(0);
        }
        close(readEnd);
        close(writeEnd);
    });
}

} // namespace agent
