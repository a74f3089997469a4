/*
 * Runs one shell command in the sandbox, under a launcher process, and returns its exit code and
 * output as JSON. run() makes a temporary home and removes it again on success and failure alike;
 * in between, runInHome() writes the configuration, starts the launcher and waits for its end or
 * the time limit. m_running shares the current launcher with cancel(), which signals the
 * launcher's whole process group. The runner may be destroyed while a coroutine waits, so after a
 * wait its members are used only once the alive token has been tested.
 */
#include "agent/bundle/sandbox_command_runner.h"

#include "agent/base/agent_failure.h"
#include "agent/base/local_paths.h"
#include "agent/bundle/child_lifetime.h"
#include "agent/bundle/child_run.h"
#include "core/failures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <system_error>

#include <signal.h>

namespace agent {

namespace {

// Counted in raw bytes over both streams together: 60000 bytes of standard output leave 5536 for
// standard error.
constexpr qsizetype kOutputBudget = 65536;

// Handed on only when set in the options' environment; any other variable there is withheld from
// the launcher.
const char *const kHandedOnVariables[] = {"PATH", "SystemRoot", "WINDIR", "COMSPEC", "PATHEXT", "LANG", "LC_ALL"};
// These all point to the temporary home, so the configuration is found there and temporary files
// go away with the folder.
const char *const kHomeVariables[] = {"CODEX_HOME", "TMPDIR", "TMP", "TEMP"};

void writeConfig(const QString &path, const QByteArray &text)
{
    // QSaveFile puts the file in place only at commit(), so a failed or short write leaves no
    // partial configuration under this name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::filesystem::filesystem_error("Cannot write the sandbox configuration", localPath(path),
                                                std::make_error_code(std::errc::io_error));
}

// True while a process of the group still runs. Zombies do not count: they write nothing, and
// where the system's first process is slow to reap them they would linger.
bool groupRuns(qint64 group)
{
    // Signal 0 delivers nothing and only asks whether the group can be signalled, which spares the
    // walk through /proc once it is gone.
    if (::kill(pid_t(-group), 0) != 0)
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process may end between the listing and this open, and some folders of /proc belong to
        // no process.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        // Starts two characters behind the last parenthesis: "812 (a) b) S 1 800 ..." leaves "S 1
        // 800 ...", so field 0 is the state and field 2 the group, 800.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
            return true;
    }
    return false;
}

// Waits, for a bounded time, until no process of the launcher's group is left.
QCoro::Task<void> groupEnded(qint64 group)
{
    // The id is 0 when the launcher never started. As a negated target, 0 would mean our own group
    // and 1 every process.
    if (group <= 1)
        co_return;
    // At most 100 pauses of 20 ms, about two seconds; after that the caller goes on even if the
    // group still runs.
    for (int attempt = 0; attempt < 100 && groupRuns(group); ++attempt)
        co_await core::delay(std::chrono::milliseconds(20));
}

} // namespace

// One started launcher and what it has printed so far.
struct SandboxCommandRunner::Running
{
    QProcess process;
    // Copied when the launcher starts, because QProcess reports 0 once the process has ended,
    // while the group must still be found afterwards.
    qint64 pid = 0;
    qsizetype kept = 0;
    QString standardOutput;
    QString standardError;

    // Keeps the chunk's first bytes while the shared budget lasts; the rest is read and dropped.
    void absorb(const QByteArray &chunk, QString &target)
    {
        if (kept >= kOutputBudget)
            return;
        // With 65000 bytes kept, a chunk of 1000 adds only its first 536.
        const qsizetype take = std::min(chunk.size(), kOutputBudget - kept);
        target += QString::fromUtf8(chunk.constData(), take);
        kept += take;
    }
};

SandboxCommandRunner::SandboxCommandRunner(QString codex) : SandboxCommandRunner(std::move(codex), Options{}) {}

SandboxCommandRunner::SandboxCommandRunner(QString codex, Options options)
    : m_codex(std::move(codex)), m_options(std::move(options))
{
}

SandboxCommandRunner::~SandboxCommandRunner() = default;

// Collects the grants in a table with one entry for each path, then writes it out as TOML. Later
// grants replace earlier ones, so the order of the calls below decides the access.
QByteArray sandboxConfigToml(const QString &bundleRealPath, const QString &temporaryHome,
                             const QStringList &readRootsReal, const QStringList &writeRootsReal, bool network)
{
    QList<std::pair<QString, const char *>> table = {
        {QStringLiteral(":root"), "deny"}, {QStringLiteral(":minimal"), "read"}, {QStringLiteral(":workspace_roots"), "write"}};
    auto grant = [&table](const QString &path, const char *access) {
        for (auto &entry : table) {
            if (entry.first == path) {
                // Replaced in place, since TOML does not allow the same key twice in a table.
                entry.second = access;
                return;
            }
        }
        table.append({path, access});
    };
    grant(bundleRealPath, "read");
    grant(temporaryHome, "write");
    for (const QString &root : readRootsReal)
        grant(root, "read");
    // Comes after the read roots, so that a folder named in both lists ends up writable.
    for (const QString &root : writeRootsReal)
        grant(root, "write");

    QByteArrayList lines;
    // Quoted as JSON strings, so slashes, blanks and quotation marks stay part of the key:
    // /srv/data gives "/srv/data" = "read".
    for (const auto &[path, access] : table)
        lines.append(QByteArray::fromStdString(core::jsonDump(core::Json(core::toUtf8(path))) + " = " + core::jsonDump(core::Json(access))));
    return QByteArrayLiteral("default_permissions = \"orvessa\"\n[permissions.orvessa.filesystem]\n") + lines.join('\n')
         + QByteArrayLiteral("\n[permissions.orvessa.network]\nenabled = ") + (network ? "true" : "false")
         + QByteArrayLiteral("\n[windows]\nsandbox = \"mxc\"\n");
}

