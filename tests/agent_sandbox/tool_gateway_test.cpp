/*
 * Checks the tool gateway from the caller's side: a test calls a tool by name, and the gateway
 * validates the arguments, asks for approval where needed, runs the tool and reports progress as
 * events. The fixture supplies both ends of that path, a scripted approver that records requests
 * in approvals and a sink that appends to events, so tests can compare what was asked, answered
 * and reported. File tools work on the fixture's workspace, and commands go through a real
 * SandboxCommandRunner. Call counts, remembered ids and a cancellation last until begin().
 */
#include "agent/tools/tool_gateway.h"

#include "agent/bundle/sandbox_command_runner.h"
#include "agent/tools/workspace_files.h"
#include "sandbox_fixture.h"

#include "failure_text.h"
#include "printers.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace agent {
namespace {

using test_support::failureText;
using test_support::kNoFailure;

QString refusal(const char *message)
{
    return QStringLiteral("ApiFailure: ") + QString::fromUtf8(message);
}

// Creates missing parent folders and closes the file on return. A failed ASSERT_TRUE leaves only
// this helper, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The user's answers: each request is recorded, then answered by answer() or, while held, when
// release() is called.
struct ScriptedApprovals
{
    QList<AgentApproval> asked;
    std::function<bool(const AgentApproval &)> answer = [](const AgentApproval &) { return true; };
    bool hold = false;
    std::shared_ptr<core::Gate> held = std::make_shared<core::Gate>();
    bool heldAnswer = true;

    AgentApprover approver()
    {
        // The closure keeps a pointer to this object, which must therefore outlive the gateway
        // that holds it. While held, the coroutine waits on its own copy of the gate pointer, so
        // the gate lives as long as the wait.
        return [this](AgentApproval approval) -> QCoro::Task<bool> {
            asked.append(approval);
            if (hold) {
                auto gate = held;
                co_await *gate;
                co_return heldAnswer;
            }
            co_return answer(approval);
        };
    }
    void release(bool allowed)
    {
        // Stored before the gate opens, because the waiting coroutine reads it when it resumes.
        heldAnswer = allowed;
        held->open();
    }
};

class ToolGatewayTest : public SandboxFixture
{
protected:
    void SetUp() override
    {
        SandboxFixture::SetUp();
        m_gateway = makeGateway({});
    }

    std::unique_ptr<ToolGateway> makeGateway(QList<AgentTool> extra)
    {
        return std::make_unique<ToolGateway>(
            std::move(extra), approvals.approver(), std::make_unique<SandboxCommandRunner>(codex()),
            [this](const AgentEvent &event) { events.append(event); }, workspace());
    }

    ToolGateway &gateway() { return *m_gateway; }
    QCoro::Task<core::Json> call(const QString &name, const core::Json &arguments, std::optional<QString> id = std::nullopt)
    {
        return gateway().call(name, arguments, std::move(id));
    }
    core::Json result(const QString &name, const core::Json &arguments)
    {
        return test_support::waitFor(call(name, arguments));
    }
    // Resolves only the workspace, since the temporary folder may lie behind a link; the relative
    // part need not exist yet.
    QString real(const QString &relative) const { return QDir(workspace()).canonicalPath() + QLatin1Char('/') + relative; }
    QStringList eventTypes() const
    {
        QStringList types;
        for (const AgentEvent &event : events)
            types.append(event.type());
        return types;
    }

