#include "agent/server/open_code_agent_runtime.h"

#include "bridge_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

using namespace agent;
using core::Json;
using namespace std::chrono_literals;

namespace {

// Runs the task to its end and turns an ApiFailure into its message; any other exception passes
// through and fails the test. Success gives "(no failure)", which the table in TurnResults
// compares against.
QString failureOf(QCoro::Task<void> task)
{
    try {
        test_support::waitFor(std::move(task));
    } catch (const core::ApiFailure &failure) {
        return failure.message();
    }
    return QStringLiteral("(no failure)");
}

// A runtime over a bundle whose "opencode" is the given program (a script, or the real server).
struct RuntimeRig
{
    explicit RuntimeRig(const QString &program, OpenCodeTimings timings = {})
    {
        QFile::link(program, bundle.path() + QStringLiteral("/opencode"));
        session.id = QStringLiteral("s1");
        session.owner = QStringLiteral("https://site.example:7:false");
        // The canonical path has symbolic links resolved. The data folder's name is later checked
        // against a hash of this exact text, so another spelling of the same folder would not
        // match.
        session.workspace = QDir(facadeRig.workspace.path()).canonicalPath();
        OpenCodeOptions options;
        options.dataDirectory = data.path();
        options.timings = timings;
        runtime = std::make_unique<OpenCodeAgentRuntime>(AgentBinaries{bundle.path()}, facadeRig.gateway.get(),
                                                         facadeRig.settings, options);
    }
    // Disposes while the gateway and the folders still exist. An exception leaving a destructor
    // would end the whole test program, so it becomes a test failure instead. Some tests have
    // already disposed of the runtime, so a second dispose has to be harmless.
    ~RuntimeRig()
    {
        if (runtime) {
            try {
                test_support::waitFor(runtime->dispose());
            } catch (...) {
                ADD_FAILURE() << "dispose failed";
            }
        }
    }

