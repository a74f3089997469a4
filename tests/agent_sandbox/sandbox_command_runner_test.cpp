/*
 * Runs real commands through SandboxCommandRunner, with the sandbox tool from the bundle the
 * fixture lays out, and checks the answer as well as what stays behind on disk and among the
 * processes. A run ends either in a JSON result with exit code, two output streams and a
 * truncation flag, or in a failure that failureText turns into text. Several tests finish with
 * sandboxHomesLeft(), which can count leftovers because the fixture points TMPDIR at a private
 * folder. Two tests leave this path: one compares the text of sandboxConfigToml directly, the
 * other starts the sandbox tool itself.
 */
#include "agent/bundle/sandbox_command_runner.h"

#include "sandbox_fixture.h"

#include "core/async.h"
#include "failure_text.h"
#include "printers.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <signal.h>

namespace agent {
namespace {

using test_support::failureText;


// Each of these must name the one temporary home of a run. A variable that the runner newly points
// at its home belongs here too, or the environment test rejects it as foreign.
const QStringList kHomeVariables = {QStringLiteral("CODEX_HOME"), QStringLiteral("TMPDIR"), QStringLiteral("TMP"),
                                    QStringLiteral("TEMP")};

SandboxCommandRunner::Options withEnvironment(const QProcessEnvironment &environment)
{
    SandboxCommandRunner::Options options;
    options.environment = environment;
    return options;
}

// Adds a blocking run() in the workspace, with network and extra roots off unless a test names
// them. Tests that expect a failure skip run() and hand the runner's task to failureText instead.
class SandboxRunnerTest : public SandboxFixture
{
protected:
    core::Json run(SandboxCommandRunner &runner, const QString &command, bool network = false, const QStringList &readRoots = {},
                   const QStringList &writeRoots = {})
    {
        return test_support::waitFor(runner.run(workspace(), command, network, readRoots, writeRoots));
    }
    static QString text(const core::Json &result, const char *stream)
    {
        return core::fromUtf8(result.at(stream).get<std::string>());
    }
};

TEST_F(SandboxRunnerTest, RunsTheCommandInTheWorkspaceAndRemovesItsHome)
{
    SandboxCommandRunner runner(codex());
    // The redirect shows that the workspace is writable, and the echo that the shell is /bin/sh
    // without extra positional arguments. Exit status 3 has to come back as a result, not as a
    // failure.
    const core::Json result = run(runner, QStringLiteral("pwd; printf 'a b' > made.txt; echo \"$0|$#\" >&2; exit 3"));
    EXPECT_EQ(result.at("exitCode"), 3);
    EXPECT_EQ(text(result, "stdout"), workspace() + QLatin1Char('\n'));
    EXPECT_TRUE(text(result, "stderr").endsWith(QStringLiteral("/bin/sh|0\n"))) << text(result, "stderr").toStdString();
    EXPECT_EQ(result.at("truncated"), false);
    QFile made(workspace() + QStringLiteral("/made.txt"));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll(), "a b");
    EXPECT_EQ(sandboxHomesLeft(), QStringList());
}

TEST_F(SandboxRunnerTest, KeepsOneSharedBudgetOfOutput)
{
    SandboxCommandRunner runner(codex());
    // The sandbox tool writes a notice of its own to standard error first; it shares the budget.
    const qsizetype notice = text(run(runner, QStringLiteral("true")), "stderr").toUtf8().size();

    // Asks for 100000 bytes, well over the budget. With a notice of n bytes, 65536 - n letters are
    // kept and the rest is dropped, but still has to be read: with an open pipe that nobody
    // drains, tr would block and the file finished would never appear.
    const core::Json large = run(runner, QStringLiteral("head -c 100000 /dev/zero | tr '\\0' a; echo done > finished"));
    EXPECT_EQ(large.at("truncated"), true);
    EXPECT_EQ(text(large, "stdout"), QString(65536 - notice, QLatin1Char('a')));
    EXPECT_EQ(text(large, "stderr").toUtf8().size(), notice);
    EXPECT_TRUE(QFileInfo::exists(workspace() + QStringLiteral("/finished"))) << "the command ran to its end";

    // Both sides of the limit: notice and letters together make 65536 bytes in the first round and
    // 65535 in the second. All letters are kept both times, yet filling the budget exactly already
    // counts as truncated.
    for (const qsizetype total : {qsizetype(65536), qsizetype(65535)}) {
        SCOPED_TRACE(total);
        const core::Json exact = run(runner, QStringLiteral("head -c %1 /dev/zero | tr '\\0' b").arg(total - notice));
        EXPECT_EQ(text(exact, "stdout").size(), total - notice);
        EXPECT_EQ(exact.at("truncated"), total == 65536);
    }

    // "€" is E2 82 AC; each chunk is decoded by itself.
    const core::Json split = run(runner, QStringLiteral("printf '\\342\\202'; sleep 0.5; printf '\\254.'"));
    // The pause in the command makes the two printf calls arrive as separate reads. The first
    // holds E2 82, an unfinished sequence, the second AC and a dot, so neither half decodes and
    // replacement characters take the place of the sign.
    EXPECT_FALSE(text(split, "stdout").contains(QStringLiteral("€")));
    EXPECT_TRUE(text(split, "stdout").startsWith(QChar(0xFFFD)));
    EXPECT_TRUE(text(split, "stdout").endsWith(QStringLiteral("\uFFFD.")));
}

TEST_F(SandboxRunnerTest, ConfigurationTable)
{
    struct Case
    {
        const char *name;
        QStringList read;
        QStringList write;
        bool network;
        QByteArray entries;
    };
    // In the third case /srv/b is both a read and a write root and yields one line, with write
    // winning; a second line would repeat a key, which TOML forbids. In the last case the quotes
    // and the backslash each get a backslash in front, as a TOML basic string needs.
    const Case cases[] = {
        {"network off", {}, {}, false, ""},
        {"network on, a read root", {QStringLiteral("/srv/data")}, {}, true, "\"/srv/data\" = \"read\"\n"},
        {"read and write root at once",
         {QStringLiteral("/srv/a"), QStringLiteral("/srv/b")},
         {QStringLiteral("/srv/b")},
         false,
         "\"/srv/a\" = \"read\"\n\"/srv/b\" = \"write\"\n"},
        {"the bundle as write root", {}, {QStringLiteral("/opt/bundle")}, false, ""},
        {"quote and backslash", {QStringLiteral("/srv/say \"hi\"\\now")}, {}, false, "\"/srv/say \\\"hi\\\"\\\\now\" = \"read\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle is readable by default; naming it as a write root changes that one entry
        // instead of adding another.
        const QByteArray bundleLine = c.write.contains(QStringLiteral("/opt/bundle")) ? "\"/opt/bundle\" = \"write\"\n"
                                                                                     : "\"/opt/bundle\" = \"read\"\n";
        const QByteArray expected = "default_permissions = \"orvessa\"\n"
                                    "[permissions.orvessa.filesystem]\n"
                                    "\":root\" = \"deny\"\n"
                                    "\":minimal\" = \"read\"\n"
                                    "\":workspace_roots\" = \"write\"\n"
                                  + bundleLine + "\"/tmp/orvessa-sandbox-x\" = \"write\"\n" + c.entries
                                  + "[permissions.orvessa.network]\n"
                                    "enabled = "
                                  + (c.network ? "true" : "false") + "\n[windows]\nsandbox = \"mxc\"\n";
        EXPECT_EQ(sandboxConfigToml(QStringLiteral("/opt/bundle"), QStringLiteral("/tmp/orvessa-sandbox-x"), c.read, c.write, c.network),
                  expected);
    }
}

TEST_F(SandboxRunnerTest, WritesResolvedRootsAndTheCommandUnchanged)
{
    const QString target = scratch() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, scratch() + QStringLiteral("/linked")));
    SandboxCommandRunner runner(codex());
    // Prints the configuration, then repeats the printf format for three arguments, the first
    // being HOME. Whatever HOME holds, the output ends in the other two, so a quote lost or spaces
    // merged on the way to the shell would break the ending checked below.
    const core::Json result = run(runner, QStringLiteral("cat \"$CODEX_HOME/config.toml\"; printf '%s|' \"$HOME\" 'it'\"'\"'s' \"a  b\""),
                                  false, {scratch() + QStringLiteral("/linked")});
    const QString config = text(result, "stdout");
    EXPECT_TRUE(config.contains(QStringLiteral("\"%1\" = \"read\"\n").arg(QDir(target).canonicalPath()))) << config.toStdString();
    EXPECT_FALSE(config.contains(QStringLiteral("/linked")));
    EXPECT_TRUE(config.contains(QStringLiteral("\"%1\" = \"read\"\n").arg(QDir(bundle()).canonicalPath())));
    EXPECT_TRUE(config.contains(QStringLiteral("enabled = false\n")));
    EXPECT_TRUE(config.endsWith(QStringLiteral("|it's|a  b|")));

