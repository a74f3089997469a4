/*
 * Drives one agent conversation: it binds a workspace to a session, prepares tools and an engine,
 * runs a task, and turns the engine's events into stored session events and changed() signals.
 * Work that can be overtaken takes a new m_generation and compares it, along with an alive token,
 * after waiting; a stop, an account change or a shutdown raises the number, so older work falls
 * silent. Events travel through sinkFor() to receive(). prepare() builds the gateway and the
 * runtime when they are missing, closeRuntime() takes them down, and runTask() may move a task
 * from the server engine to the structured one.
 */
#include "agent/controller/desktop_agent_controller.h"

#include "agent/base/agent_failure.h"
#include "agent/base/agent_logging.h"
#include "agent/base/local_paths.h"
#include "agent/bundle/sandbox_command_runner.h"
#include "agent/server/agent_bridge.h"
#include "agent/structured/structured_agent_runtime.h"
#include "agent/tools/native_agent_tools.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "core/site/site_client.h"
#include "providers/llm_client.h"
#include "room_engine/room_controller.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace agent {
namespace {

QString digestHex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool runsOnServer(const std::shared_ptr<AgentRuntime> &runtime)
{
    return dynamic_cast<OpenCodeAgentRuntime *>(runtime.get()) != nullptr;
}

// Failures after which automatic mode retries the task on the structured loop.
bool allowsFallback(const std::exception_ptr &failure)
{
    static const QRegularExpression unsupported(
        QStringLiteral("tools unsupported|does not support tools|function.*unsupported"),
        QRegularExpression::CaseInsensitiveOption);
    try {
        std::rethrow_exception(failure);
    } catch (const AgentResponseTimeout &) {
        return true;
    } catch (const core::ApiFailure &apiFailure) {
        // Status 400 or 422 is enough whatever the message says. With another status, such as 500,
        // the message has to match, for example "Model does not support tools"; case does not
        // matter.
        const std::optional<int> status = apiFailure.statusCode();
        return status == 400 || status == 422 || unsupported.match(apiFailure.message()).hasMatch();
    } catch (...) {
        return unsupported.match(core::failureMessage(failure, {})).hasMatch();
    }
}

bool endedByWatch(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AgentResponseTimeout &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isStreamingEvent(const AgentEvent &event)
{
    return core::isTrue(core::jsonMember(event.data(), "streaming"));
}

} // namespace

namespace {

// Stores the exception of work instead of throwing it and opens done either way, so several
// callers can wait on one gate and each rethrow the same failure. The failure is written first
// because a waiter reads it as soon as it wakes.
QCoro::Task<void> recordOutcome(QCoro::Task<void> work, std::shared_ptr<core::Gate> done,
                                std::shared_ptr<std::exception_ptr> failure)
{
    try {
        co_await work;
    } catch (...) {
        *failure = std::current_exception();
    }
    done->open();
}

} // namespace

// The end of a run raced against the watch of automatic mode; whichever comes first settles it.
struct DesktopAgentController::Race
{
    std::shared_ptr<core::Gate> ended = std::make_shared<core::Gate>();
    std::exception_ptr failure;

    // The first outcome wins, and the open gate marks it. When the watch settles with a timeout,
    // the error that the cancelled run ends with afterwards is ignored. A null outcome means the
    // run ended without an exception.
    void settle(std::exception_ptr outcome)
    {
        if (ended->isOpen())
            return;
        failure = std::move(outcome);
        ended->open();
    }
};

// Result of the one shutdown, held by shared pointers so that the detached work and each waiting
// caller can still reach it after the controller is destroyed.
struct DesktopAgentController::Shutdown
{
    std::shared_ptr<core::Gate> done = std::make_shared<core::Gate>();
    std::shared_ptr<std::exception_ptr> failure = std::make_shared<std::exception_ptr>();
};

DesktopAgentController::DesktopAgentController(room_engine::RoomController &controller, DesktopAgentOptions options,
                                               QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : controller.clock())
    , m_store(controller.storage())
{
    // The starting point for accountChanged(), which compares against these two values and does
    // nothing when neither differs.
    m_lastOwner = owner();
    m_lastConfiguration = configuration();
    // All three signals lead to one handler. The reset runs detached because a slot cannot wait
    // for it; its failure only reaches the log.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged}) {
        connect(&m_controller.session(), signal, this, [this] {
            core::runDetached(accountChanged(), core::logDroppedFailure(lcAgent(), "the agent's reset failed"));
        });
    }
}