    // Declared before the runtime because the runtime holds a raw pointer to this rig's gateway;
    // members are destroyed in reverse order.
    BridgeRig facadeRig;
    QTemporaryDir bundle;
    QTemporaryDir data;
    AgentSession session;
    std::unique_ptr<OpenCodeAgentRuntime> runtime;
};

// Writes an executable shell script into the folder and returns its path. The folder must outlive
// each use of the path, since the bundle holds a link to the script and not a copy.
QString script(QTemporaryDir &folder, const QByteArray &body)
{
    const QString path = folder.path() + QStringLiteral("/fake-opencode.sh");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    // Closing writes out the buffer and drops the write handle; Linux can refuse to execute a file
    // that is still open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// What a failed turn saw, so that a failure on another machine says why.
std::string turnTrace(const QList<AgentEvent> &events, BridgeRig &rig)
{
    std::string trace;
    const auto add = [&trace](const char *source, const AgentEvent &event) {
        trace += std::string(source) + ' ' + event.type().toStdString() + ": " + event.text().left(300).toStdString() + ' '
                 + event.data().dump() + '\n';
    };
    // Lists the turn's events first, then the tool and model events, then the raw requests the
    // provider received. The groups are not merged by time; long texts are cut to keep the message
    // readable.
    for (const AgentEvent &event : events)
        add("turn", event);
    for (const AgentEvent &event : rig.toolEvents)
        add("tool", event);
    for (const AgentEvent &event : rig.progress)
        add("model", event);
    for (const test_support::RecordedRequest &request : rig.provider.http().requests())
        trace += "provider " + request.body.left(400).toStdString() + '\n';
    return trace;
}

// The server's own log lines that are not plain information.
std::string serverWarnings(const QString &dataDirectory)
{
    std::string lines;
    // The log lies somewhere below a folder named by a hash, so the search goes through
    // subdirectories. Without a log the result is an empty string.
    QDirIterator logs(dataDirectory, {QStringLiteral("opencode.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile log(logs.next());
        if (!log.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.contains("level=INFO") && !line.isEmpty())
                lines += "server " + line.left(600).toStdString() + '\n';
        }
    }
    return lines;
}

} // namespace

TEST(OpenCodeAgentRuntime, ConfigurationEqualsTheGoldenFile)
{
    core::RoomSettings settings;
    settings.llmUrl = QStringLiteral("https://api.deepseek.com/v1/chat/completions");
    settings.model = QStringLiteral("deepseek-chat");
    // Called without a runtime object, so no server or bridge is needed to check the
    // configuration.
    const Json config = OpenCodeAgentRuntime::configuration(settings, QStringLiteral("/home/u/project"),
                                                            QStringLiteral("http://127.0.0.1:4100"), QStringLiteral("0123abcd"));
    QFile golden(QStringLiteral(AGENT_SERVER_GOLDEN));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Compares the text itself: indentation of two and one final newline count as well as the
    // values.
    EXPECT_EQ(config.dump(2) + "\n", golden.readAll().toStdString());

    settings.llmUrl = QStringLiteral("https://llm.example/v1/chat/completions");
    settings.model = QStringLiteral("qwen");
    // For this other host and model the entry has nothing beyond the id, the name and the limits;
    // the comparison is of the whole object, so an extra key would fail it.
    const Json plain = OpenCodeAgentRuntime::configuration(settings, {}, {}, {})["provider"]["orvessa"]["models"]["room"];
    EXPECT_EQ(plain, Json({{"id", "qwen"}, {"name", "qwen"}, {"limit", {{"context", 32768}, {"output", 8192}}}}));
}

TEST(OpenCodeAgentRuntime, EarlyExitShowsRedactedOutputAndAnExactStart)
{
    QTemporaryDir scripts;
    // Set in this process to find out whether the server's environment is inherited; the script
    // writes out what it was given.
    qputenv("ORVESSA_TEST_MARKER", "leak");
    const QString log = scripts.path() + QStringLiteral("/log");
    // The first command creates the log with one argument per line and the second appends the
    // environment, so the arguments are the first lines. Then the room's key and the server
    // password go to stderr, and the script exits with 3.
    RuntimeRig rig(script(scripts, "printf '%s\\n' \"$@\" > '" + log.toUtf8() + "'\nenv >> '" + log.toUtf8()
                                       + "'\necho \"key sk-room-secret password $OPENCODE_SERVER_PASSWORD\" >&2\nexit 3\n"));
    const QString failure = failureOf(rig.runtime->start(rig.session));
    // Removed before the first assertion, so that a failing one cannot leave the variable behind
    // for later tests.
    qunsetenv("ORVESSA_TEST_MARKER");
    // The 3 is the script's exit code. Both secrets must be replaced, though the password is made
    // at run time and the key comes from the room's settings.
    EXPECT_EQ(failure, "Agent 启动失败（3）：key [redacted] password [redacted]\n");

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    const QStringList lines = written.split(QLatin1Char('\n'));
    const QString port = rig.runtime->serverUri().section(QLatin1Char(':'), 2);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"serve", "--hostname", "127.0.0.1", "--port", port}));
    EXPECT_FALSE(written.contains(QLatin1String("ORVESSA_TEST_MARKER")));
    // Looks at line starts, because a plain search for "HOME=" would also find XDG_DATA_HOME=,
    // which is expected to be there.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const QString &entry) { return entry.startsWith("HOME="); }));
    // The data folder's name is the SHA-256 of owner, colon and workspace in hex, so another owner
    // or another workspace gets a folder of its own.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash((rig.session.owner + ':' + rig.session.workspace).toUtf8(), QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(lines.contains(QStringLiteral("XDG_DATA_HOME=") + rig.data.path() + '/' + hash));
    EXPECT_TRUE(lines.contains(QStringLiteral("OPENCODE_PURE=true")));
    EXPECT_TRUE(QFileInfo(rig.runtime->workDirectory()).fileName().startsWith("orvessa-opencode-"));
}