    // A root that does not exist cannot be resolved, so the run fails instead of starting without
    // it, and leaves no home behind either.
    const QString failure = failureText(runner.run(workspace(), QStringLiteral("true"), false, {scratch() + QStringLiteral("/gone")}, {}));
    EXPECT_TRUE(failure.startsWith(QLatin1String("filesystem error"))) << failure.toStdString();
    EXPECT_EQ(sandboxHomesLeft(), QStringList());
}

TEST_F(SandboxRunnerTest, HandsOnOnlyItsOwnEnvironment)
{
    // LANG must pass, the other two must be held back. In the round with an empty environment LANG
    // is empty on both sides, so one comparison serves both rounds.
    QProcessEnvironment source;
    source.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    source.insert(QStringLiteral("HOME"), QStringLiteral("/root"));
    source.insert(QStringLiteral("ORVESSA_SECRET"), QStringLiteral("leak"));
    for (const QProcessEnvironment &environment : {QProcessEnvironment(), source}) {
        SandboxCommandRunner runner(codex(), withEnvironment(environment));
        // No PATH may be handed on: name the program in full.
        const QString printed = text(run(runner, QStringLiteral("/usr/bin/env")), "stdout");
        QMap<QString, QString> seen;
        for (const QString &line : printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            seen.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        SCOPED_TRACE(printed.toStdString());
        const QString home = seen.value(QStringLiteral("CODEX_HOME"));
        // The name is checked first: an unset CODEX_HOME would read as an empty string, and the
        // comparisons below would then accept four missing variables as equal.
        EXPECT_TRUE(QFileInfo(home).fileName().startsWith(QStringLiteral("orvessa-sandbox-")));
        for (const QString &name : kHomeVariables)
            EXPECT_EQ(seen.value(name), home) << name.toStdString();
        EXPECT_EQ(seen.value(QStringLiteral("LANG")), environment.value(QStringLiteral("LANG")));
        EXPECT_FALSE(seen.contains(QStringLiteral("HOME")));
        EXPECT_FALSE(seen.contains(QStringLiteral("ORVESSA_SECRET")));
        // Apart from ours, only what the sandbox tool and the shell set themselves.
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            const bool ours = kHomeVariables.contains(it.key()) || it.key() == QLatin1String("LANG");
            const bool theirs = it.key() == QLatin1String("PATH") || it.key() == QLatin1String("PWD")
                             || it.key() == QLatin1String("SHLVL") || it.key().startsWith(QLatin1String("CODEX_SANDBOX"));
            EXPECT_TRUE(ours || theirs) << it.key().toStdString();
        }
    }
}