DesktopAgentController::~DesktopAgentController()
{
    dispose();
}

// ---- derived values --------------------------------------------------------------------------

QString DesktopAgentController::siteUrl() const
{
    return m_controller.settings().siteUrl;
}

// Joins the site's origin, the account id and the expiry state; without an account and not
// expired, the value ends in ":guest:false". Since expiry is part of it, an account that expires
// counts as another owner, with drafts of its own and a reset of the agent.
QString DesktopAgentController::owner() const
{
    const std::optional<core::Account> &account = m_controller.account();
    return siteOrigin(m_controller) + u':' + (account ? account->id : QStringLiteral("guest")) + u':'
        + (m_controller.isExpired() ? QStringLiteral("true") : QStringLiteral("false"));
}

// The keys go inside the digest: the value ends up in a draft key, stored as plain text.
QString DesktopAgentController::configuration() const
{
    const core::RoomSettings &settings = m_controller.settings();
    return digestHex(core::jsonDumpText(settings.toJson()) + settings.apiKey + settings.mcpKey);
}

// ---- notifications and events ----------------------------------------------------------------

void DesktopAgentController::notify()
{
    // A delayed signal still pending for streaming events is dropped, since the one sent here
    // covers them too.
    delete m_notifyTimer.data();
    if (!m_disposed)
        emit changed();
}

void DesktopAgentController::setActivity(const QString &text)
{
    m_activity = text;
    m_activityStartedAt = m_clock.microsecondsSinceEpoch();
}

void DesktopAgentController::cancelFallback()
{
    delete m_fallbackTimer.data();
}

// Ties events to one generation: a sink kept by an engine that outlives its run, or the
// controller, does nothing when called.
AgentEventSink DesktopAgentController::sinkFor(qint64 generation)
{
    QPointer<DesktopAgentController> self(this);
    return [self, generation](const AgentEvent &event) {
        if (self && self->m_generation == generation)
            self->receive(event);
    };
}

void DesktopAgentController::receive(const AgentEvent &event)
{
    // The session must still belong to the current owner; an event that arrives between the switch
    // of accounts and the reset is dropped rather than stored for the wrong one.
    if (m_disposed || !m_session || m_session->owner != owner())
        return;
    const QString &type = event.type();
    // Signs of life end the watch of automatic mode: progress flagged as activity, a tool start or
    // assistant text that is not empty. Progress without the flag leaves the watch running.
    const bool activity = core::isTrue(core::jsonMember(event.data(), "activity"));
    if ((type == QLatin1String("modelProgress") && activity) || type == QLatin1String("toolStart")
        || (type == QLatin1String("assistant") && !event.text().isEmpty()))
        cancelFallback();
    if (type == QLatin1String("modelProgress")) {
        // The same text again keeps the activity's start time and sends no signal. Progress is not
        // stored in the session.
        if (event.text() != m_activity) {
            setActivity(event.text());
            notify();
        }
        return;
    }
    if (type == QLatin1String("toolStart"))
        setActivity(QStringLiteral("正在执行工具"));
    else if (type == QLatin1String("toolResult"))
        setActivity(QStringLiteral("正在整理结果"));

    QList<AgentEvent> &events = m_session->events;
    bool replaced = false;
    // An event with an id replaces the stored one of the same id and type in place, so a reply
    // that grows while streaming stays one entry. An id shared by two types gives two entries, and
    // events without an id are appended.
    if (!event.id().isEmpty()) {
        for (AgentEvent &stored : events) {
            if (stored.id() == event.id() && stored.type() == type) {
                stored = event;
                replaced = true;
                break;
            }
        }
    }
    if (!replaced)
        events.append(event);
    // The oldest events go first. Appending one event to a full list removes exactly one.
    if (events.size() > kMaxEvents)
        events.remove(0, events.size() - kMaxEvents);

    // Finished events are reported at once. Streaming ones share a single delayed signal, so a
    // fast stream does not cause one update per piece of text.
    if (!isStreamingEvent(event)) {
        notify();
        return;
    }
    if (!m_notifyTimer) {
        m_notifyTimer = m_clock.callAfter(kNotifyCoalescing, this, [this] {
            // This runs inside the timer's own callback, hence deleteLater(). The pointer is
            // cleared before the signal, so that a streaming event arriving from now on arms a new
            // timer.
            m_notifyTimer->deleteLater();
            m_notifyTimer = nullptr;
            if (!m_disposed)
                emit changed();
        });
    }
}

