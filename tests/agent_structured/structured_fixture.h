#pragma once

#include "agent/bundle/sandbox_command_runner.h"
#include "agent/tools/tool_gateway.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace agent {

// A gateway over a temporary workspace whose approvals answer as the test says. Its command
// tool has no sandbox behind it: these tests run no command.
class GatewayFixture : public ::testing::Test
{
protected:
    std::unique_ptr<ToolGateway> makeGateway(QList<AgentTool> extra = {})
    {
        return std::make_unique<ToolGateway>(
            std::move(extra),
            [this](AgentApproval approval) -> QCoro::Task<bool> {
                asked.append(approval);
                co_return allow;
            },
            std::make_unique<SandboxCommandRunner>(m_dir.path() + QStringLiteral("/no-bundle/bin/codex")), AgentEventSink(),
            workspace());
    }
    QString workspace() const { return m_dir.path() + QStringLiteral("/workspace"); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(workspace())); }

    QList<AgentApproval> asked;
    bool allow = true;

private:
    QTemporaryDir m_dir;
};

} // namespace agent
