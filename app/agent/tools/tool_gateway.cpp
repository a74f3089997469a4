/*
 * Runs the model's tool calls one at a time. call() joins repeated ids and queues the work, and
 * execute() validates, counts, asks approval, runs the tool's handler and emits its events. The
 * file handlers send their path through confine() and leave the disk work to the workspace_files
 * functions, while command() hands its text to the sandbox runner. begin() and cancel() both raise
 * m_generation, so a coroutine holding an older number gives up at its next check. A wait can also
 * outlast the gateway, so an alive token is tested before members are used again.
 */
#include "agent/tools/tool_gateway.h"

#include "agent/base/agent_failure.h"
#include "agent/base/agent_logging.h"
#include "agent/base/local_paths.h"
#include "agent/bundle/sandbox_command_runner.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/workspace_files.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/random_ids.h"
#include "providers/model_with_tools.h"

#include <QElapsedTimer>

namespace agent {

namespace {

namespace fs = std::filesystem;

constexpr qint64 kFileLimit = 1048576;
constexpr int kListLimit = 200;
// One fixed key for every call, so they all share a single chain of m_queue and cannot overlap.
const QString kQueueKey = QStringLiteral("calls");

[[noreturn]] void cancelled()
{
    failWith("Agent 操作已取消");
}

// list() and resolvePath() also arrive with write false and so ask as "fs_read". The request
// carries the resolved path, so the user sees where a link really leads.
AgentApproval outsidePathApproval(const QString &realPath, bool write)
{
    return AgentApproval{write ? QStringLiteral("fs_write") : QStringLiteral("fs_read"), QStringLiteral("此路径位于选定工作目录之外"),
                         core::Json{{"path", core::toUtf8(realPath)}}};
}

// Matches the words only at the start or after a separator, and before white space or the end:
// "ls; sudo id" matches, "sudoku" does not.
const core::JsRegExp &elevationPattern()
{
    static const core::JsRegExp pattern(QStringLiteral("(^|[;&|\\s])(sudo|doas|pkexec|runas)([\\s]|$)"), QStringLiteral("i"));
    return pattern;
}

core::Json stringSchema(std::optional<int> maxLength = std::nullopt)
{
    core::Json schema{{"type", "string"}};
    if (maxLength)
        schema["maxLength"] = *maxLength;
    return schema;
}

// Anything but an array gives an empty list, so optional roots that were left out count as none
// requested.
QStringList textList(const core::Json &value)
{
    QStringList texts;
    if (value.is_array()) {
        for (const core::Json &item : value)
            texts.append(core::jsonString(item));
    }
    return texts;
}

// The outcome state of a handler's result.
const char *resultState(const core::Json &result)
{
    // The first matching case wins: declined, then a non-null error, then an integer exit code.
    // {"exitCode": 1} gives "failed"; a result with none of these, such as the array from list(),
    // gives "completed".
    if (result.is_object()) {
        if (core::jsonMember(result, "declined") == core::Json(true))
            return "declined";
        const core::Json &error = core::jsonMember(result, "error");
        if (!error.is_null())
            return "failed";
        const core::Json &exitCode = core::jsonMember(result, "exitCode");
        if (exitCode.is_number_integer())
            return exitCode == core::Json(0) ? "completed" : "failed";
    }
    return "completed";
}

// "/a/b" gives "/a" and "/a" gives "/". The root is its own parent, which confine() uses to notice
// that it cannot climb further.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

// The shared result of one call, awaited by every call with the same id.
struct ToolGateway::Outcome
{
    // Opened only after value and failure are stored, so whoever gets past it can read them.
    core::Gate settled;
    std::optional<core::Json> value;
    std::exception_ptr failure;
};

namespace {

// Turns both endings of the task into a store call. A thrown failure must be stored too, or the
// callers waiting on the outcome would never be released.
QCoro::Task<void> settle(QCoro::Task<core::Json> task, std::function<void(std::optional<core::Json>, std::exception_ptr)> store)
{
    try {
        store(co_await task, nullptr);
    } catch (...) {
        store(std::nullopt, std::current_exception());
    }
}

} // namespace

// The built-in handlers capture this, so a copy of such a tool must not be run once the gateway is
// gone. The clock is kept by reference and must outlive the gateway.
ToolGateway::ToolGateway(QList<AgentTool> extraTools, AgentApprover approve, std::unique_ptr<SandboxCommandRunner> runner,
                         AgentEventSink onEvent, QString workspace, const core::Clock &clock)
    : onEvent(std::move(onEvent)), m_workspace(std::move(workspace)), m_approve(std::move(approve)), m_runner(std::move(runner)),
      m_clock(clock)
{
    AgentTool listTool;
    listTool.name = QStringLiteral("fs_list");
    listTool.description = QStringLiteral("List up to 200 entries in a directory.");
    // Not listed as required, unlike in fs_read: confine() turns an empty path into the workspace
    // root.
    listTool.properties = core::Json{{"path", stringSchema()}};
    listTool.handler = [this](core::Json arguments) { return this->list(std::move(arguments)); };

    AgentTool readTool;
    readTool.name = QStringLiteral("fs_read");
    readTool.description = QStringLiteral("Read a UTF-8 text file (maximum 1 MiB).");
    readTool.properties = core::Json{{"path", stringSchema()}};
    readTool.required = {QStringLiteral("path")};
    readTool.handler = [this](core::Json arguments) { return this->read(std::move(arguments)); };

    AgentTool writeTool;
    writeTool.name = QStringLiteral("fs_write");
    writeTool.description = QStringLiteral("Write a UTF-8 file (maximum 1 MiB) and return a before/after diff.");
    writeTool.properties = core::Json{{"path", stringSchema()}, {"content", stringSchema(int(kFileLimit))}};
    writeTool.required = {QStringLiteral("path"), QStringLiteral("content")};
    writeTool.handler = [this](core::Json arguments) { return this->write(std::move(arguments)); };

    AgentTool commandTool;
    commandTool.name = QStringLiteral("command");
    commandTool.description = QStringLiteral("Run a command in the selected workspace sandbox.");
    const core::Json roots{{"type", "array"}, {"items", stringSchema()}};
    commandTool.properties = core::Json{{"command", stringSchema(12000)},
                                    {"readRoots", roots},
                                    {"writeRoots", roots},
                                    {"network", {{"type", "boolean"}}},
                                    {"elevated", {{"type", "boolean"}}}};
    commandTool.required = {QStringLiteral("command")};
    commandTool.handler = [this](core::Json arguments) { return this->command(std::move(arguments)); };

    m_tools = {listTool, readTool, writeTool, commandTool};
    // Replacement keeps the position but swaps the whole tool, handler included. Extras already
    // added are searched as well, so of two extras with the same name the later one wins.
    for (AgentTool &extra : extraTools) {
        auto same = std::find_if(m_tools.begin(), m_tools.end(), [&](const AgentTool &tool) { return tool.name == extra.name; });
        if (same != m_tools.end())
            *same = std::move(extra);
        else
            m_tools.push_back(std::move(extra));
    }
}

// Defined here because the header only forward-declares SandboxCommandRunner, and unique_ptr needs
// the complete type to delete it.
ToolGateway::~ToolGateway() = default;

const AgentTool *ToolGateway::tool(const QString &name) const
{
    auto found = std::find_if(m_tools.begin(), m_tools.end(), [&](const AgentTool &tool) { return tool.name == name; });
    return found == m_tools.end() ? nullptr : &*found;
}

// The added slash keeps "/work" from matching "/workshop/a". The root itself is not within itself,
// so callers test samePath() too. The comparison is plain text and expects resolved paths.
bool ToolGateway::withinPath(const QString &root, const QString &path)
{
    return path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

void ToolGateway::emitEvent(const AgentEvent &event) const
{
    if (onEvent)
        onEvent(event);
}

void ToolGateway::begin()
{
    m_cancelled = false;
    m_callCount = 0;
    // Callers still waiting on an old call hold their own reference to its outcome, so clearing
    // the records does not disturb them.
    m_calls.clear();
    // m_cancelled is false again by now, so only the new number tells leftovers of the previous
    // task that they are stale.
    ++m_generation;
}

void ToolGateway::cancel()
{
    m_cancelled = true;
    ++m_generation;
    // Detached, so cancel() returns without waiting for the command to stop.
    core::runDetached(m_runner->cancel(), core::logDroppedFailure(lcAgent(), "cancelling the command failed"));
}

// The parameters are taken by value because the coroutine may still need them after the caller's
// own objects are gone.
QCoro::Task<core::Json> ToolGateway::call(QString name, core::Json arguments, std::optional<QString> callId)
{
    if (m_cancelled)
        cancelled();
    // Name and arguments are packed in a JSON array, so the boundary between them stays
    // unambiguous when signatures are compared.
    const QString signature = core::jsonDumpText(
        core::Json::array({core::toUtf8(name), core::toUtf8(providers::modelArgumentKey(arguments))}));
    std::shared_ptr<Outcome> outcome;
    // A repeat joins the first call even while that one is still queued or running, and it
    // receives the same failure if there is one.
    if (callId && m_calls.contains(*callId)) {
        const CallRecord &record = m_calls[*callId];
        if (record.signature != signature)
            failWith("重复工具调用的内容不匹配");
        outcome = record.outcome;
    } else {
        outcome = std::make_shared<Outcome>();
        // Recorded before any wait, so a repeat arriving in the meantime finds it. A call without
        // an id is never joined.
        if (callId)
            m_calls.insert(*callId, CallRecord{signature, outcome});
        // Taken when the call is queued, not when it runs; otherwise a call left from the previous
        // task would pass as part of the new one.
        const qint64 generation = m_generation;
        const core::AliveToken alive = m_alive.token();
        auto queued = m_queue.run(kQueueKey, [this, alive, name, arguments, callId, generation]() -> QCoro::Task<core::Json> {
            if (!alive)
                cancelled();
            co_return co_await execute(name, arguments, callId, generation);
        });
        // The callback owns a reference to the outcome and does not use the gateway, so the result
        // can be delivered without it.
        core::runDetached(settle(std::move(queued),
                                 [outcome](std::optional<core::Json> value, std::exception_ptr failure) {
                                     outcome->value = std::move(value);
                                     outcome->failure = failure;
                                     outcome->settled.open();
                                 }),
                          core::logDroppedFailure(lcAgent(), "the tool call failed"));
    }
    // From here on only local data is used, since the gateway may have been destroyed during the
    // wait.
    co_await outcome->settled;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    // A copy: returning the lvalue would move the shared value out for every later caller.
    co_return core::Json(*outcome->value);
}

QCoro::Task<core::Json> ToolGateway::execute(QString name, core::Json arguments, std::optional<QString> callId, qint64 generation)
{
    const core::AliveToken alive = m_alive.token();
    if (isStale(generation))
        cancelled();
    const AgentTool *found = tool(name);
    if (!found)
        failWith("未知 Agent 工具");
    // A copy in the coroutine frame keeps preview and handler alive across the waits below,
    // independent of m_tools.
    const AgentTool chosen = *found;
    validateArguments(chosen.schema(), arguments);
    // Counted after validation and before approval: malformed arguments cost nothing, a declined
    // call does. Calls 1 to 20 pass and the 21st fails.
    if (++m_callCount > kMaxCallsPerTask)
        failWith("已达到 20 轮工具调用上限");

    // The preview changes only what the user is shown; the handler still receives the original
    // arguments.
    core::Json approvalArguments = arguments;
    if (chosen.preview) {
        approvalArguments = co_await chosen.preview(arguments);
        if (!alive)
            cancelled();
    }
    if (isStale(generation))
        cancelled();
    if (chosen.requiresApproval) {
        // Named before the wait: with a temporary in the awaited call, GCC 12's coroutine code
        // corrupted the frame when the coroutine later threw.
        AgentApproval request{chosen.name, chosen.approvalSummary, approvalArguments};
        const bool allowed = co_await m_approve(std::move(request));
        if (!alive || isStale(generation))
            cancelled();
        // Declining is an ordinary result rather than an exception, and it ends the call before
        // any toolStart event is sent.
        if (!allowed) {
            emitEvent(AgentEvent(QStringLiteral("tool"), QStringLiteral("操作已拒绝"), {}, core::Json{{"name", core::toUtf8(chosen.name)}}, m_clock));
            co_return core::Json{{"declined", true}};
        }
    }
    if (isStale(generation))
        cancelled();

    // The same id goes into toolStart and toolResult to pair them. The timer starts after the
    // approval above, but an approval asked inside the handler does count in elapsedMs.
    const QString id = core::newTurnId(m_clock);
    QElapsedTimer elapsed;
    elapsed.start();
    core::Json startData{{"arguments", arguments}, {"state", "running"}};
    if (callId)
        startData["callId"] = core::toUtf8(*callId);
    emitEvent(AgentEvent(QStringLiteral("toolStart"), chosen.name, id, std::move(startData), m_clock));

    core::Json result;
    std::exception_ptr failure;
    try {
        result = co_await chosen.handler(arguments);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the stored failure is looked at, so a cancelled task reports the cancellation
    // and sends no toolResult, whatever the handler did.
    if (!alive || isStale(generation))
        cancelled();
    if (failure) {
        emitEvent(AgentEvent(QStringLiteral("toolResult"), chosen.name, id,
                             core::Json{{"error", core::toUtf8(core::failureMessage(failure, kAgentFailureFallback))}, {"state", "failed"}, {"elapsedMs", elapsed.elapsed()}},
                             m_clock));
        std::rethrow_exception(failure);
    }
    emitEvent(AgentEvent(QStringLiteral("toolResult"), chosen.name, id,
                         core::Json{{"result", result}, {"state", resultState(result)}, {"elapsedMs", elapsed.elapsed()}}, m_clock));
    co_return result;
}

QCoro::Task<QString> ToolGateway::resolvePath(QString path)
{
    return confine(std::move(path), false);
}

// Resolves the deepest existing ancestor, then appends the missing names. With root "/w" and only
// "/w/a" existing, "a/b/c.txt" leaves "b" and "c.txt" missing and gives "/w/a/b/c.txt"; if "a"
// links to "/x", it gives "/x/b/c.txt" and needs approval.
QCoro::Task<QString> ToolGateway::confine(QString path, bool write)
{
    const qint64 generation = m_generation;
    if (m_cancelled)
        cancelled();
    const core::AliveToken alive = m_alive.token();
    const QString root = realPath(m_workspace);
    QString candidate = path.isEmpty() ? root : path.startsWith(QLatin1Char('/')) ? path : root + QLatin1Char('/') + path;
    // Folding ".." first means "../etc" under "/w" becomes "/etc" and is then judged as an outside
    // path.
    candidate = normalizeLexically(candidate);
    QStringList missing;
    // A symbolic link exists here even when its target does not.
    while (!fs::exists(fs::symlink_status(localPath(candidate)))) {
        const QString parent = parentOf(candidate);
        if (parent == candidate)
            failWith("文件路径无效");
        // Cuts off the parent and its slash: "/a/b" leaves "b". Under "/" the parent is the slash
        // itself, so only one character goes.
        missing.prepend(candidate.mid(parent == QLatin1String("/") ? 1 : parent.size() + 1));
        candidate = parent;
    }
    QString real = realPath(candidate);
    for (const QString &segment : std::as_const(missing))
        real = joinPath(real, segment);
    if (!samePath(root, real) && !withinPath(root, real)) {
        AgentApproval request = outsidePathApproval(real, write);
        const bool allowed = co_await m_approve(std::move(request));
        // The alive test comes first because isStale() reads members.
        if (!alive)
            cancelled();
        if (!allowed)
            failWith("目录外访问已拒绝");
    }
    if (isStale(generation))
        cancelled();
    co_return real;
}

QCoro::Task<core::Json> ToolGateway::list(core::Json arguments)
{
    const QString path = co_await confine(core::jsonText(arguments, "path"), false);
    co_return listDirectory(path, kListLimit);
}

QCoro::Task<core::Json> ToolGateway::read(core::Json arguments)
{
    const QString path = co_await confine(core::jsonText(arguments, "path"), false);
    const std::optional<QByteArray> content = readRegularFile(path, kFileLimit);
    if (!content)
        failWith("文件超过 1 MiB，请缩小读取范围");
    co_return core::Json{{"path", core::toUtf8(path)}, {"content", core::toUtf8(decodeUtf8File(*content, path))}};
}

QCoro::Task<core::Json> ToolGateway::write(core::Json arguments)
{
    const qint64 generation = m_generation;
    const core::AliveToken alive = m_alive.token();
    const QString path = co_await confine(core::jsonText(arguments, "path"), true);
    if (!alive)
        cancelled();
    // Refers into arguments, which the coroutine frame owns. execute() has already checked them
    // against the schema, so the member is a string.
    const std::string &content = core::jsonMember(arguments, "content").get_ref<const std::string &>();
    // Counts UTF-8 bytes, not characters: 400000 three-byte characters make 1200000 bytes and are
    // refused.
    if (qint64(content.size()) > kFileLimit)
        failWith("文件写入超过 1 MiB，请分成较小文件");
    // Stays empty for a new file, so the diff shows everything as added.
    QString before;
    if (fs::exists(fs::symlink_status(localPath(path)))) {
        const std::optional<QByteArray> existing = readRegularFile(path, kFileLimit);
        if (!existing)
            failWith("原文件过大，无法安全展示差异");
        before = decodeUtf8File(*existing, path);
    }
    // The last check before the disk is touched; a cancelled task does not even create folders.
    if (isStale(generation))
        cancelled();
    const QString parent = parentOf(path);
    fs::create_directories(localPath(parent));
    // The path was resolved before a possibly long approval wait. If a folder in it has since
    // become a link, the parent now resolves elsewhere and the write stops.
    if (realPath(parent) != parent)
        failWith("文件目录在执行前发生变化");
    replaceFile(path, QByteArray::fromStdString(content), [this, generation] {
        if (isStale(generation))
            cancelled();
    });
    emitEvent(AgentEvent(QStringLiteral("diff"), path, {}, core::Json{{"before", core::toUtf8(before)}, {"after", content}}, m_clock));
    co_return core::Json{{"path", core::toUtf8(path)}, {"written", content.size()}};
}

QCoro::Task<core::Json> ToolGateway::command(core::Json arguments)
{
    const qint64 generation = m_generation;
    const core::AliveToken alive = m_alive.token();
    const QStringList readRoots = textList(core::jsonMember(arguments, "readRoots"));
    const QStringList writeRoots = textList(core::jsonMember(arguments, "writeRoots"));
    const bool network = core::jsonMember(arguments, "network") == core::Json(true);
    const QString text = core::jsonText(arguments, "command");
    // The flag or the pattern is enough. The answer to the request is not read, because the
    // command is stopped either way.
    if (core::jsonMember(arguments, "elevated") == core::Json(true) || elevationPattern().test(text)) {
        AgentApproval request{QStringLiteral("command"), QStringLiteral("命令请求提权；当前沙箱仅支持普通用户执行"), arguments};
        co_await m_approve(std::move(request));
        if (!alive || isStale(generation))
            cancelled();
        failWith("当前系统沙箱不支持提权，命令已停止");
    }
    // One extra root or the network flag is enough to ask. Declining returns the same shape as in
    // execute(), which resultState() reports as "declined".
    if (!readRoots.isEmpty() || !writeRoots.isEmpty() || network) {
        AgentApproval request{QStringLiteral("command"), QStringLiteral("命令请求目录外访问或网络权限"), arguments};
        const bool allowed = co_await m_approve(std::move(request));
        if (!alive)
            cancelled();
        if (!allowed)
            co_return core::Json{{"declined", true}};
    }
    if (isStale(generation))
        cancelled();
    co_return co_await m_runner->run(m_workspace, text, network, readRoots, writeRoots);
}

} // namespace agent