// Closes events whose stream was cut off, keeping type, text and id. It has to run before save(),
// or the stored session would still call them streaming.
void DesktopAgentController::interruptStreams()
{
    if (!m_session)
        return;
    for (AgentEvent &event : m_session->events) {
        if (!isStreamingEvent(event))
            continue;
        core::Json data = event.data();
        data["streaming"] = false;
        data["interrupted"] = true;
        event = AgentEvent(event.type(), event.text(), event.id(), std::move(data), m_clock);
    }
}

// ---- approvals -------------------------------------------------------------------------------

QCoro::Task<bool> DesktopAgentController::approve(AgentApproval request)
{
    // Noted before the wait: a yes that arrives after a stop, a new run or a change of owner
    // counts as a no.
    const qint64 generation = m_generation;
    const core::AliveToken alive = m_alive.token();
    // A QCoro task runs up to its first suspension when called, so the request is already in the
    // queue when notify() makes listeners look for it.
    QCoro::Task<bool> asking = m_approvals.ask(std::move(request), kApprovalLimit, m_clock);
    // Time the user takes to answer must not count as silence of the engine.
    cancelFallback();
    setActivity(QStringLiteral("等待你的确认"));
    notify();
    const bool answer = co_await std::move(asking);
    // The controller may be gone after the wait, so the token is checked before any member is
    // used.
    if (!alive)
        co_return false;
    const bool allowed = answer && isCurrent(generation) && m_session && m_session->owner == owner();
    notify();
    co_return allowed;
}

void DesktopAgentController::respond(bool allowed)
{
    m_approvals.respond(allowed);
}

// ---- saving and closing ----------------------------------------------------------------------

QCoro::Task<void> DesktopAgentController::save()
{
    if (!m_session)
        co_return;
    co_await m_store.saveSession(*m_session);
}

QCoro::Task<void> DesktopAgentController::closeRuntime()
{
    cancelFallback();
    // The members are emptied before the first wait. Whoever runs meanwhile sees no engine and can
    // build a new one, and a second call finds nothing left to close.
    std::shared_ptr<AgentRuntime> runtime = std::exchange(m_runtime, nullptr);
    std::shared_ptr<ToolGateway> gateway = std::exchange(m_gateway, nullptr);
    // prepare() moved the runner into the gateway, so this is a borrowed pointer: the local
    // gateway has to stay alive until runner->cancel() has finished.
    SandboxCommandRunner *runner = std::exchange(m_runner, nullptr);
    std::shared_ptr<NativeAgentTools> siteTools = std::exchange(m_siteTools, nullptr);
    // Running tool calls are cancelled before the engine that waits for them is disposed; the site
    // tools are disposed last.
    if (gateway)
        gateway->cancel();
    if (siteTools)
        siteTools->cancel();
    if (runtime)
        co_await runtime->dispose();
    if (runner)
        co_await runner->cancel();
    if (siteTools)
        siteTools->dispose();
}

// ---- preparing an engine ---------------------------------------------------------------------

std::shared_ptr<AgentRuntime> DesktopAgentController::structuredRuntime()
{
    auto client = std::make_unique<providers::LlmClient>(m_options.modelTimings);
    const std::optional<core::Account> &account = m_controller.account();
    std::optional<QString> accountId;
    if (account)
        accountId = account->id;
    // The runtime takes the gateway by reference, so m_gateway must be set before this is called.
    // The account id stays empty for a guest.
    return std::make_shared<StructuredAgentRuntime>(*m_gateway, std::move(client), m_clock, m_controller.siteClient().cookie(),
                                                    std::move(accountId));
}

