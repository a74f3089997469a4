/*
 * Runs a child server process on the loopback address and carries agent turns to it over HTTP.
 * start boots the process when there is none and finds or creates the session; send opens the
 * event stream, posts the prompt, waits on a shared TurnSignal and then reads the final message
 * back. The child reaches the model and the tools through a local bridge whose address and key are
 * put in its configuration. The runtime can be destroyed while a coroutine is suspended, hence the
 * QPointer checks after co_await. dispose cancels the turn, stops the process, then closes the
 * bridge and deletes the work folder.
 */
#include "agent/server/open_code_agent_runtime.h"

#include "agent/base/agent_failure.h"
#include "agent/base/agent_logging.h"
#include "agent/bundle/child_lifetime.h"
#include "agent/bundle/sandbox_command_runner.h"
#include "agent/server/agent_bridge.h"
#include "agent/server/agent_server_events.h"
#include "agent/tools/tool_gateway.h"
#include "core/async.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/provider_failure.h"
#include "core/random_ids.h"
#include "core/redaction.h"
#include "room_context/wire/provider_hosts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

namespace agent {

namespace {

using core::Json;

constexpr qint64 kServerBodyBytes = 16'777'216;
// Both tails are counted in UTF-16 units of decoded text, not in bytes of output.
constexpr qsizetype kStdoutTail = 8'192;
constexpr qsizetype kStderrTail = 16'384;
constexpr qsizetype kRecoveryChars = 24'000;

// The server's environment starts empty, so a variable of the caller that is not listed here, such
// as HOME, is not passed on.
const char *const kHandedOn[] = {"PATH", "SystemRoot", "WINDIR", "COMSPEC", "PATHEXT", "LANG", "LC_ALL"};
const char *const kServerSwitches[] = {
    "OPENCODE_DISABLE_PROJECT_CONFIG", "OPENCODE_DISABLE_MODELS_FETCH", "OPENCODE_DISABLE_DEFAULT_PLUGINS",
    "OPENCODE_PURE", "OPENCODE_DISABLE_AUTOUPDATE", "OPENCODE_DISABLE_LSP_DOWNLOAD",
    "OPENCODE_DISABLE_CLAUDE_CODE", "OPENCODE_EXPERIMENTAL_DISABLE_FILEWATCHER"};
// configuration switches each of these off, which leaves the tools of the bridge's MCP endpoint
// for the model to work with.
const char *const kBuiltInTools[] = {"bash", "read", "write", "edit", "glob", "grep", "webfetch", "task", "question",
                                     "todowrite", "todoread", "apply_patch", "codesearch", "websearch", "list"};

// The workspace path is inserted between this text and kPromptEnd, so the closing space here and
// the leading period there belong to the sentence.
const char kPromptStart[] =
    "Communicate in the user's language. For a multi-step task, give a short upfront plan and brief updates when "
    "changing stages or encountering a problem. For a simple task, keep the update to one sentence. Describe observable "
    "actions and results, never private reasoning. Avoid repetitive updates and raw protocol/JSON output. End with what "
    "changed, what was actually checked, and any remaining limitation. Scale detail to the task; do not claim completion "
    "or tests you have not performed."
    " Use only orvessa MCP tools. All tools are already routed through the native permission gateway. Do not retry "
    "declined operations by another tool. Work only on the user task and report actual results. The workspace is ";
const char kPromptEnd[] = ". Your process directory is private runtime storage.";

// The end of a turn, reached once: the server went idle, reported an error, or the stream broke.
struct TurnSignal
{
    // followEvents reads this flag too, so a turn ended by a stop or the time limit also ends the
    // reading loop.
    bool done = false;
    std::exception_ptr failure;
    core::Gate gate;