TEST(OpenCodeAgentRuntime, SilentServerTimesOutAndIsKilledWhenItIgnoresTerminate)
{
    QTemporaryDir scripts;
    OpenCodeTimings timings;
    timings.healthDeadline = 600ms;
    timings.stopGrace = 300ms;
    // Ignores SIGTERM, prints one line and loops without opening a port, so the health check has
    // nothing to reach and a polite stop has no effect.
    RuntimeRig rig(script(scripts, "trap '' TERM\necho starting\nwhile :; do sleep 0.05; done\n"), timings);
    const QString failure = failureOf(rig.runtime->start(rig.session));
    // What the server printed before the deadline is part of the message.
    EXPECT_TRUE(failure.startsWith("桌面 Agent 启动超时：starting\n")) << failure.toStdString();

    // Read before dispose, which must remove the folder; the assertion shows that it was there, so
    // its absence later means something.
    const QString work = rig.runtime->workDirectory();
    ASSERT_TRUE(QFileInfo::exists(work));
    QElapsedTimer clock;
    clock.start();
    test_support::waitFor(rig.runtime->dispose());
    // The stop grace is 300 ms; the bound of 280 leaves room for a timer that fires slightly
    // early. A shorter time would mean the process was killed without its grace.
    EXPECT_GE(clock.elapsed(), 280);
    EXPECT_FALSE(QFileInfo::exists(work));
    // Disposal is final: a later start fails instead of launching another server.
    EXPECT_EQ(failureOf(rig.runtime->start(rig.session)), "Agent 已关闭");
}

// The whole loop on this machine: the real server, the bridge and its facade, the gateway and
// the fake provider.
TEST(OpenCodeAgentRuntime, RealServerWritesThroughTheGateway)
{
    // The assembled bundle, checked as the application checks it.
    const QString bundle = QStringLiteral(ORVESSA_AGENT_BUNDLE);
    ASSERT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/runtime-manifest.json"))) << "run scripts/setup-interop";
    ASSERT_TRUE(verifyBundle(bundle));
    RuntimeRig rig(bundle + QStringLiteral("/opencode"));
    // Answers by the content of the request. The tool result is looked for first, because the
    // follow-up request can still hold the tools and the user's "write hello" and would otherwise
    // get the same tool call again, without end. Anything else, such as a request for a title,
    // gets a plain text.
    rig.facadeRig.provider.http().setHandler([](const test_support::RecordedRequest &request) {
        // Parsing without exceptions gives a discarded value for a bad body; it holds no "tools"
        // and so falls through to the last answer.
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        const std::string text = body.dump();
        if (text.find("\"role\":\"tool\"") != std::string::npos)
            return test_support::FakeModelProvider::stream("openai", {"Wrote ", "hello.txt."});
        if (body.contains("tools") && text.find("write hello") != std::string::npos)
            return test_support::FakeModelProvider::stream(
                "openai", {}, {{"call_w1", "orvessa_fs_write", {{"path", "hello.txt"}, {"content", "hi there"}}}});
        return test_support::FakeModelProvider::stream("openai", {"A title"});
    });
    rig.facadeRig.gateway->begin();
    QList<AgentEvent> events;
    test_support::waitFor(rig.runtime->send(rig.session, QStringLiteral("write hello.txt please"), rig.facadeRig.settings,
                                            [&events](const AgentEvent &event) { events.append(event); }));
    QFile written(rig.session.workspace + QStringLiteral("/hello.txt"));
    // The traces are streamed only if the open fails, after the turn has ended.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << turnTrace(events, rig.facadeRig) << serverWarnings(rig.data.path());
    EXPECT_EQ(written.readAll(), "hi there");
    EXPECT_FALSE(rig.facadeRig.toolEvents.isEmpty());
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().type(), "assistant");
    // The two streamed pieces "Wrote " and "hello.txt." must arrive joined in the last event.
    EXPECT_EQ(events.last().text(), "Wrote hello.txt.");
    EXPECT_EQ(events.last().data(), Json({{"streaming", false}, {"kind", "answer"}}));

    // The server refuses requests without its password.
    QNetworkAccessManager client;
    const core::HttpExchange anonymous = test_support::waitFor(core::runHttpExchange(
        &client, core::manualRequest(QUrl(rig.runtime->serverUri() + QStringLiteral("/global/health"))), "GET", {}, 10s, 1 << 20));
    EXPECT_EQ(anonymous.status, 401);

    // A second runtime over the same data folder finds the session again.
    const std::optional<QString> nativeId = rig.session.nativeId;
    ASSERT_TRUE(nativeId);
    // Ends the first server before a second one opens the same data folder.
    test_support::waitFor(rig.runtime->dispose());
    OpenCodeOptions options;
    options.dataDirectory = rig.data.path();
    // The bundle's link is still in place, so the same program is started again.
    rig.runtime = std::make_unique<OpenCodeAgentRuntime>(AgentBinaries{rig.bundle.path()}, rig.facadeRig.gateway.get(),
                                                         rig.facadeRig.settings, options);
    test_support::waitFor(rig.runtime->start(rig.session));
    EXPECT_EQ(rig.session.nativeId, nativeId);
}