// Builds only what is missing, so an engine started by warmup() is reused by the next send(). It
// returns false when newer work took over during a wait; parts finished by then stay in the
// members for the next call. The site tools come before the gateway, which takes their list when
// it is constructed.
QCoro::Task<bool> DesktopAgentController::prepare(qint64 generation, AgentEventSink sink)
{
    const core::AliveToken alive = m_alive.token();
    sink(AgentEvent(QStringLiteral("modelProgress"), QStringLiteral("正在检查工作目录和工具"), {}, core::Json::object(), m_clock));
    const AgentBinaries::LocateOptions locateOptions = m_options.locate;
    const AgentBinaries binaries = co_await AgentBinaries::locate(locateOptions);
    if (!alive || !isCurrent(generation))
        co_return false;
    if (!m_siteTools)
        m_siteTools = std::make_shared<NativeAgentTools>(m_controller);
    std::shared_ptr<NativeAgentTools> siteTools = m_siteTools;
    const QList<AgentTool> extra = co_await siteTools->discover();
    // The tools are compared as well, because closeRuntime() may have taken them down while
    // discover() was waiting.
    if (!alive || !isCurrent(generation) || m_siteTools != siteTools)
        co_return false;
    if (!m_gateway) {
        auto runner = std::make_unique<SandboxCommandRunner>(binaries.codex());
        // Taken before the runner moves into the gateway; closeRuntime() needs it to end a running
        // command.
        m_runner = runner.get();
        QPointer<DesktopAgentController> self(this);
        AgentApprover approver = [self](AgentApproval request) -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return co_await self->approve(std::move(request));
        };
        m_gateway = std::make_shared<ToolGateway>(extra, std::move(approver), std::move(runner), sink, m_workspace, m_clock);
    }
    m_siteTools->setGateway(m_gateway.get());
    // A gateway kept from an earlier run still holds that run's sink, whose generation is
    // outdated; without this line its events would be dropped.
    m_gateway->onEvent = sink;

    const QString noted = owner();
    const QString configured = configuration();
    const QString stored = co_await m_store.engine(noted, configured);
    if (!alive || !isCurrent(generation))
        co_return false;
    if (!m_runtime) {
        const core::RoomSettings settings = m_controller.settings();
        // Besides an explicit choice, an official chat endpoint or the "llmProxy" flag leads to
        // the structured loop. So does a fall-back that runTask() saved for this owner and
        // configuration, which spares another failed attempt with the server.
        const bool structured = m_engine == QLatin1String("structured")
            || settings.officialChatEndpoint().has_value() || settings.flag("llmProxy") || stored == QLatin1String("structured");
        if (structured)
            m_runtime = structuredRuntime();
        else
            m_runtime = std::make_shared<OpenCodeAgentRuntime>(binaries, m_gateway.get(), settings, m_options.server);
    }
    co_return true;
}

// ---- workspace -------------------------------------------------------------------------------

QCoro::Task<void> DesktopAgentController::restore()
{
    const qint64 generation = m_generation;
    const core::AliveToken alive = m_alive.token();
    const QString noted = owner();
    const QString path = co_await m_store.workspace(noted);
    // Nothing is opened when the stored folder has gone or when newer work began while the draft
    // was being read.
    if (!alive || m_generation != generation || path.isEmpty() || !QFileInfo(path).isDir())
        co_return;
    co_await selectWorkspace(path);
}

QCoro::Task<void> DesktopAgentController::selectWorkspace(QString path)
{
    const core::AliveToken alive = m_alive.token();
    // The path was chosen under this owner. If the account changes while stop() waits, the
    // selection is dropped.
    const QString noted = owner();
    co_await stop();
    if (!alive || m_disposed || owner() != noted)
        co_return;
    // Raised again after stop(), so that of two selections in flight only the later one gets to
    // set the workspace and session.
    const qint64 generation = ++m_generation;
    co_await closeRuntime();
    if (!alive)
        co_return;
    // The resolved path goes into the session key and the saved draft, so two spellings of a
    // folder that resolve alike share one session.
    const QString resolved = realPath(path);
    if (!isCurrent(generation))
        co_return;
    m_workspace = resolved;
    std::optional<AgentSession> session = co_await m_store.session(noted, resolved, m_clock);
    if (!alive || !isCurrent(generation))
        co_return;
    if (!session)
        session = AgentSession{core::newTurnId(m_clock), noted, resolved, {}, std::nullopt};
    m_session = std::make_shared<AgentSession>(std::move(*session));
    co_await m_store.saveWorkspace(noted, resolved);
    if (!alive || !isCurrent(generation))
        co_return;
    notify();
    co_await warmup();
}

// Opens a run of the engine. The new generation it returns outdates the sinks and waits of earlier
// work, and the run that is still current at its end has to call endEngineWork(), or the
// controller stays busy.
qint64 DesktopAgentController::startEngineWork(const QString &activity)
{
    m_busy = true;
    m_error.clear();
    // If an earlier start was overtaken, the label may still be kStarting. The older saved label
    // is then kept, so the placeholder never becomes the one to go back to.
    if (m_runtimeLabel != kStarting)
        m_labelBeforeStart = m_runtimeLabel;
    m_runtimeLabel = kStarting;
    setActivity(activity);
    return ++m_generation;
}