    // Several sources race to end a turn: the stream, the time limit, a stop and the cleanup in
    // send. The first call decides the outcome and later ones change nothing. The failure is
    // stored before the gate opens because the waiter reads it as soon as it resumes.
    void complete(std::exception_ptr with = {})
    {
        if (done)
            return;
        done = true;
        failure = std::move(with);
        gate.open();
    }
};

// Keeps the newest text: with a limit of 8192, a text of 8200 units loses its first 8.
QString keptTail(QString text, qsizetype limit)
{
    return text.size() > limit ? text.right(limit) : text;
}

// Opens when the process ends or the wait runs out; tells whether it ended.
QCoro::Task<bool> waitForExit(QPointer<QProcess> process, std::chrono::milliseconds limit)
{
    // A process that has already stopped will not emit finished again, so waiting for the signal
    // would use up the whole limit.
    if (!process || process->state() == QProcess::NotRunning)
        co_return true;
    // The gate is shared with the handlers, so it stays valid for as long as one of them is
    // connected.
    auto gate = std::make_shared<core::Gate>();
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [gate] { gate->open(); });
    const QMetaObject::Connection ended = QObject::connect(process, &QProcess::finished, [gate] { gate->open(); });
    const QMetaObject::Connection gone = QObject::connect(process, &QObject::destroyed, [gate] { gate->open(); });
    timer.start(limit);
    co_await *gate;
    QObject::disconnect(ended);
    QObject::disconnect(gone);
    // The answer comes from the process itself, not from which signal opened the gate: a deleted
    // process counts as ended, and one still running after the timeout does not.
    co_return !process || process->state() == QProcess::NotRunning;
}

void closeClient(QNetworkAccessManager *client)
{
    if (!client)
        return;
    // Replies are children of the manager that made them, which is how requests started elsewhere
    // are found here. Aborting a reply makes it emit finished.
    for (QNetworkReply *reply : client->findChildren<QNetworkReply *>()) {
        if (reply->isRunning())
            reply->abort();
    }
}

Json strictJson(const QByteArray &body, const QString &failure)
{
    // The body is complete, so the decoder is stateless: a character cut off at the end is an
    // error instead of being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw core::FormatError(failure);
    return core::parseJson(core::toUtf8(text), failure);
}

// Reads the turn's event stream line by line into events until it ends or fails.
QCoro::Task<void> followEvents(std::unique_ptr<core::ReplyCloser> answer, std::shared_ptr<AgentServerEvents> events,
                               std::shared_ptr<TurnSignal> signal, std::chrono::milliseconds idle)
{
    try {
        // This decoder keeps its state between chunks, so a three-byte character split one byte to
        // two across a chunk border still decodes correctly.
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString pending;
        QCoro::AsyncGenerator<QByteArray> chunks = core::replyChunks(answer->reply, core::ReplyReading{.idle = idle});
        auto chunk = co_await chunks.begin();
        while (chunk != chunks.end() && !signal->done) {
            pending += decoder.decode(*chunk);
            if (decoder.hasError())
                throw core::FormatError(QStringLiteral("Agent 事件连接已断开"));
            qsizetype end = pending.indexOf(QLatin1Char('\n'));
            // A chunk can hold several lines or only part of one. Whole lines are taken from the
            // front, and the rest waits in pending for the next chunk.
            while (end >= 0) {
                QString line = pending.left(end);
                if (line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
                pending.remove(0, end + 1);
                events->handleLine(line);
                if (events->ended()) {
                    // The signal completes without a failure even if the server reported an error;
                    // send looks that up in events->error().
                    signal->complete();
                    co_return;
                }
                end = pending.indexOf(QLatin1Char('\n'));
            }
            co_await ++chunk;
        }
        // Reached when the stream closes before the turn ended. If something else has already
        // completed the signal, this call has no effect.
        signal->complete(std::make_exception_ptr(core::ApiFailure(QStringLiteral("Agent 事件连接已断开"))));
    } catch (...) {
        signal->complete(std::current_exception());
    }
}

} // namespace

// The data directory is worked out from m_options, since the options parameter has been moved from
// by then. Members are initialised in declaration order, so m_options must be declared before
// m_dataDirectory.
OpenCodeAgentRuntime::OpenCodeAgentRuntime(AgentBinaries binaries, ToolGateway *gateway, core::RoomSettings settings,
                                           OpenCodeOptions options, QObject *parent)
    : QObject(parent)
    , m_binaries(std::move(binaries))
    , m_gateway(gateway)
    , m_settings(std::move(settings))
    , m_options(std::move(options))
    , m_dataDirectory(m_options.dataDirectory.isEmpty() ? defaultDataDirectory(m_options.environment)
                                                        : m_options.dataDirectory)
{
}

OpenCodeAgentRuntime::~OpenCodeAgentRuntime()
{
    // Covers a runtime destroyed without dispose, which clears m_process. The handlers are
    // disconnected first so that none of them runs on an object being destroyed, and the wait
    // blocks for one second at the longest.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

QString OpenCodeAgentRuntime::defaultDataDirectory(const QProcessEnvironment &environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    const QString base = home.isEmpty() ? QDir::tempPath() : home;
    return base + QStringLiteral("/.local/share/orvessa/orvessa_vizid/agent");
}

QString OpenCodeAgentRuntime::sessionDataDirectory(const AgentSession &session) const
{
    // Hashing gives a folder name of fixed length, 64 hex digits, whatever characters owner and
    // workspace contain. The same pair gives the same folder, so a later server process is pointed
    // at the data of the earlier one.
    const QByteArray key = (session.owner + QLatin1Char(':') + session.workspace).toUtf8();
    return m_dataDirectory + QLatin1Char('/')
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

Json OpenCodeAgentRuntime::configuration(const core::RoomSettings &settings, const QString &workspace,
                                         const QString &bridgeUri, const QString &bridgeKey)
{
    // Stays empty when the address is refused; the model then gets the smaller limits below.
    QString host;
    try {
        host = core::endpointUri(settings.llmUrl).host();
    } catch (const core::FormatError &) {
        // A chat address the room refuses has no host to compare.
    }
    const bool deepseekHost = host == room_context::kDeepseekApiHost;
    const std::string model = core::toUtf8(settings.model);
    Json entry = {{"id", model}, {"name", model}};
    // The host or the model name is enough for the reasoning fields, but the larger limits depend
    // on the host alone. A model named "deepseek-chat" on another host gets reasoning_content with
    // a context of 32768 and an output of 8192.
    if (deepseekHost || settings.model.toLower().contains(QLatin1String("deepseek"))) {
        entry["reasoning"] = true;
        entry["interleaved"] = {{"field", "reasoning_content"}};
    }
    entry["limit"] = deepseekHost ? Json{{"context", 131072}, {"output", 32768}} : Json{{"context", 32768}, {"output", 8192}};

    Json tools = Json::object();
    for (const char *tool : kBuiltInTools)
        tools[tool] = false;
    const std::string bridge = core::toUtf8(bridgeUri);
    const std::string key = core::toUtf8(bridgeKey);
    // The names in here depend on each other: "orvessa/room" joins the provider key and the model
    // key, "orvessa_*" allows the tools of the MCP entry of that name, and send asks for the same
    // provider, model and agent. The model address and both credentials are the bridge's, so the
    // room's own API key does not appear in the child's configuration.
    return {
        {"autoupdate", false},
        {"share", "disabled"},
        {"snapshot", false},
        {"plugin", Json::array()},
        {"instructions", Json::array()},
        {"enabled_providers", Json::array({"orvessa"})},
        {"model", "orvessa/room"},
        {"provider", {{"orvessa", {{"npm", "@ai-sdk/openai-compatible"},
                                   {"name", "Room"},
                                   {"options", {{"baseURL", bridge + "/model/v1"}, {"apiKey", key}}},
                                   {"models", {{"room", std::move(entry)}}}}}}},
        {"permission", {{"*", "deny"}, {"orvessa_*", "allow"}}},
        {"tools", std::move(tools)},
        {"agent", {{"room", {{"mode", "primary"},
                             {"description", "Native Room Agent"},
                             {"steps", 20},
                             {"prompt", kPromptStart + core::toUtf8(workspace) + kPromptEnd}}}}},
        {"default_agent", "room"},
        {"mcp", {{"orvessa", {{"type", "remote"},
                              {"url", bridge + "/mcp"},
                              {"headers", {{"Authorization", "Bearer " + key}}},
                              {"oauth", false},
                              {"enabled", true},
                              {"timeout", 900000}}}}},
        {"formatter", false},
        {"lsp", false},
    };
}

QProcessEnvironment OpenCodeAgentRuntime::serverEnvironment(const AgentSession &session) const
{
    QProcessEnvironment environment;
    for (const char *name : kHandedOn) {
        const QString key = QString::fromLatin1(name);
        if (m_options.environment.contains(key))
            environment.insert(key, m_options.environment.value(key));
    }
    // Config, cache and temporary files go to the work folder that dispose deletes. Data and state
    // go to the session's own folder, which stays.
    const QString data = sessionDataDirectory(session);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_workDirectory + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_workDirectory + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), data + QStringLiteral("/state"));
    for (const char *name : {"TMPDIR", "TMP", "TEMP"})
        environment.insert(QString::fromLatin1(name), m_workDirectory);
    environment.insert(QStringLiteral("npm_config_offline"), QStringLiteral("true"));
    // The configuration travels in the environment instead of a file. It needs the bridge's
    // address and key, so boot must have created and started the bridge before this runs.
    environment.insert(QStringLiteral("OPENCODE_CONFIG_CONTENT"),
                       core::jsonDumpText(configuration(m_settings, session.workspace, m_bridge->uri(), m_bridge->bridgeKey())));
    environment.insert(QStringLiteral("OPENCODE_SERVER_PASSWORD"), m_password);
    for (const char *name : kServerSwitches)
        environment.insert(QString::fromLatin1(name), QStringLiteral("true"));
    return environment;
}

QByteArray OpenCodeAgentRuntime::authorization() const
{
    return "Basic " + (QStringLiteral("opencode:") + m_password).toUtf8().toBase64();
}

// Server output and error texts can repeat the credentials handed to the process, so failure
// messages pass through here before they are shown. The bridge has a key to hide only once boot
// has created it.
QString OpenCodeAgentRuntime::sanitize(const QString &text) const
{
    core::Redaction redaction;
    redaction.addSecret(m_settings.apiKey);
    redaction.addSecret(m_settings.mcpKey);
    redaction.addSecret(m_password);
    if (m_bridge)
        redaction.addSecret(m_bridge->bridgeKey());
    return redaction.apply(text);
}

core::ApiFailure OpenCodeAgentRuntime::modelFailure(const Json &error) const
{
    // The provider bridge talks to the model endpoint itself, so a failure it recorded comes
    // before the server's account of it. Next comes a status code in the error, so data.statusCode
    // 429 becomes the provider failure for 429. Without either, the error's JSON is shown with its
    // secrets removed.
    if (m_provider && m_provider->lastFailure())
        return *m_provider->lastFailure();
    const Json &status = core::jsonMember(core::jsonMember(error, "data"), "statusCode");
    if (status.is_number_integer() || status.is_number_unsigned())
        return core::providerFailure(QStringLiteral("Agent 模型接口"), status.get<int>());
    return core::ApiFailure(sanitize(core::jsonDumpText(error)));
}

QCoro::Task<std::optional<Json>> OpenCodeAgentRuntime::requestWith(QNetworkAccessManager *client, QByteArray method,
                                                                   QString path, std::optional<Json> body,
                                                                   bool persistent, std::chrono::milliseconds timeout)
{
    // Callers pass a QPointer, which turns null when its manager is deleted.
    if (!client)
        throw core::TransportError(QStringLiteral("Agent 服务连接已关闭"));
    QNetworkRequest request = core::manualRequest(QUrl(m_serverUri).resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", authorization());
    // A one-off request asks for its connection to be closed, since its client is thrown away
    // afterwards.
    if (!persistent)
        request.setRawHeader("Connection", "close");
    const QByteArray payload = body ? QByteArray::fromStdString(core::jsonDump(*body)) : QByteArray();
    core::ReplyCloser answer{client->sendCustomRequest(request, method, payload)};
    const int status = co_await core::replyStatus(answer.reply, timeout);
    const QByteArray received =
        co_await core::readReplyBody(answer.reply, timeout, kServerBodyBytes, QStringLiteral("Agent 服务返回内容过大"));
    if (status >= 300)
        throw core::ApiFailure(QStringLiteral("Agent 服务请求失败：%1").arg(status));
    // An empty body is a valid answer and gives no value. Callers that need JSON replace it with a
    // null value and check the fields they expect.
    if (received.isEmpty())
        co_return std::nullopt;
    co_return strictJson(received, QStringLiteral("Agent 服务返回内容无效"));
}

QCoro::Task<std::optional<Json>> OpenCodeAgentRuntime::request(QByteArray method, QString path, std::optional<Json> body)
{
    return requestWith(m_client, std::move(method), std::move(path), std::move(body), true, m_options.timings.request);
}

// Brings the server up in dependent steps: work folder, bridge, port and password, then the
// process whose environment names them all. It returns once the health check reports the expected
// version and a healthy state.
QCoro::Task<void> OpenCodeAgentRuntime::boot(const AgentSession &session)
{
    QPointer<OpenCodeAgentRuntime> self(this);
    // Run after each wait for the server, because the runtime may have been destroyed or disposed
    // in the meantime.
    const auto ensureOpen = [&self] {
        if (!self || self->m_disposed)
            throw core::ApiFailure(QStringLiteral("Agent 已关闭"));
    };
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/orvessa-opencode-XXXXXX"));
    if (!work.isValid())
        throw core::StateError(QStringLiteral("Cannot create the agent server folder: ") + work.errorString());
    // The folder must outlive this coroutine, so the QTemporaryDir gives up its automatic removal
    // and dispose deletes the folder by its stored path.
    work.setAutoRemove(false);
    m_workDirectory = work.path();

    m_provider = std::make_unique<AgentProviderBridge>(m_settings, m_options.networkFactory, m_options.modelTimings);
    // The bridge holds a plain pointer to the provider, so the provider must exist first and live
    // at least as long.
    m_bridge = std::make_unique<AgentBridge>(m_gateway, m_provider.get());
    m_bridge->start();

    // Listening on port 0 lets the system choose a free port. The inner scope closes the probe
    // again so that the server can bind that port itself.
    quint16 port = 0;
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            throw core::StateError(QStringLiteral("Cannot find a free port: ") + probe.errorString());
        port = probe.serverPort();
    }
    m_serverUri = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // 16 random bytes make a password of 32 hex digits, new for each boot. It must be set before
    // serverEnvironment hands it to the child.
    m_password = QString::fromLatin1(core::secureRandomBytes(16).toHex());
    QDir().mkpath(sessionDataDirectory(session));

    const core::NetworkManagerFactory factory =
        m_options.networkFactory ? m_options.networkFactory : core::NetworkManagerFactory(core::newNetworkManager);
    m_client = factory(this);

    auto *process = new QProcess(this);
    process->setProgram(m_binaries.opencode());
    process->setArguments({QStringLiteral("serve"), QStringLiteral("--hostname"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(port)});
    process->setWorkingDirectory(m_workDirectory);
    process->setProcessEnvironment(serverEnvironment(session));
    // An empty exit code means that the process has not ended, so a value from an earlier process
    // must not remain.
    m_exitCode.reset();
    m_stdoutTail.clear();
    m_stderrTail.clear();
    // Each output stream has its own decoder, because a character split between two reads may be
    // completed only by bytes of the same stream.
    auto stdoutText = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    auto stderrText = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process, stdoutText] {
        m_stdoutTail = keptTail(m_stdoutTail + stdoutText->decode(process->readAllStandardOutput()), kStdoutTail);
    });
    connect(process, &QProcess::readyReadStandardError, this, [this, process, stderrText] {
        m_stderrTail = keptTail(m_stderrTail + stderrText->decode(process->readAllStandardError()), kStderrTail);
    });
    connect(process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // The code of a crashed process has no meaning, so -1 stands in for it.
        m_exitCode = status == QProcess::CrashExit ? -1 : code;
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // QProcess does not emit finished when a program fails to start. Setting the exit code
        // here lets the loop below report the failure at once instead of waiting for the deadline.
        if (error == QProcess::FailedToStart) {
            m_stderrTail = keptTail(m_stderrTail + process->errorString(), kStderrTail);
            m_exitCode = -1;
        }
    });
    m_process = process;
    // Own group with a watcher: the server must never outlive the application.
    startGroupTiedToApplication(*process);

    const OpenCodeTimings timings = m_options.timings;
    const auto deadline = std::chrono::steady_clock::now() + timings.healthDeadline;
    // Asks for the server's health until it is ready, the deadline passes, the process ends or the
    // runtime is closed. Each attempt uses a new client, so a broken connection is not carried
    // into the next one.
    for (;;) {
        ensureOpen();
        if (std::chrono::steady_clock::now() >= deadline)
            throw core::ApiFailure(QStringLiteral("桌面 Agent 启动超时：")
                                   + sanitize(m_stderrTail + m_stdoutTail + m_lastHealthError));
        if (m_exitCode)
            throw core::ApiFailure(QStringLiteral("Agent 启动失败（%1）：").arg(*m_exitCode) + sanitize(m_stderrTail));
        QPointer<QNetworkAccessManager> health = factory(nullptr);
        try {
            const std::optional<Json> answer =
                co_await requestWith(health, QByteArray("GET"), QStringLiteral("/global/health"), std::nullopt, false, timings.healthRequest);
            ensureOpen();
            const Json object = answer.value_or(Json());
            // Waiting does not cure a wrong version, so this failure ends the boot. A healthy
            // value other than true only leads to another attempt.
            if (!core::isText(core::jsonMember(object, "version"), kServerVersion))
                throw core::ApiFailure(QStringLiteral("Agent 运行时版本不匹配"));
            if (core::jsonMember(object, "healthy") == true) {
                delete health.data();
                co_return;
            }
        } catch (const core::ApiFailure &) {
            if (health)
                delete health.data();
            throw;
        } catch (...) {
            if (self)
                m_lastHealthError = core::failureMessage(std::current_exception(), kAgentFailureFallback);
        }
        closeClient(health);
        if (health)
            health->deleteLater();
        co_await core::delay(timings.healthPause);
    }
}