TEST_F(SandboxRunnerTest, ConfinesWritesAndTheNetwork)
{
    const QString outside = scratch() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    SandboxCommandRunner runner(codex());
    const QString write = QStringLiteral("echo x > '%1/note'").arg(outside);
    EXPECT_NE(run(runner, write).at("exitCode"), 0);
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/note")));
    // The same command now succeeds, so the first refusal came from the missing write root and not
    // from the path.
    EXPECT_EQ(run(runner, write, false, {}, {outside}).at("exitCode"), 0);
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/note")));
    // The rest of the host is hidden.
    QFile secret(scratch() + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    const core::Json hidden = run(runner, QStringLiteral("cat '%1'").arg(secret.fileName()));
    EXPECT_NE(hidden.at("exitCode"), 0);
    EXPECT_FALSE(text(hidden, "stdout").contains(QStringLiteral("secret")));

    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const QString connect = QStringLiteral("python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", %1), 5)'")
                                .arg(listener.serverPort());
    const core::Json closed = run(runner, connect, false);
    EXPECT_NE(closed.at("exitCode"), 0);
    EXPECT_TRUE(text(closed, "stderr").contains(QStringLiteral("Operation not permitted"))) << text(closed, "stderr").toStdString();
    // The event loop delivers newConnection; without this turn the count could be zero merely
    // because no event had been handled yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(run(runner, connect, true).at("exitCode"), 0);
    QElapsedTimer waited;
    waited.start();
    // The client can finish once the kernel has completed the connection, before Qt reports it, so
    // the count gets up to five seconds to catch up.
    while (connections == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(connections, 1);
}

// Processes whose command line holds marker, anywhere on the machine.
int processesWith(const QByteArray &marker)
{
    int found = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        // A process may exit between the listing and this open and is then skipped. Arguments in
        // cmdline are separated by NUL bytes, so the marker must lie within one argument.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker))
            ++found;
    }
    return found;
}