namespace {

// A runtime over the stand-in server with the given scenario.
struct FakeServerRig : RuntimeRig
{
    // The base class has made the bundle folder by the time the scenario is written, and no server
    // runs until a test calls start or send. The file is closed, and so written out, when the
    // constructor returns.
    explicit FakeServerRig(const Json &scenario, OpenCodeTimings timings = {})
        : RuntimeRig(QStringLiteral(ORVESSA_FAKE_AGENT_SERVER), timings)
    {
        QFile file(bundle.path() + QStringLiteral("/scenario.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(scenario.dump()));
    }
    // Reads the whole log again on each call, one JSON object per line, so it can be polled while
    // the server runs. Before the server has written anything the list is empty.
    QList<Json> log() const
    {
        QList<Json> entries;
        QFile file(bundle.path() + QStringLiteral("/server.log"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    entries.append(Json::parse(line.toStdString()));
            }
        }
        return entries;
    }
    QList<Json> requests(const std::string &method, const std::string &target) const
    {
        QList<Json> found;
        for (const Json &entry : log()) {
            // Entries that lack a method or a target compare as empty text and are passed over;
            // the target must match in full, not just by its start.
            if (entry.value("method", "") == method && entry.value("target", "") == target)
                found.append(entry);
        }
        return found;
    }
};

Json turnMessages(const char *text)
{
    return Json::array({{{"info", {{"role", "user"}}}, {"parts", Json::array({{{"type", "text"}, {"text", "task"}, {"id", "u"}}})}},
                        {{"info", {{"role", "assistant"}}}, {"parts", Json::array({{{"type", "text"}, {"text", text}, {"id", "p1"}}})}}});
}

const char *const kBusyIdle[] = {
    R"(data: {"type":"session.status","properties":{"sessionID":"ses_new","status":{"type":"busy"}}})",
    R"(data: {"type":"session.status","properties":{"sessionID":"ses_new","status":{"type":"idle"}}})",
};

} // namespace

TEST(OpenCodeAgentRuntime, SessionsAreReusedOrRecoveredOnce)
{
    FakeServerRig rig(Json{{"sessions", Json::array({"ses_known"})}});
    rig.session.nativeId = QStringLiteral("ses_known");
    test_support::waitFor(rig.runtime->start(rig.session));
    EXPECT_EQ(rig.session.nativeId, QStringLiteral("ses_known"));
    // A session the server knows is kept, so no request to create one may appear.
    EXPECT_TRUE(rig.requests("POST", "/session").isEmpty());

    // Lost: a new session and one message with the end of the conversation.
    rig.session.nativeId = QStringLiteral("ses_lost");
    // The user and assistant texts come to over 40,000 characters, well past the 24,000 that may
    // be sent, so the cut is really exercised. The tool events must not take up any of that room.
    for (int i = 0; i < 40; ++i) {
        rig.session.events.append(AgentEvent(QStringLiteral("user"), QString(500, QLatin1Char('u'))));
        rig.session.events.append(AgentEvent(QStringLiteral("tool"), QStringLiteral("skipped")));
        rig.session.events.append(AgentEvent(QStringLiteral("assistant"), QString(500, QLatin1Char('a')) + QString::number(i)));
    }
    test_support::waitFor(rig.runtime->start(rig.session));
    EXPECT_EQ(rig.session.nativeId, QStringLiteral("ses_new"));
    const QList<Json> recovered = rig.requests("POST", "/session/ses_new/message");
    // One message carries the whole recovery; the size is asserted before the first entry is read.
    ASSERT_EQ(recovered.size(), 1);
    const Json body = Json::parse(recovered[0]["body"].get<std::string>());
    // Keeps the recovered context from starting a model turn of its own.
    EXPECT_EQ(body["noReply"], true);
    const QString text = core::fromUtf8(body["parts"][0]["text"].get<std::string>());
    const QString prefix = QStringLiteral("Recovered conversation context. Previously completed operations must never be replayed.\n");
    ASSERT_TRUE(text.startsWith(prefix));
    // The limit counts the conversation without the prefix. Together with the next check it shows
    // that the oldest text is dropped and the newest kept.
    EXPECT_EQ(text.size() - prefix.size(), 24000);
    EXPECT_TRUE(text.endsWith(QStringLiteral("assistant: ") + QString(500, QLatin1Char('a')) + QStringLiteral("39")));
    EXPECT_FALSE(text.contains(QLatin1String("skipped")));

    // Without an id there is nothing to recover.
    AgentSession fresh = rig.session;
    fresh.nativeId.reset();
    test_support::waitFor(rig.runtime->start(fresh));
    // Counted over the whole test: one session for the lost id and one for the fresh start, while
    // the recovery messages stay at one.
    EXPECT_EQ(rig.requests("POST", "/session").size(), 2);
    EXPECT_EQ(rig.requests("POST", "/session/ses_new/message").size(), 1);
}

TEST(OpenCodeAgentRuntime, AnotherServerVersionFailsAtOnce)
{
    OpenCodeTimings quick;
    quick.healthDeadline = std::chrono::seconds(5);
    FakeServerRig rig(Json{{"version", "1.18.32"}}, quick);
    QElapsedTimer clock;
    clock.start();
    const QString failure = failureOf(rig.runtime->start(rig.session));
    EXPECT_EQ(failure, "Agent 运行时版本不匹配") << failure.toStdString();
    // The health deadline is 5 seconds, so an end before 4 means the version itself stopped the
    // start and not the timeout.
    EXPECT_LT(clock.elapsed(), 4000);
}

TEST(OpenCodeAgentRuntime, TurnResults)
{
    // This is a JSON string holding the event's text, not a parsed object; that is why
    // get<std::string>() below can put it behind "data: ".
    const Json error = R"({"type":"session.error","properties":{"sessionID":"ses_new","error":{"name":"APIError","data":{"statusCode":429}}}})";
    // Each case pairs the events the server streams with the messages it returns afterwards. An
    // answer of nothing but white space counts as no output, and the error case has no idle status
    // because the error ends the turn by itself.
    const struct
    {
        const char *name;
        Json events;
        Json messages;
        QString failure;
    } cases[] = {
        {"blank answer", Json::array({kBusyIdle[0], kBusyIdle[1]}), turnMessages("  \n"), "自动模式长时间未收到模型输出"},
        {"answer", Json::array({kBusyIdle[0], kBusyIdle[1]}), turnMessages("Done."), "(no failure)"},
        {"server error", Json::array({kBusyIdle[0], "data: " + error.get<std::string>()}), turnMessages(""),
         "Agent 模型接口失败（HTTP 429）：请求受限或额度不足，请检查服务额度后重试"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        FakeServerRig rig(Json{{"events", item.events}, {"messages", item.messages}});
        QList<AgentEvent> events;
        // No start comes before this: send has to bring up the server and the session itself.
        const QString failure = failureOf(rig.runtime->send(rig.session, QStringLiteral("task"), {},
                                                            [&events](const AgentEvent &event) { events.append(event); }));
        EXPECT_EQ(failure, item.failure) << failure.toStdString();
        if (item.failure == "(no failure)") {
            ASSERT_FALSE(events.isEmpty());
            // The streamed events hold only statuses, so this text must have been taken from the
            // message list after the turn.
            EXPECT_EQ(events.last().text(), "Done.");
            EXPECT_EQ(events.last().data()["kind"], "answer");
        }
    }
}

TEST(OpenCodeAgentRuntime, CancelAbortsTheServersTurn)
{
    // The scenario is empty, with no idle status to end the turn, so it is cancel that has to do
    // it.
    FakeServerRig rig(Json::object());
    // A QCoro task begins running when it is called, so the turn goes on while the test waits
    // below; its result is collected after the cancel.
    QCoro::Task<void> turn = rig.runtime->send(rig.session, QStringLiteral("task"), {}, {});
    // Waits until the prompt has reached the server; a cancel before that would have no turn there
    // to abort.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.requests("POST", "/session/ses_new/prompt_async").isEmpty(); }, 20000));
    test_support::waitFor(rig.runtime->cancel());
    EXPECT_EQ(failureOf(std::move(turn)), "Agent 已停止");
    EXPECT_EQ(rig.requests("POST", "/session/ses_new/abort").size(), 1);
}

namespace {

// The processes that have not ended (zombies count as ended) whose parent (field 1) or group
// (field 2) is the given one.
QList<pid_t> liveProcesses(int field, pid_t value)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // Skips entries that are not processes, and processes that ended between the listing and
        // the open.
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        // Cuts after the last closing parenthesis: "42 (a) b) S 7 40 ..." leaves "S 7 40 ...", so
        // field 0 is the state, 1 the parent and 2 the group.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The size check covers a process that vanished before its line was read, which leaves too
        // few fields.
        if (fields.size() > 2 && fields[field].toInt() == value && fields[0] != "Z")
            found.append(pid);
    }
    return found;
}

QList<pid_t> liveMembers(pid_t group)
{
    return liveProcesses(2, group);
}

// AtStart finds the process that is itself the given program; Anywhere also finds wrappers that
// carry the command as an argument.
enum class Where { Anywhere, AtStart };

// The processes whose command line (arguments ended by NUL) holds the bytes.
QList<pid_t> commandLinesWith(const QByteArray &needle, Where where = Where::Anywhere)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile commandLine(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = commandLine.readAll();
        if (where == Where::AtStart ? line.startsWith(needle) : line.contains(needle))
            found.append(entry.toInt());
    }
    return found;
}

pid_t listeningOn(const QString &port)
{
    // The NUL after the port makes the match exact: 4100 does not match an argument of 41000. The
    // result is 0 if no process has these arguments.
    const QList<pid_t> found = commandLinesWith(QByteArray("--port") + '\0' + port.toLatin1() + '\0');
    return found.isEmpty() ? 0 : found.first();
}

// A holder process that started a server; kills whatever is left when the case ends. Killed
// outright, the holder cannot remove its own temporary folders: they go with this one.
struct HeldServer
{
    HeldServer()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt takes its temporary path from TMPDIR on Unix, so this has to be set before the holder
        // starts and makes its folders.
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        holder.setProcessEnvironment(environment);
    }
    ~HeldServer()
    {
        // The holder goes first, so that it is not left running while its server is cleared away.
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished(5000);
        }
        // A server of 0 must not get further: kill() with 0 signals the caller's own process
        // group, which is this test program.
        if (server <= 0)
            return;
        // Children are looked up by parent while the server still lives; once it is dead they get
        // another parent and could not be found this way. This reaches children in other groups,
        // which the signal to the server's group would miss.
        for (const pid_t child : liveProcesses(1, server))
            ::kill(child, SIGKILL);
        ::kill(-server, SIGKILL);
        ::kill(server, SIGKILL);
    }
    QTemporaryDir temporary;
    QProcess holder;
    // Stays 0 until the test has found the process, and the destructor then leaves it alone.
    pid_t server = 0;
};

} // namespace