QCoro::Task<void> OpenCodeAgentRuntime::start(AgentSession &session)
{
    if (m_disposed)
        throw core::ApiFailure(QStringLiteral("Agent 已关闭"));
    QPointer<OpenCodeAgentRuntime> self(this);
    // The process is kept between turns, so later calls skip the boot.
    if (!m_process)
        co_await boot(session);
    if (!self || m_disposed)
        throw core::ApiFailure(QStringLiteral("Agent 已关闭"));
    if (session.nativeId && !session.nativeId->isEmpty()) {
        // Asking for the stored id shows whether this server still knows the session. If it does,
        // the conversation goes on there and nothing has to be restored.
        try {
            co_await request(QByteArray("GET"), QStringLiteral("/session/") + *session.nativeId);
            if (self)
                m_nativeId = session.nativeId;
            co_return;
        } catch (...) {
            // The server no longer knows the session: a new one takes its place.
        }
        if (!self)
            throw core::ApiFailure(QStringLiteral("Agent 已关闭"));
    }
    // Read before nativeId is overwritten. A session that never had an id is new and done after
    // this step; one that had an id lost its server-side history and gets it back as text.
    const bool hadId = session.nativeId.has_value();
    const Json title = {{"title", "Room Agent"}};
    const std::optional<Json> created = co_await request(QByteArray("POST"), QStringLiteral("/session"), title);
    if (!self)
        throw core::ApiFailure(QStringLiteral("Agent 已关闭"));
    const QString id = core::jsonText(created.value_or(Json()), "id");
    if (id.isEmpty())
        throw core::ApiFailure(QStringLiteral("Agent 服务返回内容无效"));
    session.nativeId = id;
    m_nativeId = id;
    if (!hadId)
        co_return;
    QStringList lines;
    for (const AgentEvent &event : session.events) {
        if (event.type() == u"user" || event.type() == u"assistant")
            lines.append(event.type() + QStringLiteral(": ") + event.text());
    }
    QString context = lines.join(QLatin1Char('\n'));
    // Cuts from the front so that the newest conversation survives: of 25,000 characters the first
    // 1,000 go.
    if (context.size() > kRecoveryChars)
        context = context.right(kRecoveryChars);
    if (context.isEmpty())
        co_return;
    const QString text =
        QStringLiteral("Recovered conversation context. Previously completed operations must never be replayed.\n") + context;
    // noReply marks the text as context to keep, not as a prompt to answer.
    const Json recovery = {{"noReply", true}, {"parts", Json::array({{{"type", "text"}, {"text", core::toUtf8(text)}}})}};
    co_await request(QByteArray("POST"), QStringLiteral("/session/%1/message").arg(id), recovery);
}