void deleteAgentTemporaryDirectory(const QString &folder)
{
    const std::filesystem::path path = localPath(folder);
    // A killed sandbox may still be taking its mount targets away while the folder is removed;
    // an entry that vanished meanwhile is no failure, so the removal is tried again.
    std::error_code error;
    for (int attempt = 0; attempt < 5; ++attempt) {
        error.clear();
        // symlink_status() does not follow a link, so a dangling link still counts as present. A
        // folder that is already gone is a success.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path)))
            return;
        std::filesystem::remove_all(path, error);
        if (!error)
            return;
        // Only a vanished entry is worth another try; any other error leaves the loop at once and
        // is thrown below, as is the last error after five tries.
        if (error != std::errc::no_such_file_or_directory)
            break;
    }
    throw std::filesystem::filesystem_error("Cannot remove the temporary folder", path, error);
}

QCoro::Task<core::Json> SandboxCommandRunner::run(QString workspace, QString command, bool network, QStringList readRoots,
                                                  QStringList writeRoots)
{
    // Forgets the cancellation of an earlier run; without this, every run after a cancelled one
    // would stop as well.
    m_cancelled = false;
    if (!QFileInfo::exists(m_codex))
        failWith("命令沙箱未安装，操作已停止");
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/orvessa-sandbox-XXXXXX"));
    if (!temporary.isValid())
        throw std::filesystem::filesystem_error("Cannot make the sandbox home", localPath(QDir::tempPath()),
                                                std::make_error_code(std::errc::io_error));
    // The home has to outlast the process group, so it is removed explicitly at the end, where a
    // failed removal throws.
    temporary.setAutoRemove(false);
    const QString home = temporary.path();
    const core::AliveToken alive = m_alive.token();

    // Shared, because cancel() may still be working on the process after runInHome() has returned.
    auto running = std::make_shared<Running>();
    core::Json result;
    std::exception_ptr failure;
    try {
        result = co_await runInHome(running, home, workspace, command, network, readRoots, writeRoots);
    } catch (...) {
        // Kept for later: C++ allows no co_await inside a handler, and the waiting and removal
        // below must also happen after a failure.
        failure = std::current_exception();
    }
    if (alive)
        m_running.reset();
    // What is left of a killed sandbox may still write into its home while it goes away.
    co_await groupEnded(running->pid);
    deleteAgentTemporaryDirectory(home);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<core::Json> SandboxCommandRunner::runInHome(std::shared_ptr<Running> running, QString home, QString workspace, QString command, bool network,
                                                        QStringList readRoots, QStringList writeRoots)
{
    const core::AliveToken alive = m_alive.token();
    // Goes up two levels: /opt/b/bin/codex gives /opt/b, the folder that also holds the launcher.
    const QString bundle = QFileInfo(QFileInfo(m_codex).absolutePath()).absolutePath();
    QStringList readReal, writeReal;
    // realPath() throws for a root that does not exist, so the run fails before anything is
    // started.
    for (const QString &root : std::as_const(readRoots))
        readReal.append(realPath(root));
    for (const QString &root : std::as_const(writeRoots))
        writeReal.append(realPath(root));
    writeConfig(home + QStringLiteral("/config.toml"), sandboxConfigToml(realPath(bundle), home, readReal, writeReal, network));

    QProcessEnvironment environment;
    for (const char *name : std::as_const(kHandedOnVariables)) {
        if (m_options.environment.contains(QLatin1String(name)))
            environment.insert(QLatin1String(name), m_options.environment.value(QLatin1String(name)));
    }
    for (const char *name : kHomeVariables)
        environment.insert(QLatin1String(name), home);
    // Built with <<: GCC cannot keep a braced list in a coroutine frame.
    const QStringList arguments = QStringList() << m_codex << QStringLiteral("sandbox") << QStringLiteral("-C") << workspace
                                                << QStringLiteral("-P") << QStringLiteral("orvessa") << QStringLiteral("--")
                                                << QStringLiteral("/bin/sh") << QStringLiteral("-c") << command;

    if (m_cancelled)
        failWith("Agent 操作已取消");
    const QString launcher = bundle + QStringLiteral("/command_warden");
    if (!QFileInfo::exists(launcher))
        failWith("命令监督程序未安装，执行已停止");

    // From here on cancel() can find the launcher, but until its pid is known it can do no more
    // than set the flag.
    m_running = running;
    QProcess &process = running->process;
    process.setProgram(launcher);
    process.setArguments(arguments);
    process.setWorkingDirectory(workspace);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    Running *state = running.get();
    // The connections end with this call; a cancellation may keep the process a little longer.
    QObject context;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &context, [state] {
        state->absorb(state->process.readAllStandardOutput(), state->standardOutput);
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, &context, [state] {
        state->absorb(state->process.readAllStandardError(), state->standardError);
    });
    auto started = std::make_shared<core::Gate>();
    auto ended = std::make_shared<core::Gate>();
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::started, &context, [started, state] {
        state->pid = state->process.processId();
        started->open();
    });
    QObject::connect(&process, &QProcess::finished, &context, [ended] { ended->open(); });
    QObject::connect(&process, &QProcess::errorOccurred, &context, [&failedToStart, started, ended](QProcess::ProcessError error) {
        // After a failed start neither started nor finished arrives, so both gates are opened
        // here. Other errors are left to finished.
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            started->open();
            ended->open();
        }
    });
    // Comes after the connections, since a failed start may be reported while this call is still
    // running.
    startTiedToApplication(process);
    co_await *started;
    if (failedToStart)
        throw core::StateError(QStringLiteral("Cannot start the command launcher: ") + process.errorString());
    // Must come before m_cancelled is read: the runner may have been destroyed during the wait.
    if (!alive)
        failWith("Agent 操作已取消");
    if (m_cancelled) {
        // A cancel that came while the launcher started found no process group yet: end the
        // group now, and wait for it.
        co_await cancel();
        failWith("Agent 操作已取消");
    }

    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    // The timer opens the same gate as the launcher's end; timedOut tells the two apart
    // afterwards.
    QObject::connect(&limit, &QTimer::timeout, [&timedOut, ended] {
        timedOut = true;
        ended->open();
    });
    limit.start(m_options.timeLimit);
    co_await *ended;
    limit.stop();
    if (!alive)
        failWith("Agent 操作已取消");
    // Tested before m_cancelled, because the cancel() in this branch sets that flag too and the
    // time limit has its own message.
    if (timedOut) {
        co_await cancel();
        failWith("命令超过 120 秒，已终止");
    }
    // Whatever was still in the pipes when the launcher ended.
    state->absorb(process.readAllStandardOutput(), state->standardOutput);
    state->absorb(process.readAllStandardError(), state->standardError);
    // A launcher that was killed also ends through finished, so the flag decides here, and the
    // output gathered so far is dropped.
    if (m_cancelled)
        failWith("命令已取消");

    // For a process ended by a signal Qt gives the signal's number on Unix, so signal 9 is
    // reported as -9 and cannot be taken for exit code 9.
    const int exitCode = process.exitStatus() == QProcess::CrashExit ? -process.exitCode() : process.exitCode();
    co_return core::Json{{"exitCode", exitCode},
                         {"stdout", core::toUtf8(state->standardOutput)},
                         {"stderr", core::toUtf8(state->standardError)},
                         {"truncated", state->kept >= kOutputBudget}};
}