    ScriptedApprovals approvals;
    QList<AgentEvent> events;
    // Declared last and so destroyed first, while approvals and events, which its callbacks use,
    // are still alive.
    std::unique_ptr<ToolGateway> m_gateway;
};

// The handler counts through a pointer to the test's own variable, so it must not run after that
// test's body has ended. Both properties have empty schemas and put no condition on the value.
AgentTool counting(int *runs)
{
    AgentTool tool;
    tool.name = QStringLiteral("count");
    tool.description = QStringLiteral("Count.");
    tool.properties = core::Json{{"x", core::Json::object()}, {"y", core::Json::object()}};
    tool.handler = [runs](core::Json) -> QCoro::Task<core::Json> { co_return core::Json{{"run", ++*runs}}; };
    return tool;
}

// Answers its "answer" argument, or fails with "error" when that is given.
AgentTool echoing()
{
    AgentTool tool;
    tool.name = QStringLiteral("echo");
    tool.description = QStringLiteral("Echo.");
    tool.properties = core::Json{{"answer", core::Json::object()}, {"error", {{"type", "string"}}}};
    tool.handler = [](core::Json arguments) -> QCoro::Task<core::Json> {
        if (arguments.contains("error"))
            throw core::ApiFailure(core::jsonText(arguments, "error"));
        co_return arguments.at("answer");
    };
    return tool;
}

TEST_F(ToolGatewayTest, ACallIdRunsItsToolOnce)
{
    int runs = 0;
    m_gateway = makeGateway({counting(&runs)});
    const auto a = QStringLiteral("task-0");
    // Both spellings hold the same values, with the keys of the outer and the inner object in
    // another order. The second answers run 1 again: arguments are compared by content, and the
    // stored result returns without another run.
    EXPECT_EQ(test_support::waitFor(call(QStringLiteral("count"), core::Json::parse(R"({"x":1,"y":[2,{"b":1,"a":2}]})"), a)),
              (core::Json{{"run", 1}}));
    EXPECT_EQ(test_support::waitFor(call(QStringLiteral("count"), core::Json::parse(R"({"y":[2,{"a":2,"b":1}],"x":1})"), a)),
              (core::Json{{"run", 1}}));
    EXPECT_EQ(failureText(call(QStringLiteral("count"), core::Json{{"x", 2}}, a)), refusal("重复工具调用的内容不匹配"));
    // No echo tool is registered here, yet the refusal speaks of the mismatch: the id is compared,
    // tool name included, before the name is looked up.
    EXPECT_EQ(failureText(call(QStringLiteral("echo"), core::Json{{"x", 1}}, a)), refusal("重复工具调用的内容不匹配"));
    // Two calls with one id while the first still runs share its outcome.
    auto first = call(QStringLiteral("count"), core::Json{{"x", 3}}, QStringLiteral("task-1"));
    auto second = call(QStringLiteral("count"), core::Json{{"x", 3}}, QStringLiteral("task-1"));
    EXPECT_EQ(test_support::waitFor(std::move(second)), (core::Json{{"run", 2}}));
    EXPECT_EQ(test_support::waitFor(std::move(first)), (core::Json{{"run", 2}}));
    EXPECT_EQ(runs, 2);

    gateway().begin();
    EXPECT_EQ(test_support::waitFor(call(QStringLiteral("count"), core::Json{{"x", 2}}, a)), (core::Json{{"run", 3}}));
}

TEST_F(ToolGatewayTest, CountsValidatedCallsUpToTheLimit)
{
    // Three refused calls, for a missing parameter, an undeclared one and an unknown tool, leave
    // the count at zero, so a call uses up part of the limit only after passing validation.
    EXPECT_EQ(failureText(call(QStringLiteral("fs_read"), core::Json::object())), refusal("缺少工具参数：path"));
    EXPECT_EQ(failureText(call(QStringLiteral("fs_list"), core::Json{{"path", ""}, {"deep", true}})), refusal("工具包含未知参数"));
    EXPECT_EQ(failureText(call(QStringLiteral("fs_remove"), core::Json::object())), refusal("未知 Agent 工具"));
    EXPECT_EQ(gateway().callCount(), 0);
    for (int i = 0; i < ToolGateway::kMaxCallsPerTask; ++i)
        ASSERT_EQ(failureText(call(QStringLiteral("fs_list"), core::Json::object())), kNoFailure) << i;
    EXPECT_EQ(failureText(call(QStringLiteral("fs_list"), core::Json::object())), refusal("已达到 20 轮工具调用上限"));
    gateway().begin();
    EXPECT_EQ(gateway().callCount(), 0);
    EXPECT_EQ(failureText(call(QStringLiteral("fs_list"), core::Json::object())), kNoFailure);
}

TEST_F(ToolGatewayTest, ListsEntriesByTheirOwnKind)
{
    writeFile(workspace() + QStringLiteral("/b.txt"), "b");
    QDir(workspace()).mkdir(QStringLiteral("a-dir"));
    // The link points nowhere, so a listing that followed it would find no target to describe; it
    // has to appear as a link.
    QFile::link(QStringLiteral("missing-target"), workspace() + QStringLiteral("/c-link"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(workspace() + QStringLiteral("/d-pipe")).constData(), 0600), 0);
    EXPECT_EQ(core::jsonDump(result(QStringLiteral("fs_list"), core::Json::object())),
              R"([{"name":"a-dir","type":"directory"},{"name":"b.txt","type":"file"},{"name":"c-link","type":"link"},{"name":"d-pipe","type":"pipe"}])");

    const QString many = workspace() + QStringLiteral("/many");
    // Names are padded to three digits, f000 to f249, so string order is number order. Of 250
    // entries 200 are returned, and the strict comparison below rules out duplicates too.
    for (int i = 0; i < 250; ++i)
        writeFile(many + QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0')), "x");
    const core::Json listed = result(QStringLiteral("fs_list"), core::Json{{"path", "many"}});
    ASSERT_EQ(listed.size(), 200u);
    for (std::size_t i = 1; i < listed.size(); ++i)
        EXPECT_LT(listed[i - 1].at("name").get<std::string>(), listed[i].at("name").get<std::string>());
}

TEST_F(ToolGatewayTest, ReadsAndWritesWithinTheirBounds)
{
    writeFile(workspace() + QStringLiteral("/exact.txt"), QByteArray(1048576, 'a'));
    writeFile(workspace() + QStringLiteral("/over.txt"), QByteArray(1048577, 'a'));
    EXPECT_EQ(result(QStringLiteral("fs_read"), core::Json{{"path", "exact.txt"}}).at("content").get<std::string>().size(), 1048576u);
    EXPECT_EQ(failureText(call(QStringLiteral("fs_read"), core::Json{{"path", "over.txt"}})), refusal("文件超过 1 MiB，请缩小读取范围"));
    // In UTF-8 the byte E9 opens a three-byte sequence, and nothing follows it here, so the read
    // fails instead of returning replacement characters.
    writeFile(workspace() + QStringLiteral("/latin1.txt"), "caf\xe9");
    EXPECT_TRUE(failureText(call(QStringLiteral("fs_read"), core::Json{{"path", "latin1.txt"}})).contains(QLatin1String("not UTF-8")));

    // A pipe (which a command can make in the workspace) is refused at once instead of blocking.
    ASSERT_EQ(::mkfifo(QFile::encodeName(workspace() + QStringLiteral("/pipe")).constData(), 0600), 0);
    EXPECT_EQ(failureText(call(QStringLiteral("fs_read"), core::Json{{"path", "pipe"}})), refusal("文件路径无效"));
    EXPECT_EQ(failureText(call(QStringLiteral("fs_write"), core::Json{{"path", "pipe"}, {"content", "x"}})), refusal("文件路径无效"));

    // The content bound counts UTF-8 bytes: "€" is three.
    const QString euros = QString(349525, QChar(0x20AC));
    // 349525 signs make 1048575 bytes. One more letter reaches the bound exactly and is written;
    // two letters make 1048577 and are refused, although the string has just 349527 characters.
    const core::Json fits{{"path", "fits.txt"}, {"content", core::toUtf8(euros + QLatin1Char('a'))}};
    EXPECT_EQ(result(QStringLiteral("fs_write"), fits).at("written"), 1048576);
    const core::Json over{{"path", "over-write.txt"}, {"content", core::toUtf8(euros + QStringLiteral("ab"))}};
    EXPECT_EQ(failureText(call(QStringLiteral("fs_write"), over)), refusal("文件写入超过 1 MiB，请分成较小文件"));
    EXPECT_FALSE(QFileInfo::exists(workspace() + QStringLiteral("/over-write.txt")));
    // The new content is tiny, but the diff needs the old one, which is a byte over the bound. The
    // refusal has to come before the file is touched.
    EXPECT_EQ(failureText(call(QStringLiteral("fs_write"), core::Json{{"path", "over.txt"}, {"content", "small"}})),
              refusal("原文件过大，无法安全展示差异"));
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/over.txt")).size(), 1048577);
}

TEST_F(ToolGatewayTest, WritesThroughASiblingAndReportsTheDiff)
{
    // Two characters of three bytes each give the 6 in written. The missing folders a and b are
    // created on the way, and the diff of a new file has an empty before.
    const core::Json written = result(QStringLiteral("fs_write"), core::Json{{"path", "a/b/c.txt"}, {"content", "新的"}});
    EXPECT_EQ(written, (core::Json{{"path", core::toUtf8(real(QStringLiteral("a/b/c.txt")))}, {"written", 6}}));
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/a/b/c.txt")), "新的");
    ASSERT_EQ(eventTypes(), (QStringList{QStringLiteral("toolStart"), QStringLiteral("diff"), QStringLiteral("toolResult")}));
    EXPECT_EQ(events[1].text(), real(QStringLiteral("a/b/c.txt")));
    EXPECT_EQ(events[1].data(), (core::Json{{"before", ""}, {"after", "新的"}}));
    EXPECT_EQ(events[2].id(), events[0].id());
    EXPECT_EQ(events[2].data().at("state"), "completed");

    ::chmod(QFile::encodeName(workspace() + QStringLiteral("/a/b/c.txt")).constData(), 0640);
    result(QStringLiteral("fs_write"), core::Json{{"path", "a/b/c.txt"}, {"content", "third"}});
    EXPECT_EQ(events.last(1).first().type(), QStringLiteral("toolResult"));
    EXPECT_EQ(events[4].data().at("before"), "新的");
    // A replacement by rename brings the new file's mode, so 0640 has to be carried over. Qt's
    // permission flags use hex digits that match the octal ones, and the mask drops the separate
    // owner digit above them.
    EXPECT_EQ(QFileInfo(workspace() + QStringLiteral("/a/b/c.txt")).permissions() & 0x0777, QFileDevice::Permissions(0x0640));
    EXPECT_EQ(QDir(workspace() + QStringLiteral("/a/b")).entryList(QDir::Files), QStringList{QStringLiteral("c.txt")});
}

TEST(ReplaceFile, LeavesNoSiblingWhenTheRenameFails)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/target");
    // A file cannot be renamed over a folder, which makes the replacement fail whatever rights the
    // test runs with.
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inside")));
    EXPECT_TRUE(failureText([&] { replaceFile(target, "content", [] {}); }).contains(QLatin1String("Cannot replace the file")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("target")});
}

TEST_F(ToolGatewayTest, AsksBeforeLeavingTheWorkspace)
{
    const QString outside = scratch() + QStringLiteral("/outside");
    writeFile(outside + QStringLiteral("/note.txt"), "outside");
    QFile::link(outside, workspace() + QStringLiteral("/escape"));
    const QString outsideReal = QDir(outside).canonicalPath();
    struct Case
    {
        QString tool;
        QString path;
        QString asked;
    };
    // Four ways out: climbing with dots, an absolute path, a link in the workspace, and that link
    // followed by a folder that does not exist yet. There the existing part is resolved and the
    // rest appended.
    const Case cases[] = {
        {QStringLiteral("fs_read"), QStringLiteral("../outside/note.txt"), outsideReal + QStringLiteral("/note.txt")},
        {QStringLiteral("fs_read"), outside + QStringLiteral("/./note.txt"), outsideReal + QStringLiteral("/note.txt")},
        {QStringLiteral("fs_read"), QStringLiteral("escape/note.txt"), outsideReal + QStringLiteral("/note.txt")},
        {QStringLiteral("fs_write"), QStringLiteral("escape/new/file.txt"), outsideReal + QStringLiteral("/new/file.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const core::Json arguments = c.tool == QLatin1String("fs_read") ? core::Json{{"path", core::toUtf8(c.path)}}
                                                                        : core::Json{{"path", core::toUtf8(c.path)}, {"content", "x"}};
        approvals.asked.clear();
        approvals.answer = [](const AgentApproval &) { return false; };
        EXPECT_EQ(failureText(call(c.tool, arguments)), refusal("目录外访问已拒绝"));
        ASSERT_EQ(approvals.asked.size(), 1);
        EXPECT_EQ(approvals.asked[0].name, c.tool);
        EXPECT_EQ(approvals.asked[0].summary, QStringLiteral("此路径位于选定工作目录之外"));
        // The question shows the resolved path without the text to be written, so the user decides
        // on the real place and not on a name such as escape.
        EXPECT_EQ(approvals.asked[0].arguments, (core::Json{{"path", core::toUtf8(c.asked)}}));
        approvals.answer = [](const AgentApproval &) { return true; };
        EXPECT_EQ(failureText(call(c.tool, arguments)), kNoFailure);
    }
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/new/file.txt")));
    approvals.asked.clear();
    // The path steps out to the parent and back into workspace, through an x that does not exist.
    // What counts is where it ends: nobody is asked, and the read fails because missing is absent.
    EXPECT_EQ(failureText(call(QStringLiteral("fs_read"), core::Json{{"path", "./x/../../workspace/./missing/more"}})).left(17),
              QStringLiteral("filesystem error:"));
    EXPECT_TRUE(approvals.asked.isEmpty()) << "a path that climbs out and back in stays inside";
}

TEST_F(ToolGatewayTest, CommandsAskForElevationNetworkAndRoots)
{
    for (const bool answer : {true, false}) {
        // Elevation is requested by the word as a command of its own, here in capitals, or by the
        // flag. The user is asked once, but either answer ends in the same refusal.
        for (const core::Json &arguments : {core::Json{{"command", "ls; SUDO -v"}}, core::Json{{"command", "ls"}, {"elevated", true}}}) {
            SCOPED_TRACE(core::jsonDump(arguments) + (answer ? " allowed" : " declined"));
            approvals.asked.clear();
            approvals.answer = [answer](const AgentApproval &) { return answer; };
            EXPECT_EQ(failureText(call(QStringLiteral("command"), arguments)), refusal("当前系统沙箱不支持提权，命令已停止"));
            ASSERT_EQ(approvals.asked.size(), 1);
            EXPECT_EQ(approvals.asked[0].summary, QStringLiteral("命令请求提权；当前沙箱仅支持普通用户执行"));
            EXPECT_EQ(approvals.asked[0].arguments, arguments);
        }
    }
    EXPECT_EQ(events.last().data().at("error"), "当前系统沙箱不支持提权，命令已停止");

    approvals.asked.clear();
    // The word at the end of a path given as an argument is no request for elevation, so the
    // command runs unasked.
    const core::Json path = result(QStringLiteral("command"), core::Json{{"command", "printf %s /usr/bin/sudo"}});
    EXPECT_EQ(path.at("stdout"), "/usr/bin/sudo");
    EXPECT_EQ(events.last().data().at("state"), "completed");
    EXPECT_TRUE(approvals.asked.isEmpty());

    approvals.answer = [](const AgentApproval &) { return false; };
    // A declined command comes back as a result with declined set, whereas a declined path outside
    // the workspace fails the call.
    EXPECT_EQ(result(QStringLiteral("command"), core::Json{{"command", "true"}, {"network", true}}), (core::Json{{"declined", true}}));
    EXPECT_EQ(approvals.asked.last().summary, QStringLiteral("命令请求目录外访问或网络权限"));
    EXPECT_EQ(events.last().type(), QStringLiteral("toolResult"));
    EXPECT_EQ(events.last().data().at("state"), "declined");
    // The approver still says no, but a plain command is not asked about. Its nonzero exit reaches
    // the caller as a result; only the event calls it failed.
    EXPECT_EQ(result(QStringLiteral("command"), core::Json{{"command", "exit 2"}}).at("exitCode"), 2);
    EXPECT_EQ(events.last().data().at("state"), "failed");
}

TEST_F(ToolGatewayTest, StatesFollowTheResult)
{
    m_gateway = makeGateway({echoing()});
    struct Case
    {
        core::Json answer;
        const char *state;
    };
    // A string as exitCode, a null error and an array as answer all count as completed here. The
    // state thus depends on type as well as value, and reading it must cope with answers that are
    // no objects.
    for (const Case &c : {Case{core::Json{{"exitCode", 2}}, "failed"}, Case{core::Json{{"exitCode", "0"}}, "completed"},
                          Case{core::Json{{"exitCode", 0}}, "completed"}, Case{core::Json{{"error", "bad"}}, "failed"},
                          Case{core::Json{{"error", nullptr}}, "completed"}, Case{core::Json{{"declined", true}}, "declined"},
                          Case{core::Json::array(), "completed"}}) {
        SCOPED_TRACE(core::jsonDump(c.answer));
        EXPECT_EQ(result(QStringLiteral("echo"), core::Json{{"answer", c.answer}}), c.answer);
        EXPECT_EQ(events.last().data().at("state"), c.state);
        EXPECT_EQ(events.last().data().at("result"), c.answer);
    }
    // The caller sees the failure with its prefix, the event carries the bare message.
    EXPECT_EQ(failureText(call(QStringLiteral("echo"), core::Json{{"error", "它坏了"}})), refusal("它坏了"));
    EXPECT_EQ(events.last().data().at("error"), "它坏了");
    EXPECT_EQ(events.last().data().at("state"), "failed");
    EXPECT_TRUE(events.last().data().at("elapsedMs").is_number_integer());
}

TEST_F(ToolGatewayTest, ApprovalShowsThePreviewAndADeclineIsAResult)
{
    AgentTool publish = echoing();
    publish.name = QStringLiteral("publish");
    publish.requiresApproval = true;
    publish.approvalSummary = QStringLiteral("会发布文章");
    publish.preview = [](core::Json arguments) -> QCoro::Task<core::Json> { co_return core::Json{{"preview", arguments.at("answer")}}; };
    m_gateway = makeGateway({publish});
    approvals.answer = [](const AgentApproval &) { return false; };
    EXPECT_EQ(result(QStringLiteral("publish"), core::Json{{"answer", 1}}), (core::Json{{"declined", true}}));
    ASSERT_EQ(approvals.asked.size(), 1);
    EXPECT_EQ(approvals.asked[0].summary, QStringLiteral("会发布文章"));
    EXPECT_EQ(approvals.asked[0].arguments, (core::Json{{"preview", 1}}));
    // A declined tool leaves one event of type tool and neither a start nor a result, unlike a
    // declined command.
    ASSERT_EQ(eventTypes(), QStringList{QStringLiteral("tool")});
    EXPECT_EQ(events[0].text(), QStringLiteral("操作已拒绝"));
    EXPECT_EQ(events[0].data(), (core::Json{{"name", "publish"}}));

    // A cancel while the user decides fails the call whatever the answer, and so do later calls.
    approvals.hold = true;
    auto pending = call(QStringLiteral("publish"), core::Json{{"answer", 2}});
    // A listing needs no approval and would otherwise finish; it waits behind the undecided call
    // and therefore meets the cancel too.
    auto queued = call(QStringLiteral("fs_list"), core::Json::object());
    // The order matters: the yes arrives after the cancel and must not revive the call. The timer
    // fires while the next statement waits for pending.
    QTimer::singleShot(50, [this] {
        gateway().cancel();
        approvals.release(true);
    });
    EXPECT_EQ(failureText(std::move(pending)), refusal("Agent 操作已取消"));
    EXPECT_EQ(failureText(std::move(queued)), refusal("Agent 操作已取消"));
    EXPECT_EQ(failureText(call(QStringLiteral("fs_list"), core::Json::object())), refusal("Agent 操作已取消"));
    EXPECT_EQ(eventTypes(), QStringList{QStringLiteral("tool")});
    gateway().begin();
    EXPECT_EQ(failureText(call(QStringLiteral("fs_list"), core::Json::object())), kNoFailure);
}

} // namespace
} // namespace agent