QCoro::Task<void> OpenCodeAgentRuntime::send(AgentSession &session, QString task, core::RoomSettings, AgentEventSink onEvent)
{
    QPointer<OpenCodeAgentRuntime> self(this);
    // Reset before the first wait, so a cancel that arrives during start is still seen afterwards.
    m_cancelled = false;
    // modelFailure prefers the recorded failure, so one left from an earlier turn would hide the
    // real cause. Before the first boot there is no provider yet.
    if (m_provider)
        m_provider->clearLastFailure();
    if (onEvent)
        onEvent(AgentEvent(QStringLiteral("modelProgress"), QStringLiteral("正在启动 Agent")));
    co_await start(session);
    if (!self || m_cancelled)
        throw core::ApiFailure(QStringLiteral("Agent 已停止"));
    const QString id = session.nativeId.value_or(QString());
    m_provider->beginTurn();
    m_provider->setProgress(onEvent);

    // Both objects are shared because the detached reader can still hold them after this coroutine
    // has finished.
    auto signal = std::make_shared<TurnSignal>();
    auto events = std::make_shared<AgentServerEvents>(id, onEvent);
    const core::NetworkManagerFactory factory =
        m_options.networkFactory ? m_options.networkFactory : core::NetworkManagerFactory(core::newNetworkManager);
    // The stream has its own client, so cancel can cut it while m_client stays usable for the
    // abort request.
    QPointer<QNetworkAccessManager> eventClient = factory(this);
    m_eventClient = eventClient;
    m_stopTurn = [signal] { signal->complete(std::make_exception_ptr(core::ApiFailure(QStringLiteral("Agent 已停止")))); };
    QTimer turnLimit;
    turnLimit.setSingleShot(true);
    connect(&turnLimit, &QTimer::timeout, [signal] {
        signal->complete(std::make_exception_ptr(core::ReplyTimedOut(QStringLiteral("Agent 任务超时"))));
    });

    std::exception_ptr failure;
    try {
        QNetworkRequest eventRequest = core::manualRequest(QUrl(m_serverUri).resolved(QUrl(QStringLiteral("/event"))));
        eventRequest.setRawHeader("Authorization", authorization());
        eventRequest.setRawHeader("Accept", "text/event-stream");
        // The stream is opened, and its status checked, before the prompt is posted; otherwise the
        // turn's first events could be missed.
        auto answer = std::make_unique<core::ReplyCloser>();
        answer->reply = eventClient->get(eventRequest);
        int status = 0;
        try {
            status = co_await core::replyStatus(answer->reply, m_options.timings.eventHead);
        } catch (const core::TransportError &) {
            throw core::ApiFailure(QStringLiteral("Agent 事件连接失败"));
        }
        if (status != 200)
            throw core::ApiFailure(QStringLiteral("Agent 事件连接失败"));
        // The reader takes ownership of the reply and runs beside this coroutine, which goes on to
        // post the prompt and learns of the end through the signal.
        core::runDetached(followEvents(std::move(answer), events, signal, m_options.timings.turn),
                          core::logDroppedFailure(lcAgent(), "following the agent's events failed"));
        const Json prompt = {{"model", {{"providerID", "orvessa"}, {"modelID", "room"}}},
                             {"agent", "room"},
                             {"parts", Json::array({{{"type", "text"}, {"text", core::toUtf8(task)}}})}};
        const QString promptPath = QStringLiteral("/session/%1/prompt_async").arg(id);
        co_await request(QByteArray("POST"), promptPath, prompt);
        // The limit starts only once the server has accepted the prompt, so boot and connection
        // time do not count towards it.
        turnLimit.start(m_options.timings.turn);
        co_await signal->gate;
        // Checked before the signal's failure: closing the stream on cancel may complete the
        // signal with a connection error, and the user should still see a stopped turn.
        if (!self || m_cancelled)
            throw core::ApiFailure(QStringLiteral("Agent 已停止"));
        if (signal->failure)
            std::rethrow_exception(signal->failure);
        if (events->error())
            throw modelFailure(*events->error());

        const std::optional<Json> messages = co_await request(QByteArray("GET"), QStringLiteral("/session/%1/message?limit=4").arg(id));
        if (!self || m_cancelled)
            throw core::ApiFailure(QStringLiteral("Agent 已停止"));
        const Json list = messages && messages->is_array() ? *messages : Json::array();
        Json last = Json::object();
        // Searches from the end for the newest assistant message. Without one, last stays an empty
        // object, which gives no error and no parts.
        for (auto message = list.rbegin(); message != list.rend(); ++message) {
            if (core::isText(core::jsonMember(core::jsonMember(*message, "info"), "role"), "assistant")) {
                last = *message;
                break;
            }
        }
        const Json &info = core::jsonMember(last, "info");
        // The message can carry an error of its own, so it is checked even when the stream
        // reported none.
        if (!core::jsonMember(info, "error").is_null())
            throw modelFailure(info["error"]);
        const Json parts = core::jsonRows(core::jsonMember(last, "parts"));
        // Text made only of white space does not count as an answer. A turn without visible text
        // passes if the gateway counted at least one tool call, since work was done; otherwise it
        // fails as a missing response.
        const bool visible = std::any_of(parts.begin(), parts.end(), [](const Json &part) {
            return core::isText(core::jsonMember(part, "type"), "text") && !core::jsonText(part, "text").trimmed().isEmpty();
        });
        if (!visible && (!m_gateway || m_gateway->callCount() == 0))
            throw AgentResponseTimeout();
        // The stored texts go out under the part ids that the streamed events used, now marked as
        // no longer streaming.
        for (const Json &part : parts) {
            if (core::isText(core::jsonMember(part, "type"), "text") && onEvent)
                onEvent(AgentEvent(QStringLiteral("assistant"), core::jsonText(part, "text"), core::jsonText(part, "id"),
                                   {{"streaming", false}, {"kind", "answer"}}));
        }
    } catch (...) {
        // The failure is held back so that the cleanup below runs for both outcomes.
        failure = std::current_exception();
    }
    turnLimit.stop();
    // Has no effect if the turn already ended. If the code above failed earlier, it tells the
    // detached reader to stop.
    signal->complete();
    closeClient(eventClient);
    if (eventClient)
        eventClient->deleteLater();
    if (self) {
        if (m_provider) {
            m_provider->setProgress({});
            m_provider->endTurn();
        }
        // Dropping the callback keeps a later cancel from reaching for the signal of a finished
        // turn.
        m_stopTurn = {};
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> OpenCodeAgentRuntime::cancel()
{
    QPointer<OpenCodeAgentRuntime> self(this);
    // Set before the first wait, so send finds it whichever way it is woken.
    m_cancelled = true;
    if (m_gateway)
        m_gateway->cancel();
    if (m_provider)
        m_provider->cancel();
    // The server can be asked to abort only while it runs and a session is known. In other cases
    // the local steps below end the turn.
    if (m_process && m_process->state() != QProcess::NotRunning && m_nativeId) {
        try {
            co_await requestWith(m_client, QByteArray("POST"), QStringLiteral("/session/%1/abort").arg(*m_nativeId), std::nullopt, true,
                                 m_options.timings.abort);
        } catch (...) {
            // The turn ends through the closed event stream either way.
        }
        if (!self)
            co_return;
    }
    closeClient(m_eventClient);
    // Completes the signal directly, which also covers a turn whose event stream has not been
    // opened yet.
    if (m_stopTurn)
        m_stopTurn();
}

QCoro::Task<void> OpenCodeAgentRuntime::stopProcess()
{
    QPointer<QProcess> process = m_process;
    // Cleared before the first wait, so a second call finds nothing to stop and the destructor
    // does not kill the same process again.
    m_process = nullptr;
    if (!process)
        co_return;
    // Asks the process to end and kills it if it does not; each step gets the full stopGrace, so
    // the whole wait can last twice that.
    process->terminate();
    bool ended = co_await waitForExit(process, m_options.timings.stopGrace);
    if (!ended) {
        process->kill();
        ended = co_await waitForExit(process, m_options.timings.stopGrace);
    }
    if (process)
        process->deleteLater();
    // Thrown after the process object has been released. In dispose this failure skips the
    // deletion of the work folder, which the running server may still be using.
    if (!ended)
        throw core::ReplyTimedOut(QStringLiteral("Agent 服务没有退出"));
}

QCoro::Task<void> OpenCodeAgentRuntime::dispose()
{
    QPointer<OpenCodeAgentRuntime> self(this);
    // Set first, so a start or boot that is waiting gives up at its next check.
    m_disposed = true;
    try {
        // The time limit keeps a server that does not answer the abort from holding up the
        // shutdown.
        co_await core::withTimeout(cancel(), m_options.timings.disposeCancel);
    } catch (...) {
        // Disposal goes on whatever stopping the turn ran into.
    }
    if (!self)
        co_return;
    closeClient(m_client);
    // The server is stopped before the bridge it calls and the folder it runs in are taken away.
    co_await stopProcess();
    if (!self)
        co_return;
    if (m_bridge)
        m_bridge->dispose();
    // The exchange empties the stored path, so a second dispose does not delete the folder again.
    if (!m_workDirectory.isEmpty())
        deleteAgentTemporaryDirectory(std::exchange(m_workDirectory, QString()));
}

} // namespace agent

#include "moc_open_code_agent_runtime.cpp"
