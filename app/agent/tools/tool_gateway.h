#pragma once

#include "agent/base/agent_records.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace agent {

class SandboxCommandRunner;

// What the user is asked to allow.
struct AgentApproval
{
    QString name;
    // Why approval is asked, in Chinese.
    QString summary;
    core::Json arguments;
};

// Answers true when the user allowed the request; false when declined or unanswered.
using AgentApprover = std::function<QCoro::Task<bool>(AgentApproval)>;

// The only way the agent acts on the machine or the site: it holds the tools offered to the
// model, checks every call's arguments, confines file paths to the workspace, asks approval
// where needed, runs calls strictly one after another, reports them as timeline events and
// refuses all work of a cancelled task.
class ToolGateway
{
public:
    static constexpr int kMaxCallsPerTask = 20;

    // The built-in "fs_list", "fs_read", "fs_write" and "command" come first, then the extra tools
    // in order (an extra tool with a taken name replaces it in place).
    ToolGateway(QList<AgentTool> extraTools, AgentApprover approve, std::unique_ptr<SandboxCommandRunner> runner,
                AgentEventSink onEvent, QString workspace, const core::Clock &clock = core::Clock::system());
    ~ToolGateway();

    // Set again by the controller before each task; read whenever an event is emitted.
    AgentEventSink onEvent;

    const QString &workspace() const { return m_workspace; }
    const std::vector<AgentTool> &tools() const { return m_tools; }
    const AgentTool *tool(const QString &name) const;
    // The calls of the current task that passed validation.
    int callCount() const { return m_callCount; }

    // Queues a call behind every earlier one and answers its result. A call id seen before in
    // this task answers the first call's outcome when the name and arguments are the same
    // (object keys in any order) and fails with "重复工具调用的内容不匹配" otherwise.
    QCoro::Task<core::Json> call(QString name, core::Json arguments, std::optional<QString> callId = std::nullopt);
    // Starts a task: forgets call ids, resets the count, and makes calls still queued fail.
    void begin();
    // Stops the current task and its running command; every call fails until the next begin().
    void cancel();

    // The real path of a path confined to the workspace, asking approval for one outside it.
    QCoro::Task<QString> resolvePath(QString path);
    static bool samePath(const QString &a, const QString &b) { return a == b; }
    static bool withinPath(const QString &root, const QString &path);

private:
    struct Outcome;
    QCoro::Task<core::Json> execute(QString name, core::Json arguments, std::optional<QString> callId, qint64 generation);
    QCoro::Task<QString> confine(QString path, bool write);
    QCoro::Task<core::Json> list(core::Json arguments);
    QCoro::Task<core::Json> read(core::Json arguments);
    QCoro::Task<core::Json> write(core::Json arguments);
    QCoro::Task<core::Json> command(core::Json arguments);
    bool isStale(qint64 generation) const { return m_cancelled || m_generation != generation; }
    void emitEvent(const AgentEvent &event) const;

    const QString m_workspace;
    const AgentApprover m_approve;
    const std::unique_ptr<SandboxCommandRunner> m_runner;
    const core::Clock &m_clock;
    std::vector<AgentTool> m_tools;
    qint64 m_generation = 0;
    int m_callCount = 0;
    bool m_cancelled = false;
    struct CallRecord
    {
        QString signature;
        std::shared_ptr<Outcome> outcome;
    };
    QHash<QString, CallRecord> m_calls;
    core::WriteChain m_queue;
    core::AliveGuard m_alive;
};

} // namespace agent