// Asks the whole group to end, waits for the grace time, then kills what is left. The flag is set
// first, so that a run whose launcher has no pid yet stops at its next check.
QCoro::Task<void> SandboxCommandRunner::cancel()
{
    m_cancelled = true;
    // A reference of its own keeps the process object valid through the waits below, even when
    // run() resets m_running meanwhile.
    std::shared_ptr<Running> running = m_running;
    // A pid of 0 or 1 would address our own group or every process: never signal those.
    if (!running || running->pid <= 1)
        co_return;
    const core::AliveToken alive = m_alive.token();
    // For pid 4321 this is "-4321", which kill takes as the group 4321; the "--" before it keeps
    // it from being read as an option.
    const QString group = QStringLiteral("-") + QString::number(running->pid);
    auto killGroup = [group](const char *signal) -> QCoro::Task<void> {
        try {
            co_await runChild(QStringLiteral("/bin/kill"), QStringList() << QString::fromLatin1(signal) << QStringLiteral("--") << group);
        } catch (const core::StateError &) {
            // The signal below still reaches the launcher itself; nothing else can be done.
        }
    };
    co_await killGroup("-TERM");
    if (running->process.state() != QProcess::NotRunning)
        running->process.terminate();
    // If the runner is gone its options cannot be read any more, so the kill follows without a
    // grace time.
    co_await core::delay(alive ? m_options.killGrace : std::chrono::milliseconds(0));
    // Sent even when the launcher has already ended, as processes it started may live on in the
    // group.
    co_await killGroup("-KILL");
    if (running->process.state() != QProcess::NotRunning)
        running->process.kill();
}

} // namespace agent
