/*
 * Runs the launcher as a real child process and checks it from outside: exit code or signal, both
 * output streams, and the ids of the process it turns into. WardenProcess spawns it with a chosen
 * environment, directory and process group; finish must run before the collected output and status
 * mean anything. To see what a launched program was given, tests start a probe that prints
 * labelled lines, which parseProbe turns back into values. Other tests start a shell and read
 * /proc to follow its descendants.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

const std::string kWarden = ORVESSA_COMMAND_WARDEN;
const std::string kProbe = ORVESSA_WARDEN_PROBE;

struct SpawnOptions
{
    // Unset passes on the test's own environment; a set but empty list starts the launcher with no
    // variables.
    std::optional<std::vector<std::string>> environment;
    std::string directory;
    // Starts the launcher as the leader of its own process group, as a job-control shell would.
    bool ownProcessGroup = false;
};

// The launcher as a child process with its standard output and error on pipes.
class WardenProcess
{
public:
    WardenProcess(const std::vector<std::string> &arguments, const SpawnOptions &options = {})
    {
        int out[2];
        int err[2];
        // Close-on-exec leaves the child only the copies on 1 and 2. Otherwise a background
        // command that redirects its output would still hold a write end, and finish would wait
        // for it.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A command that reads its input sees the end at once and cannot wait on the test's
        // terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (!options.directory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (options.ownProcessGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            // Group 0 means a new group named after the child's own process id.
            posix_spawnattr_setpgroup(&attributes, 0);
        }

        std::vector<std::string> argumentTexts{kWarden};
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        // argv and envp point into the two text vectors, which therefore have to live until
        // posix_spawn returns.
        const std::vector<char *> argv = pointers(argumentTexts);
        const std::vector<std::string> environmentTexts = options.environment.value_or(
            std::vector<std::string>{});
        const std::vector<char *> envp = pointers(environmentTexts);

        const int failure = posix_spawn(&m_pid, kWarden.c_str(), &actions, &attributes,
                                        argv.data(),
                                        options.environment ? envp.data() : environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // While the test itself held a write end, the pipes would never report their end and
        // finish would not return.
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
        // posix_spawn returns the error number, so errno is not consulted.
        if (failure != 0)
            throw std::runtime_error(std::string("spawn failed: ") + std::strerror(failure));
    }

    ~WardenProcess()
    {
        // Covers a test that ended before finish, for example at a failed ASSERT: the launcher is
        // neither left running nor left as a zombie.
        if (!m_waited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
        }
        close(m_out);
        close(m_err);
    }

    pid_t pid() const { return m_pid; }

    // Reads standard output up to and including the next line break.
    std::string readLine()
    {
        std::string line;
        char byte = 0;
        // Reads single bytes so that nothing after the line break is taken from the pipe; finish
        // still collects the rest.
        while (read(m_out, &byte, 1) == 1) {
            line += byte;
            if (byte == '\n')
                break;
        }
        return line;
    }

    // Drains both streams to their end and reaps the process.
    void finish()
    {
        // Both streams are served as data arrives. Draining one first could block the child for
        // good once the other pipe is full.
        pollfd streams[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        std::string *targets[2] = {&m_stdout, &m_stderr};
        int open = 2;
        while (open > 0) {
            if (poll(streams, 2, -1) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                // Any event counts, not just POLLIN: once the writers are gone poll may report
                // only a hang-up, and the read of 0 bytes then ends the stream.
                if (streams[i].fd < 0 || streams[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t count = read(streams[i].fd, buffer, sizeof buffer);
                if (count > 0) {
                    targets[i]->append(buffer, static_cast<size_t>(count));
                } else {
                    // poll skips negative descriptors, so an ended stream no longer wakes the
                    // loop. m_out and m_err keep their numbers for the destructor to close.
                    streams[i].fd = -1;
                    --open;
                }
            }
        }
        waitpid(m_pid, &m_status, 0);
        m_waited = true;
    }

    const std::string &standardOutput() const { return m_stdout; }
    const std::string &standardError() const { return m_stderr; }
    // -1 means the process did not exit by itself. Before finish the status is still 0, which
    // would read as a successful exit.
    int exitCode() const { return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    int signal() const { return WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0; }

private:
    // The closing null marks the end of the list for posix_spawn.
    static std::vector<char *> pointers(const std::vector<std::string> &texts)
    {
        std::vector<char *> result;
        for (const std::string &text : texts)
            result.push_back(const_cast<char *>(text.c_str()));
        result.push_back(nullptr);
        return result;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_status = 0;
    bool m_waited = false;
    std::string m_stdout;
    std::string m_stderr;
};

struct ProbeReport
{
    long pid = 0;
    long sid = 0;
    long pgid = 0;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

// Two digits make one byte, so "4142" gives "AB". Empty input gives empty text, which is how an
// empty argument survives the trip.
std::string fromHex(const std::string &hex)
{
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

ProbeReport parseProbe(const std::string &output)
{
    ProbeReport report;
    std::istringstream lines(output);
    std::string label;
    std::string value;
    while (lines >> label) {
        std::getline(lines, value);
        // Reading the label stops before the space, so "arg 6869" leaves " 6869" and the first
        // character is dropped. Lines with other labels, such as "argc", are ignored.
        value = value.empty() ? value : value.substr(1);
        if (label == "pid")
            report.pid = std::stol(value);
        else if (label == "sid")
            report.sid = std::stol(value);
        else if (label == "pgid")
            report.pgid = std::stol(value);
        else if (label == "arg")
            report.arguments.push_back(fromHex(value));
        else if (label == "env")
            report.environment.push_back(fromHex(value));
    }
    return report;
}

// Process group and session of a process, read from /proc/<pid>/stat text.
struct GroupIds
{
    long pid = 0;
    long pgrp = 0;
    long session = 0;
};

GroupIds parseStat(const std::string &stat)
{
    GroupIds ids;
    ids.pid = std::stol(stat);
    // The command name stands in parentheses and may itself contain spaces or ")", so fields are
    // counted from the last ")": "12 (a b) S 1 12 12" leaves "S 1 12 12".
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long parent = 0;
    rest >> state >> parent >> ids.pgrp >> ids.session;
    return ids;
}

std::string startFailure(int error)
{
    return std::string("Cannot start command sandbox: ") + std::strerror(error) + "\n";
}

void writeFile(const std::string &path, const std::string &content, mode_t mode)
{
    // The unnamed stream closes the file at the end of this statement. Linux refuses to execute a
    // file that is still open for writing. The separate chmod sets the mode regardless of the
    // umask.
    std::ofstream(path) << content;
    chmod(path.c_str(), mode);
}

TEST(CommandWardenTest, WithoutArgumentExitsWith64AndSaysNothing)
{
    WardenProcess warden({});
    warden.finish();
    EXPECT_EQ(warden.exitCode(), 64);
    EXPECT_EQ(warden.standardOutput(), "");
    EXPECT_EQ(warden.standardError(), "");
}

TEST(CommandWardenTest, BecomesTheProgramInANewSessionWithEveryArgumentUnchanged)
{
    // The sandbox runner's command line, with texts a shell would have mangled.
    const std::vector<std::string> arguments = {
        kProbe, "sandbox", "-C", "/work space/\"quoted\" 'dir'", "-P", "orvessa", "--",
        "/bin/sh", "-c", "printf '%s\\n' \"$HOME\" `id` $(ls) *; exit 3", "", "-",
        "\xC3\xBC\xE4\xB8\xAD\t\nline two",
    };
    const std::vector<std::string> environment = {"ALPHA=1", "EMPTY=", "SPACED=a b=c",
                                                  "PATH=/nowhere"};
    WardenProcess warden(arguments, {.environment = environment});
    warden.finish();
    ASSERT_EQ(warden.exitCode(), 0) << warden.standardError();
    EXPECT_EQ(warden.standardError(), "");

    const ProbeReport report = parseProbe(warden.standardOutput());
    // The program path is the launcher's first argument and the program's argv[0], so the two
    // lists match from their first entry.
    EXPECT_EQ(report.arguments, arguments);
    // Compared as an ordered list: an added, dropped or reordered variable fails the test.
    EXPECT_EQ(report.environment, environment);
    // The exec kept the process id, which now names the session and the process group.
    EXPECT_EQ(report.pid, warden.pid());
    EXPECT_EQ(report.sid, warden.pid());
    EXPECT_EQ(report.pgid, warden.pid());
}

TEST(CommandWardenTest, OneArgumentRunsTheProgramWithOnlyItsOwnPath)
{
    WardenProcess warden({kProbe});
    warden.finish();
    ASSERT_EQ(warden.exitCode(), 0) << warden.standardError();
    EXPECT_EQ(parseProbe(warden.standardOutput()).arguments, std::vector<std::string>{kProbe});
}

TEST(CommandWardenTest, RelativeProgramIsTakenFromTheWorkingDirectory)
{
    const std::string directory = kProbe.substr(0, kProbe.rfind('/'));
    // For a probe at /a/b/probe the launcher starts in /a/b with "./probe", and argv[0] must
    // arrive as written, not resolved.
    const std::string relative = "./" + kProbe.substr(kProbe.rfind('/') + 1);
    WardenProcess warden({relative, "x"}, {.directory = directory});
    warden.finish();
    ASSERT_EQ(warden.exitCode(), 0) << warden.standardError();
    EXPECT_EQ(parseProbe(warden.standardOutput()).arguments,
              (std::vector<std::string>{relative, "x"}));
}

TEST(CommandWardenTest, ProgramThatCannotStartExitsWith71AndTheSystemErrorText)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string root = folder.path().toStdString();
    // The execute bit separates two errors: without it the start fails with EACCES, with it the
    // kernel gets as far as the content and reports ENOEXEC.
    writeFile(root + "/plain.txt", "not a program\n", 0644);
    writeFile(root + "/garbage", "not a program either\n", 0755);

    const struct
    {
        const char *name;
        std::string program;
        int error;
    } cases[] = {
        {"missing file", root + "/missing", ENOENT},
        // No search of PATH: a bare name is a file in the working directory.
        {"bare name", "sh", ENOENT},
        {"not executable", root + "/plain.txt", EACCES},
        {"directory", root, EACCES},
        // No fallback to a shell for files without a known format.
        {"unknown format", root + "/garbage", ENOEXEC},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        WardenProcess warden({item.program, "argument"}, {.directory = root});
        warden.finish();
        EXPECT_EQ(warden.exitCode(), 71);
        EXPECT_EQ(warden.standardError(), startFailure(item.error));
        EXPECT_EQ(warden.standardOutput(), "");
    }
}

TEST(CommandWardenTest, GroupLeaderCannotStartASessionAndExitsWith70)
{
    // The system refuses a new session to a process that already leads a group, with EPERM.
    WardenProcess warden({kProbe}, {.ownProcessGroup = true});
    warden.finish();
    EXPECT_EQ(warden.exitCode(), 70);
    EXPECT_EQ(warden.standardError(),
              std::string("Cannot create command process group: ") + std::strerror(EPERM) + "\n");
    EXPECT_EQ(warden.standardOutput(), "");
}

TEST(CommandWardenTest, CommandTreeSharesTheLaunchersGroupAndStatusPassesThrough)
{
    // /proc/self is resolved by the process that reads it, so the second and third lines describe
    // the cat commands, not the outer shell. The final exit keeps that shell in place until both
    // are done and supplies the status to look for.
    WardenProcess warden({"/bin/sh", "-c",
                          "echo $$; cat /proc/self/stat; /bin/sh -c 'cat /proc/self/stat'; exit 5"});
    warden.finish();
    EXPECT_EQ(warden.exitCode(), 5);

    std::istringstream lines(warden.standardOutput());
    std::string shell;
    std::string child;
    std::string grandchild;
    std::getline(lines, shell);
    std::getline(lines, child);
    std::getline(lines, grandchild);
    // A missing line leaves its string empty; stopping here keeps std::stol from throwing on it.
    ASSERT_FALSE(grandchild.empty()) << warden.standardOutput();
    EXPECT_EQ(std::stol(shell), warden.pid());
    for (const std::string &stat : {child, grandchild}) {
        SCOPED_TRACE(stat);
        const GroupIds ids = parseStat(stat);
        EXPECT_NE(ids.pid, warden.pid());
        EXPECT_EQ(ids.pgrp, warden.pid());
        EXPECT_EQ(ids.session, warden.pid());
    }
}

// Counts a zombie as gone too: a killed process stays listed in state Z until its parent reaps it,
// and the test has no control over when that happens.
bool processGone(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    return text.substr(text.rfind(')') + 2, 1) == "Z";
}

TEST(CommandWardenTest, OneSignalToTheGroupStopsTheWholeCommand)
{
    // The sleep gives up both pipes through its redirections, so finish need not wait for it. The
    // shell prints the sleep's process id and then stays in wait, ready to receive the signal.
    WardenProcess warden({"/bin/sh", "-c", "sleep 60 >/dev/null 2>&1 & echo $!; wait"});
    const std::string background = warden.readLine();
    ASSERT_FALSE(background.empty());
    const long backgroundPid = std::stol(background);
    // Without this check the test would also pass if the sleep had never run.
    ASSERT_FALSE(processGone(backgroundPid));

    // A negative id addresses the whole process group. The line already read shows that the shell
    // is running, so the launcher has finished its own setup.
    ASSERT_EQ(kill(-warden.pid(), SIGTERM), 0);
    warden.finish();
    EXPECT_EQ(warden.signal(), SIGTERM);
    // finish reaps only the shell. The sleep is not a child of the test, so its end can only be
    // polled for, here up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!processGone(backgroundPid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(processGone(backgroundPid));
}

} // namespace