// The application killed outright: the server it started, and what the server started, end too.
TEST(OpenCodeAgentRuntime, TheServerAndItsChildrenEndWithTheApplication)
{
    QTemporaryDir scripts;
    // The stand-in server with a child of its own; it reads its scenario beside the path it was
    // started as.
    QFile scenario(scripts.path() + QStringLiteral("/scenario.json"));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write("{}");
    scenario.close();
    const QString standIn = scripts.path() + QStringLiteral("/fake-server");
    QFile::link(QStringLiteral(ORVESSA_FAKE_AGENT_SERVER), standIn);
    // exec puts the server in the shell's place under the same process id, so the sleep is the
    // server's child and no extra shell adds to the count.
    const QString withChild = script(scripts, "sleep 600 &\nexec '" + standIn.toUtf8() + "' \"$@\"\n");
    const QString realServer = QStringLiteral(ORVESSA_AGENT_BUNDLE) + QStringLiteral("/opencode");

    const struct
    {
        const char *name;
        QString program;
        qsizetype members;
    } cases[] = {
        // The server, the sleeping child and the watcher.
        {"stand-in server with a child", withChild, 3},
        // The server and the watcher.
        {"real server", realServer, 2},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        if (!QFileInfo::exists(item.program)) {
            // A missing program fails its own case, but the other one still runs.
            ADD_FAILURE() << "missing " << item.program.toStdString() << ": run scripts/setup-interop";
            continue;
        }
        QTemporaryDir data;
        HeldServer held;
        held.holder.setProgram(QStringLiteral(ORVESSA_AGENT_SERVER_HOLDER));
        held.holder.setArguments({QStringLiteral("server"), item.program, data.path()});
        // Errors from the holder appear in the test's output, while stdout stays free for the
        // address that is read below.
        held.holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        held.holder.start();
        // Also stops waiting if the holder exits early; the line is then empty and the next
        // assertion fails at once instead of after a minute.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.holder.canReadLine() || held.holder.state() == QProcess::NotRunning; },
                                    60000));
        const QString uri = QString::fromUtf8(held.holder.readLine()).trimmed();
        ASSERT_TRUE(uri.startsWith(QLatin1String("http://127.0.0.1:"))) << uri.toStdString();
        const pid_t server = listeningOn(uri.section(QLatin1Char(':'), 2));
        ASSERT_GT(server, 0);
        // Stored as soon as it is known, so the destructor can clean up if a later assertion
        // leaves the test.
        held.server = server;
        // The server must lead its own process group, since its id is used as the group id in the
        // counts that follow.
        EXPECT_EQ(getpgid(server), server);
        // Counted before the kill: otherwise an empty group afterwards could mean that nothing had
        // been started.
        EXPECT_EQ(liveMembers(server).size(), item.members);

        ::kill(static_cast<pid_t>(held.holder.processId()), SIGKILL);
        // SIGKILL gives the holder no chance to run any cleanup, so whatever ends the group now
        // works without it.
        ASSERT_TRUE(held.holder.waitForFinished(5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return liveMembers(server).isEmpty(); }, 5000));
    }
}

