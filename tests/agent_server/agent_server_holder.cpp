// Stands in for an application that dies: starts the agent server through the runtime with the
// program given as the bundle's "opencode", prints the server's address and waits to be killed.
// agent_server_holder <program> <data folder>

#include "agent/sandbox_command_runner.h"
#include "agent/server/open_code_agent_runtime.h"
#include "agent/tool_gateway.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 64;
    QTemporaryDir bundle;
    QTemporaryDir workspace;
    if (!QFile::link(QString::fromLocal8Bit(argv[1]), bundle.path() + QStringLiteral("/opencode")))
        return 66;

    core::RoomSettings settings;
    settings.llmUrl = QStringLiteral("http://127.0.0.1:9/v1/chat/completions");
    settings.model = QStringLiteral("room-model");
    agent::ToolGateway gateway(
        {}, [](agent::AgentApproval) -> QCoro::Task<bool> { co_return false; },
        std::make_unique<agent::SandboxCommandRunner>(QStringLiteral("/nonexistent/codex")), {}, workspace.path());
    agent::OpenCodeOptions options;
    options.dataDirectory = QString::fromLocal8Bit(argv[2]);
    agent::OpenCodeAgentRuntime runtime(agent::AgentBinaries{bundle.path()}, &gateway, settings, options);
    agent::AgentSession session;
    session.id = QStringLiteral("held");
    session.owner = QStringLiteral("https://site.example:7:false");
    session.workspace = QDir(workspace.path()).canonicalPath();
    try {
        test_support::waitFor(runtime.start(session));
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::printf("%s\n", runtime.serverUri().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