void DesktopAgentController::endEngineWork()
{
    m_busy = false;
    m_task.reset();
    // A start that failed or was stopped started nothing: the label goes back to what was
    // true before, and there is nothing to show without an engine.
    if (m_runtimeLabel == kStarting)
        m_runtimeLabel = m_runtime ? m_labelBeforeStart : QString();
}

QCoro::Task<void> DesktopAgentController::warmup()
{
    // A missing model is no error here; send() reports it when the user actually gives a task.
    if (m_disposed || m_busy || !m_session || m_controller.settings().model.trimmed().isEmpty())
        co_return;
    const core::AliveToken alive = m_alive.token();
    const qint64 generation = startEngineWork(kStarting);
    notify();
    std::exception_ptr failure;
    try {
        AgentEventSink sink = sinkFor(generation);
        const bool ready = co_await prepare(generation, std::move(sink));
        if (ready && alive && isCurrent(generation)) {
            // Local shares keep the engine and the session alive when other work replaces the
            // members while start() waits.
            std::shared_ptr<AgentRuntime> runtime = m_runtime;
            std::shared_ptr<AgentSession> session = m_session;
            co_await runtime->start(*session);
            if (alive && isCurrent(generation)) {
                m_runtimeLabel = QStringLiteral("准备就绪");
                co_await save();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure && isCurrent(generation)) {
        m_error = core::failureMessage(failure, kAgentFailureFallback);
        // The engine that failed to start is taken down, so the next send() builds a fresh one.
        co_await closeRuntime();
        if (!alive)
            co_return;
    }
    if (isCurrent(generation)) {
        endEngineWork();
        notify();
    }
}

// ---- tasks -----------------------------------------------------------------------------------

QCoro::Task<void> DesktopAgentController::send(QString task)
{
    // Blank tasks and tasks sent while busy are ignored without a message; a missing workspace or
    // model sets m_error.
    if (m_disposed || m_busy || task.trimmed().isEmpty())
        co_return;
    if (m_workspace.isEmpty() || !m_session) {
        m_error = QStringLiteral("请先选择工作目录");
        notify();
        co_return;
    }
    if (m_controller.settings().model.trimmed().isEmpty()) {
        m_error = QStringLiteral("请先连接模型");
        notify();
        co_return;
    }
    const core::AliveToken alive = m_alive.token();
    const qint64 generation = startEngineWork(QStringLiteral("正在准备任务"));
    // m_task equal to m_generation tells stop() that a task is running and not a warm-up.
    m_task = generation;
    // Stored before the first wait, so the user's text is in the session even when preparing fails
    // or is stopped.
    receive(AgentEvent(QStringLiteral("user"), task, {}, core::Json::object(), m_clock));
    notify();
    const AgentEventSink sink = sinkFor(generation);

    std::exception_ptr failure;
    try {
        co_await runTask(task, generation, sink);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure && isCurrent(generation)) {
        m_error = core::failureMessage(failure, kAgentFailureFallback);
        receive(AgentEvent(QStringLiteral("error"), m_error, {}, core::Json::object(), m_clock));
    }
    // Newer work owns the busy flag and the label from here on. After a stop, stop() itself ends
    // the engine work and saves.
    if (!isCurrent(generation))
        co_return;
    endEngineWork();
    // A failed run can leave a reply half streamed.
    if (!m_error.isEmpty())
        interruptStreams();
    co_await save();
    if (alive)
        notify();
}

QCoro::Task<void> DesktopAgentController::runTask(QString task, qint64 generation, AgentEventSink sink)
{
    const core::AliveToken alive = m_alive.token();
    const bool ready = co_await prepare(generation, sink);
    if (!ready || !alive || !isCurrent(generation))
        co_return;
    m_gateway->begin();
    // Kept locally because closeRuntime() or a new session may swap the members while the run
    // waits.
    std::shared_ptr<AgentRuntime> runtime = m_runtime;
    std::shared_ptr<AgentSession> session = m_session;
    const bool server = runsOnServer(runtime);
    m_runtimeLabel = server ? QStringLiteral("OpenCode") : QStringLiteral("结构化兼容模式");
    notify();

    std::exception_ptr failure;
    try {
        // Only automatic mode on the server engine is watched for silence. A chosen engine, or the
        // structured loop, may take as long as it needs.
        if (server && m_engine == QLatin1String("auto")) {
            co_await raceAgainstWatch(runtime, session, task, generation, sink);
        } else {
            const core::RoomSettings settings = m_controller.settings();
            co_await runtime->send(*session, task, settings, sink);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        // Falling back sends the whole task again, so it is allowed only while no tool has been
        // called; otherwise a tool's work could be done twice. A status 400 with callCount() 0
        // switches the engine, while the same 400 after one call is rethrown and ends up as the
        // error in send().
        const bool canFallBack = isCurrent(generation) && server && m_gateway && m_gateway->callCount() == 0
            && m_engine == QLatin1String("auto") && allowsFallback(failure);
        if (!canFallBack)
            std::rethrow_exception(failure);
        receive(AgentEvent(QStringLiteral("info"),
                           endedByWatch(failure) ? QStringLiteral("自动模式等待过久，正在切换兼容模式")
                                              : QStringLiteral("模型工具协议不兼容，正在切换兼容模式"),
                           {}, core::Json::object(), m_clock));
        setActivity(QStringLiteral("正在切换兼容模式"));
        notify();
        co_await runtime->dispose();
        if (!alive || !isCurrent(generation))
            co_return;
        // The watch may have cancelled the gateway, so a new round begins before the structured
        // engine uses it.
        m_gateway->begin();
        m_runtime = structuredRuntime();
        m_runtimeLabel = QStringLiteral("结构化兼容模式");
        notify();
        std::shared_ptr<AgentRuntime> structured = m_runtime;
        const core::RoomSettings settings = m_controller.settings();
        co_await structured->send(*session, task, settings, sink);
        if (!alive || !isCurrent(generation))
            co_return;
        const QString noted = owner();
        const QString configured = configuration();
        const QString structuredValue = QStringLiteral("structured");
        // Saved only after the structured run succeeded: a task that fails on both engines does
        // not fix this owner and configuration to the structured one.
        co_await m_store.saveEngine(noted, configured, structuredValue);
        if (!alive)
            co_return;
    }
    if (isCurrent(generation))
        receive(AgentEvent(QStringLiteral("done"), QStringLiteral("本轮已结束"), {}, core::Json::object(), m_clock));
}

namespace {

// Turns the end of a run into one call of settle, with null for success. It runs detached and may
// outlast raceAgainstWatch(), which is why its parameters are taken by value.
QCoro::Task<void> settleRun(std::shared_ptr<AgentRuntime> runtime, std::shared_ptr<AgentSession> session,
                            QString task, core::RoomSettings settings, AgentEventSink sink,
                            std::function<void(std::exception_ptr)> settle)
{
    std::exception_ptr failure;
    try {
        co_await runtime->send(*session, std::move(task), std::move(settings), std::move(sink));
    } catch (...) {
        failure = std::current_exception();
    }
    settle(failure);
}

} // namespace

QCoro::Task<void> DesktopAgentController::raceAgainstWatch(std::shared_ptr<AgentRuntime> runtime,
                                                           std::shared_ptr<AgentSession> session, QString task,
                                                           qint64 generation, AgentEventSink sink)
{
    const core::AliveToken alive = m_alive.token();
    auto race = std::make_shared<Race>();
    const core::RoomSettings settings = m_controller.settings();
    core::runDetached(settleRun(runtime, session, task, settings, sink,
                                [race](std::exception_ptr failure) { race->settle(std::move(failure)); }),
                      core::logDroppedFailure(lcAgent(), "the agent server's run failed"));
    // The run starts at once and may already have ended before its first suspension; then there is
    // nothing to watch.
    if (!race->ended->isOpen()) {
        QPointer<DesktopAgentController> self(this);
        m_fallbackTimer = m_clock.callAfter(kFallbackWatch, this, [self, race, runtime, generation] {
            if (!self || !self->isCurrent(generation) || race->ended->isOpen())
                return;
            // After a tool call the task cannot be repeated, so the watch lets the server go on.
            if (self->m_gateway && self->m_gateway->callCount() > 0)
                return;
            // A failure noted by the provider's bridge takes the place of the timeout, so
            // allowsFallback() judges that failure. Without one, the timeout itself permits the
            // switch.
            std::exception_ptr failure = std::make_exception_ptr(AgentResponseTimeout());
            auto *server = dynamic_cast<OpenCodeAgentRuntime *>(runtime.get());
            AgentBridge *bridge = server ? server->bridge() : nullptr;
            AgentProviderBridge *provider = bridge ? bridge->provider() : nullptr;
            if (provider && provider->lastFailure())
                failure = std::make_exception_ptr(*provider->lastFailure());
            // Settled before the cancels below, so whatever error the cancelled run ends with
            // comes second and is ignored.
            race->settle(failure);
            if (self->m_gateway)
                self->m_gateway->cancel();
            core::runDetached(runtime->cancel(), core::logDroppedFailure(lcAgent(), "cancelling the agent server failed"));
        });
    }
    co_await core::awaitGate(race->ended);
    if (!alive)
        co_return;
    // A run can end without any event that would have stopped the watch, for instance by failing
    // early.
    cancelFallback();
    if (race->failure)
        std::rethrow_exception(race->failure);
}

// ---- stop, new session, undo -----------------------------------------------------------------

QCoro::Task<void> DesktopAgentController::stop()
{
    const core::AliveToken alive = m_alive.token();
    // Before the engine has started there is no reply or tool that could show the stop.
    const bool taskStillStarting = m_busy && m_task == m_generation && (m_runtimeLabel == kStarting || m_activity == kStarting);
    // Raised before anything is cancelled: the errors that cancelling causes in send() or warmup()
    // are then outdated and are not shown as failures.
    const qint64 generation = ++m_generation;
    cancelFallback();
    delete m_notifyTimer.data();
    // Waiting approvals get a no, so that tool calls held up in approve() can finish.
    m_approvals.declineAll();
    if (m_gateway)
        m_gateway->cancel();
    if (m_siteTools)
        m_siteTools->cancel();
    if (std::shared_ptr<AgentRuntime> runtime = m_runtime)
        co_await runtime->cancel();
    // With two stops in a row, the first finds a newer generation here and leaves the clean-up to
    // the second.
    if (!alive || !isCurrent(generation))
        co_return;
    // The stopped run sees that it is outdated and returns without this step, so it is done here.
    endEngineWork();
    interruptStreams();
    if (taskStillStarting)
        receive(AgentEvent(QStringLiteral("info"), QStringLiteral("操作已停止"), {}, core::Json::object(), m_clock));
    co_await save();
    if (alive)
        notify();
}

QCoro::Task<void> DesktopAgentController::newSession()
{
    const core::AliveToken alive = m_alive.token();
    const QString noted = owner();
    co_await stop();
    if (!alive || m_disposed || owner() != noted)
        co_return;
    co_await closeRuntime();
    if (!alive || m_disposed || m_workspace.isEmpty())
        co_return;
    // The storage key depends only on owner and workspace, so saving the new session overwrites
    // the former one.
    m_session = std::make_shared<AgentSession>(AgentSession{core::newTurnId(m_clock), noted, m_workspace, {}, std::nullopt});
    m_error.clear();
    co_await save();
    if (alive)
        notify();
}

QCoro::Task<void> DesktopAgentController::undoArticle(AgentEvent diff)
{
    // Only a diff event that names an article can be undone, and not during a run, which uses the
    // same gateway and site tools.
    if (m_disposed || m_busy || !diff.data().is_object() || !diff.data().contains("articleId"))
        co_return;
    const core::AliveToken alive = m_alive.token();
    // startEngineWork() is not used, so the engine's label and the activity stay as they are.
    const qint64 generation = ++m_generation;
    m_busy = true;
    m_error.clear();
    notify();
    std::exception_ptr failure;
    try {
        if (!m_siteTools)
            m_siteTools = std::make_shared<NativeAgentTools>(m_controller);
        std::shared_ptr<NativeAgentTools> siteTools = m_siteTools;
        const QList<AgentTool> extra = co_await siteTools->discover();
        if (alive && isCurrent(generation)) {
            // Without an engine, a gateway of its own whose runner has no sandbox tool: no command
            // can run through it.
            std::shared_ptr<ToolGateway> gateway = m_gateway;
            if (!gateway) {
                QPointer<DesktopAgentController> self(this);
                AgentApprover approver = [self](AgentApproval request) -> QCoro::Task<bool> {
                    if (!self)
                        co_return false;
                    co_return co_await self->approve(std::move(request));
                };
                gateway = std::make_shared<ToolGateway>(extra, std::move(approver),
                                                        std::make_unique<SandboxCommandRunner>(QString()),
                                                        AgentEventSink(), m_workspace, m_clock);
            }
            siteTools->setGateway(gateway.get());
            gateway->onEvent = sinkFor(generation);
            gateway->begin();
            const core::Json &data = diff.data();
            // An undo is a patch in the other direction: the former values, kept as JSON text in
            // "before", are parsed and sent as the changes, along with the revision noted in the
            // diff.
            core::Json arguments{{"id", core::jsonMember(data, "articleId")},
                                 {"revision", core::jsonMember(data, "revision")},
                                 {"changes", core::parseJsonOrDiscarded(
                                                               core::jsonScalarUtf8(core::jsonMember(data, "before")))}};
            const QString toolName = QStringLiteral("article_patch");
            co_await gateway->call(toolName, std::move(arguments));
            if (alive && m_siteTools == siteTools && gateway != m_gateway)
                siteTools->setGateway(m_gateway.get());
            if (alive && isCurrent(generation)) {
                receive(AgentEvent(QStringLiteral("info"), QStringLiteral("已撤销草稿修改"), {}, core::Json::object(), m_clock));
                co_await save();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure && isCurrent(generation))
        m_error = core::failureMessage(failure, kAgentFailureFallback);
    if (isCurrent(generation)) {
        m_busy = false;
        notify();
    }
}

// ---- account changes and the end -------------------------------------------------------------

QCoro::Task<void> DesktopAgentController::accountChanged()
{
    if (m_disposed)
        co_return;
    const QString currentOwner = owner();
    const QString currentConfiguration = configuration();
    // A signal without a real change, such as settings saved with the same values, must not throw
    // away a running task.
    if (currentOwner == m_lastOwner && currentConfiguration == m_lastConfiguration)
        co_return;
    m_lastOwner = currentOwner;
    m_lastConfiguration = currentConfiguration;
    const core::AliveToken alive = m_alive.token();
    const qint64 generation = ++m_generation;
    m_approvals.declineAll();
    interruptStreams();
    // Both tasks run up to their first wait right here. save() has taken the old session's key and
    // text by then and closeRuntime() holds the old engine, so the members can be reset below;
    // resetting first would lose the session's last state.
    QCoro::Task<void> saving = save();
    QCoro::Task<void> closing = closeRuntime();
    m_session.reset();
    m_workspace.clear();
    m_error.clear();
    // Keeps send() and warmup() out until the old engine is closed.
    m_busy = true;
    notify();
    std::exception_ptr failure;
    try {
        co_await core::whenBoth(std::move(saving), std::move(closing));
        if (alive && isCurrent(generation)) {
            // Cleared before restore(), which returns without touching the flag when the new owner
            // has no stored workspace.
            m_busy = false;
            notify();
            co_await restore();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || !failure || !isCurrent(generation))
        co_return;
    m_busy = false;
    m_error = core::failureMessage(failure, kAgentFailureFallback);
    notify();
}

QCoro::Task<void> DesktopAgentController::shutdown()
{
    // The first call does the work; later calls wait for the same result and get the same failure.
    if (!m_shutdown) {
        m_shutdown = std::make_shared<Shutdown>();
        // Set before the closing starts, so that no changed() is sent and no new work begins while
        // it runs.
        m_disposed = true;
        ++m_generation;
        cancelFallback();
        delete m_notifyTimer.data();
        interruptStreams();
        disconnect(&m_controller, nullptr, this, nullptr);
        m_approvals.declineAll();
        std::shared_ptr<Shutdown> state = m_shutdown;
        QCoro::Task<void> saving = save();
        QCoro::Task<void> closing = closeRuntime();
        QCoro::Task<void> both = core::whenBoth(std::move(saving), std::move(closing));
        // Detached, so that saving and closing go on even when the caller stops waiting.
        core::runDetached(recordOutcome(std::move(both), state->done, state->failure),
                          core::logDroppedFailure(lcAgent(), "shutting the agent down failed"));
    }
    // After the wait only this local share is used, because the controller may have been destroyed
    // by then.
    std::shared_ptr<Shutdown> state = m_shutdown;
    co_await core::awaitGate(state->done);
    if (*state->failure)
        std::rethrow_exception(*state->failure);
}

void DesktopAgentController::dispose()
{
    // A destructor cannot wait. The part of shutdown() that uses members runs within this call,
    // before its first suspension; what follows works on locals and shared state.
    core::runDetached(shutdown(), core::logDroppedFailure(lcAgent(), "shutting the agent down failed"));
    disconnect(this, &DesktopAgentController::changed, nullptr, nullptr);
}

} // namespace agent

#include "moc_desktop_agent_controller.cpp"