// The sandbox tool's own helper and the sandbox it makes are its children: they end with the
// application too.
TEST(OpenCodeAgentRuntime, ASandboxedCommandEndsWithTheApplication)
{
    const QString codex = QStringLiteral(ORVESSA_AGENT_BUNDLE) + QStringLiteral("/bin/codex");
    ASSERT_TRUE(QFileInfo::exists(codex)) << "run scripts/setup-interop";
    QTemporaryDir workspace;
    // The time in milliseconds keeps this run apart from processes that an earlier run may have
    // left.
    const QByteArray marker = "held-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    // The echo after the sleep keeps the shell alive, where a lone command could replace it, and
    // so the marker stays visible in its command line for the whole wait.
    const QByteArray command = "sleep 600; echo " + marker;
    QProcess holder;
    holder.setProgram(QStringLiteral(ORVESSA_AGENT_SERVER_HOLDER));
    holder.setArguments({QStringLiteral("command"), codex, workspace.path(), QString::fromLatin1(command)});
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs on every way out, including a failed assertion. The holder is stopped first, then
    // whatever still carries the marker.
    const auto cleanUp = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished(5000);
        for (const pid_t left : commandLinesWith(marker))
            ::kill(left, SIGKILL);
    });
    holder.start();
    // The shell inside the sandbox runs.
    const QByteArray shell = QByteArray("/bin/sh") + '\0' + "-c" + '\0' + command + '\0';
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commandLinesWith(shell, Where::AtStart).isEmpty(); }, 30000));
    // The holder and the shell make two, so at least one process between them must be running for
    // the last check to cover it.
    ASSERT_GE(commandLinesWith(marker).size(), 3);
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(5000));
    // Searched by marker and not by group, so processes that moved to another group are found too.
    // A zombie has an empty command line and does not count.
    EXPECT_TRUE(QTest::qWaitFor([&] { return commandLinesWith(marker).isEmpty(); }, 5000));
}