TEST_F(SandboxRunnerTest, ALimitOrACancelKillsTheWholeGroup)
{
    SandboxCommandRunner::Options options;
    // Shortened so that the test ends soon. The failure is still expected to speak of 120 seconds,
    // so its text does not follow this option.
    options.timeLimit = std::chrono::milliseconds(1000);
    SandboxCommandRunner limited(codex(), options);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(failureText(limited.run(workspace(), QStringLiteral("sleep 200"), false, {}, {})),
              QStringLiteral("ApiFailure: 命令超过 120 秒，已终止"));
    EXPECT_LT(elapsed.elapsed(), 20000);

    SandboxCommandRunner runner(codex());
    // An odd duration that shows up in the command line, so the search in /proc finds these sleeps
    // and little else. One of them runs in the background, to check that more than the shell in
    // front is killed.
    const QByteArray marker = "317.25";
    // Fires while the next statement waits for the run, as that wait keeps the event loop turning.
    QTimer::singleShot(2000, [&runner] { core::runDetached(runner.cancel(), [](std::exception_ptr) { ADD_FAILURE(); }); });
    EXPECT_EQ(failureText(runner.run(workspace(), QStringLiteral("sleep 317.25 & sleep 317.25; wait"), false, {}, {})),
              QStringLiteral("ApiFailure: 命令已取消"));
    QElapsedTimer gone;
    gone.start();
    while (processesWith(marker) > 0 && gone.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(processesWith(marker), 0);
    EXPECT_EQ(sandboxHomesLeft(), QStringList());

    // Nothing runs: cancel completes at once.
    EXPECT_EQ(failureText(runner.cancel()), test_support::kNoFailure);
}

TEST_F(SandboxRunnerTest, ACancelWhileTheLauncherStartsEndsItsGroup)
{
    SandboxCommandRunner runner(codex());
    // The task starts running at this call and is kept unawaited, so that the cancel can come in
    // between. Its failure text differs from that of a command cancelled while running, which
    // tells the two paths apart.
    auto running = runner.run(workspace(), QStringLiteral("sleep 319.75"), false, {}, {});
    // The launcher is starting: no process group is known yet.
    EXPECT_EQ(failureText(runner.cancel()), test_support::kNoFailure);
    EXPECT_EQ(failureText(std::move(running)), QStringLiteral("ApiFailure: Agent 操作已取消"));
    QElapsedTimer gone;
    gone.start();
    while (processesWith("319.75") > 0 && gone.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(processesWith("319.75"), 0);
    EXPECT_EQ(sandboxHomesLeft(), QStringList());
}

TEST_F(SandboxRunnerTest, ABrokenBundleFailsOrReportsTheLaunchersStatus)
{
    // The bundle grows piece by piece and each run gets one step further: no sandbox tool, a tool
    // without command_warden, a tool that cannot be executed, and one that dies at once.
    const QString broken = scratch() + QStringLiteral("/broken");
    ASSERT_TRUE(QDir().mkpath(broken + QStringLiteral("/bin")));
    const QString brokenCodex = broken + QStringLiteral("/bin/codex");

    EXPECT_EQ(failureText(SandboxCommandRunner(brokenCodex).run(workspace(), QStringLiteral("true"), false, {}, {})),
              QStringLiteral("ApiFailure: 命令沙箱未安装，操作已停止"));
    QFile::copy(codex(), brokenCodex);
    EXPECT_EQ(failureText(SandboxCommandRunner(brokenCodex).run(workspace(), QStringLiteral("true"), false, {}, {})),
              QStringLiteral("ApiFailure: 命令监督程序未安装，执行已停止"));
    EXPECT_EQ(sandboxHomesLeft(), QStringList());

    QFile::copy(test_support::builtCommandWarden(), broken + QStringLiteral("/command_warden"));
    QFile::remove(brokenCodex);
    QFile script(brokenCodex);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script kills its own shell with signal 9. Death by signal is reported as the negative
    // signal number, hence -9 below, and stays a result like the status 71 of the failed start.
    script.write("#!/bin/sh\nkill -9 $$\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    SandboxCommandRunner runner(brokenCodex);
    const core::Json notExecutable = test_support::waitFor(runner.run(workspace(), QStringLiteral("true"), false, {}, {}));
    EXPECT_EQ(notExecutable.at("exitCode"), 71);
    EXPECT_TRUE(core::fromUtf8(notExecutable.at("stderr").get<std::string>()).startsWith(QStringLiteral("Cannot start command sandbox: ")));
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(test_support::waitFor(runner.run(workspace(), QStringLiteral("true"), false, {}, {})).at("exitCode"), -9);
    EXPECT_EQ(sandboxHomesLeft(), QStringList());
}

// The sandbox tool refuses a configuration it cannot honour instead of running the command.
TEST_F(SandboxRunnerTest, TheSandboxToolRefusesAnUnknownProfileOrAccess)
{
    QTemporaryDir home;
    const QByteArray valid = sandboxConfigToml(QDir(bundle()).canonicalPath(), home.path(), {}, {}, false);
    struct Case
    {
        const char *name;
        QByteArray config;
        QString profile;
    };
    // Each case breaks one thing. The first asks for a profile that the configuration lacks; the
    // second gives :root an access word the tool does not know, in a copy because replace() edits
    // in place.
    const Case cases[] = {{"another profile", valid, QStringLiteral("other")},
                          {"an unknown access", QByteArray(valid).replace("\"deny\"", "\"forbidden\""), QStringLiteral("orvessa")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile config(home.path() + QStringLiteral("/config.toml"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(c.config);
        config.close();
        QProcess tool;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("CODEX_HOME"), home.path());
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        tool.setProcessEnvironment(environment);
        tool.start(codex(), {QStringLiteral("sandbox"), QStringLiteral("-C"), workspace(), QStringLiteral("-P"), c.profile,
                             QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("touch ran")});
        ASSERT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitCode(), 1) << tool.readAllStandardError().toStdString();
        // The relative touch would have put its file into the workspace, so its absence shows what
        // the exit code alone cannot: the command was not run.
        EXPECT_FALSE(QFileInfo::exists(workspace() + QStringLiteral("/ran")));
    }
}

} // namespace
} // namespace agent
