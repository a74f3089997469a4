#pragma once

#include "agent/base/agent_records.h"
#include "agent/base/agent_runtime.h"
#include "agent/bundle/agent_binaries.h"
#include "agent/controller/agent_approval_queue.h"
#include "agent/controller/agent_session_store.h"
#include "agent/server/open_code_agent_runtime.h"
#include "agent/tools/tool_gateway.h"
#include "core/async.h"
#include "core/clock.h"
#include "providers/llm_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace room_engine {
class RoomController;
}

namespace agent {

class NativeAgentTools;
class SandboxCommandRunner;

// Where the controller finds the bundle and how it builds its engines; tests point them at a
// bundle of their own and shorten nothing else.
struct DesktopAgentOptions
{
    // The controller's clock when null. Drives the three timers and the event times.
    const core::Clock *clock = nullptr;
    AgentBinaries::LocateOptions locate;
    OpenCodeOptions server;
    providers::LlmTimings modelTimings;
};

// The one object behind the agent panel: the chosen workspace and its saved session, the engine
// (the structured loop or the coding-agent server) with its tool gateway and site tools, one task
// at a time, the timeline and activity line, the approval requests waiting for the user, the
// fall-back from the server to the structured loop in automatic mode, and a reset whenever the
// account, the site or the model configuration changes. Emits changed() after every visible change.
class DesktopAgentController : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFallbackWatch{30'000};
    static constexpr std::chrono::milliseconds kNotifyCoalescing{32};
    static constexpr std::chrono::milliseconds kApprovalLimit{600'000};
    static constexpr qsizetype kMaxEvents = 2000;
    // runtimeLabel() while an engine starts, and the activity while the server boots.
    static inline const QString kStarting = QStringLiteral("正在启动 Agent");

    // controller must outlive this object.
    explicit DesktopAgentController(room_engine::RoomController &controller, DesktopAgentOptions options = {},
                                    QObject *parent = nullptr);
    ~DesktopAgentController() override;

    const QString &workspace() const { return m_workspace; }
    const QString &error() const { return m_error; }
    // "auto" or "structured"; the panel awaits newSession() before changing it.
    const QString &engine() const { return m_engine; }
    void setEngine(const QString &engine) { m_engine = engine; }
    const QString &runtimeLabel() const { return m_runtimeLabel; }
    const QString &activity() const { return m_activity; }
    // Microseconds since the epoch on the controller's clock when activity() last changed.
    std::optional<qint64> activityStartedAt() const { return m_activityStartedAt; }
    const AgentSession *session() const { return m_session.get(); }
    bool isBusy() const { return m_busy; }
    bool isDisposed() const { return m_disposed; }
    // The first request waiting for the user's answer.
    std::optional<AgentApproval> approval() const { return m_approvals.first(); }
    qsizetype pendingApprovals() const { return m_approvals.size(); }
    bool hasEngine() const { return m_runtime != nullptr; }
    const core::Clock &clock() const { return m_clock; }

    // Site origin, ":", account id or "guest", ":", the expired-session flag.
    QString owner() const;
    // The site the room is connected to; replies resolve their relative links against it.
    QString siteUrl() const;
    // A digest of the settings and both keys; changes with any of them.
    QString configuration() const;

    // Failures to read or write a draft and to resolve the folder reach the caller; every other
    // failure is shown in error().
    QCoro::Task<void> restore();
    QCoro::Task<void> selectWorkspace(QString path);
    QCoro::Task<void> warmup();
    QCoro::Task<void> send(QString task);
    QCoro::Task<void> stop();
    QCoro::Task<void> newSession();
    // Puts back the fields an article "diff" event shows as before the agent's edit.
    QCoro::Task<void> undoArticle(AgentEvent diff);
    // Answers the first waiting approval request; a second answer changes nothing.
    void respond(bool allowed);
    // Stops everything for good; later calls share the first call's outcome.
    QCoro::Task<void> shutdown();
    // shutdown() with its failures ignored.
    void dispose();

    // The event sink of the engines, the gateway and the site tools.
    void receive(const AgentEvent &event);
    // The gateway's approval callback: true only when the user allowed the request within the
    // time limit and nothing superseded the work that asked.
    QCoro::Task<bool> approve(AgentApproval request);

signals:
    void changed();

private:
    struct Race;
    struct Shutdown;

    bool isCurrent(qint64 generation) const { return !m_disposed && m_generation == generation; }
    AgentEventSink sinkFor(qint64 generation);
    QCoro::Task<bool> prepare(qint64 generation, AgentEventSink sink);
    std::shared_ptr<AgentRuntime> structuredRuntime();
    QCoro::Task<void> runTask(QString task, qint64 generation, AgentEventSink sink);
    QCoro::Task<void> raceAgainstWatch(std::shared_ptr<AgentRuntime> runtime, std::shared_ptr<AgentSession> session,
                                       QString task, qint64 generation, AgentEventSink sink);
    QCoro::Task<void> accountChanged();
    void interruptStreams();
    QCoro::Task<void> save();
    QCoro::Task<void> closeRuntime();
    void setActivity(const QString &text);
    // Marks the controller busy starting an engine or a task; the new generation.
    qint64 startEngineWork(const QString &activity);
    // Clears busy; a start that did not finish leaves no "starting" label behind.
    void endEngineWork();
    void cancelFallback();
    void notify();

    room_engine::RoomController &m_controller;
    const DesktopAgentOptions m_options;
    const core::Clock &m_clock;

    QString m_workspace;
    QString m_error;
    QString m_engine = QStringLiteral("auto");
    QString m_runtimeLabel;
    // The label before the current start began.
    QString m_labelBeforeStart;
    QString m_activity;
    std::optional<qint64> m_activityStartedAt;
    // Shared with a run under way, which may outlive the session's place here.
    std::shared_ptr<AgentSession> m_session;
    // Shared with a run that may still be ending after the engine was replaced.
    std::shared_ptr<AgentRuntime> m_runtime;
    std::shared_ptr<ToolGateway> m_gateway;
    SandboxCommandRunner *m_runner = nullptr;
    std::shared_ptr<NativeAgentTools> m_siteTools;
    bool m_busy = false;
    bool m_disposed = false;
    qint64 m_generation = 0;
    // The generation of the task send() runs, while it runs.
    std::optional<qint64> m_task;
    QString m_lastOwner;
    QString m_lastConfiguration;
    AgentApprovalQueue m_approvals;
    AgentSessionStore m_store;
    std::shared_ptr<Shutdown> m_shutdown;
    QPointer<QTimer> m_fallbackTimer;
    QPointer<QTimer> m_notifyTimer;
    core::AliveGuard m_alive;
};

} // namespace agent
