/*
 * Sets up what the agent tool tests need: a signed-out room controller over a fake site, and the
 * agent's tools behind a gateway with scripted approvals. SiteRig stores the settings, starts the
 * controller and offers helpers to sign in, change options, open an editor and write workspace
 * files. SiteTools is built on a rig, and its discover() must finish before call() or failureOf(),
 * because it creates the gateway they use. The gateway reports back into asked and events, where
 * tests look afterwards.
 */
#pragma once

#include "agent/bundle/sandbox_command_runner.h"
#include "agent/tools/native_agent_tools.h"
#include "agent/tools/tool_gateway.h"
#include "articles/editor/native_article_editor.h"
#include "failure_text.h"
#include "fake_mcp_server.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace agent_controller_test {

using core::Json;
using test_support::FakeSite;

// The username follows the pattern that signIn() builds, so id 42 gives "user42".
inline Json siteUser(int id)
{
    return Json{{"id", id}, {"username", "user" + std::to_string(id)}, {"nickname", ""}, {"avatar", nullptr}};
}

// The room controller over the fake site with the accounts 42 and 7 (plain users), the site's
// article categories, a tool server and a temporary workspace. Nobody is signed in yet.
struct SiteRig : test_support::RoomControllerRig
{
    // The settings are saved before initialize(), so the controller finds them at its start.
    // Server tools are off here, and tests that need them switch them on through setOptions().
    explicit SiteRig(core::BuildSettings buildSettings = core::buildSettings())
        : RoomControllerRig(std::move(buildSettings))
    {
        site.addAccount(siteUser(42), QStringLiteral("pw42"));
        site.addAccount(siteUser(7), QStringLiteral("pw7"));
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        settings.apiKey = QStringLiteral("model-key-5150");
        settings.mcpKey = QStringLiteral("tool-key-7781");
        settings.setOptions(Json{{"mcpEnabled", false}, {"mcpEndpoint", core::toUtf8(mcp.endpoint())}});
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        for (const char *account : {"42", "7"})
            site.respondFor(QString::fromLatin1(account), "GET", "/api/user/profile",
                            FakeSite::ok(Json{{"username", "u"}, {"role", "user"}}));
        // Answers under both prefixes, because an editor may work on the plain or on the
        // translated content.
        for (const QByteArray &prefix : {QByteArray("/api"), QByteArray("/en-api")})
            site.respond("GET", prefix + "/article-categories", FakeSite::ok(Json::array({Json{{"name", "随笔"}}})));
    }

    // Works for the accounts added in the constructor, 42 and 7. Calling it again with the other
    // id switches accounts. It returns once loading has ended, so the next step meets a settled
    // controller.
    void signIn(int id)
    {
        const std::string name = std::to_string(id);
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", "user" + name}, {"password", "pw" + name}}));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
    }
    // Merges the changes over the current options, so {"mcpEnabled": true} keeps the endpoint set
    // by the constructor. Like signIn(), it waits for loading to end.
    void setOptions(const Json &changes)
    {
        core::RoomSettings settings = controller.settings();
        Json options = settings.options();
        for (const auto &[key, value] : changes.items())
            options[key] = value;
        settings.setOptions(options);
        test_support::waitFor(controller.configure(settings));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
    }
    // The editor the user has open on route, loaded.
    std::unique_ptr<articles::NativeArticleEditor> openEditor(const QString &route)
    {
        // The editor receives a pointer to the rig's clock, so it must not outlive the rig.
        auto editor = std::make_unique<articles::NativeArticleEditor>(controller, route, &clock);
        test_support::waitFor(editor->initialize());
        return editor;
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = workspace.filePath(name);
        // The local QFile is flushed and closed when the function returns, so a tool that opens
        // the path afterwards sees the whole content. An existing file of that name is replaced.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    test_support::FakeMcpServer mcp;
    QTemporaryDir workspace;
};

// The site tools inside a gateway of their own (no sandbox tool, so no command can run), with
// the user's answers scripted and the events recorded.
struct SiteTools
{
    explicit SiteTools(SiteRig &rig) : workspacePath(rig.workspace.path()), tools(rig.controller) {}

    // Discovers first, because the gateway is built from the tools found. The tools then get a
    // plain pointer to the gateway, which this object owns, and begin() comes last. The callbacks
    // capture this, so a SiteTools must stay at its address.
    QCoro::Task<void> discover()
    {
        QList<agent::AgentTool> found = co_await tools.discover();
        discovered = found;
        gateway = std::make_unique<agent::ToolGateway>(
            found,
            [this](agent::AgentApproval approval) -> QCoro::Task<bool> {
                // Recorded before it is answered, so a declined or cancelled request appears in
                // asked too.
                asked.append(approval);
                co_return answer(approval);
            },
            std::make_unique<agent::SandboxCommandRunner>(QString()),
            [this](const agent::AgentEvent &event) { events.append(event); }, workspacePath);
        tools.setGateway(gateway.get());
        gateway->begin();
    }
    Json call(const char *name, Json arguments)
    {
        return test_support::waitFor(gateway->call(QString::fromLatin1(name), std::move(arguments)));
    }
    // For calls that must fail: returns the failure as text, such as "ApiFailure 409: ...", for
    // comparison.
    QString failureOf(const char *name, Json arguments)
    {
        return test_support::failureText(gateway->call(QString::fromLatin1(name), std::move(arguments)));
    }

    QString workspacePath;
    agent::NativeAgentTools tools;
    std::unique_ptr<agent::ToolGateway> gateway;
    QList<agent::AgentTool> discovered;
    QList<agent::AgentApproval> asked;
    QList<agent::AgentEvent> events;
    // Looked up at the moment of each approval, so a test can replace it after discover(). It may
    // also change the draft or cancel the run before it returns.
    std::function<bool(const agent::AgentApproval &)> answer = [](const agent::AgentApproval &) { return true; };
};

} // namespace agent_controller_test
