// Stands in for an application that dies: starts an agent child through the production code,
// prints where it is and waits to be killed.
//   agent_server_holder server <program> <data folder>: the agent server, with the program as the
//     bundle's "opencode"; prints the server's address.
//   agent_server_holder command <codex> <workspace> <command>: a sandboxed command through the
//     bundle's launcher; prints "running" once it has started.

#include "agent/bundle/sandbox_command_runner.h"
#include "agent/server/open_code_agent_runtime.h"
#include "agent/tools/tool_gateway.h"
#include "core/async.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int holdServer(const QString &program, const QString &data)
{
    QTemporaryDir bundle;
    QTemporaryDir workspace;
    if (!QFile::link(program, bundle.path() + QStringLiteral("/opencode")))
        return 66;
    core::RoomSettings settings;
    settings.llmUrl = QStringLiteral("http://127.0.0.1:9/v1/chat/completions");
    settings.model = QStringLiteral("room-model");
    agent::ToolGateway gateway(
        {}, [](agent::AgentApproval) -> QCoro::Task<bool> { co_return false; },
        std::make_unique<agent::SandboxCommandRunner>(QStringLiteral("/nonexistent/codex")), {}, workspace.path());
    agent::OpenCodeOptions options;
    options.dataDirectory = data;
    agent::OpenCodeAgentRuntime runtime(agent::AgentBinaries{bundle.path()}, &gateway, settings, options);
    agent::AgentSession session;
    session.id = QStringLiteral("held");
    session.owner = QStringLiteral("https://site.example:7:false");
    session.workspace = QDir(workspace.path()).canonicalPath();
    test_support::waitFor(runtime.start(session));
    std::printf("%s\n", runtime.serverUri().toUtf8().constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

QCoro::Task<void> runCommand(agent::SandboxCommandRunner &runner, QString workspace, QString command)
{
    co_await runner.run(std::move(workspace), std::move(command), false, {}, {});
}

int holdCommand(const QString &codex, const QString &workspace, const QString &command)
{
    agent::SandboxCommandRunner runner(codex);
    core::runDetached(runCommand(runner, workspace, command), [](std::exception_ptr) { QCoreApplication::exit(1); });
    std::printf("running\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    try {
        if (arguments.size() == 4 && arguments[1] == QLatin1String("server"))
            return holdServer(arguments[2], arguments[3]);
        if (arguments.size() == 5 && arguments[1] == QLatin1String("command"))
            return holdCommand(arguments[2], arguments[3], arguments[4]);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 64;
}
