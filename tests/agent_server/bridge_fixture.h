/*
 * Puts a real bridge, provider facade and tool gateway in front of a fake model provider, so that
 * tests can send HTTP requests through the whole chain. A request goes from the client to the
 * bridge's address with its key, and model calls continue through the facade to the fake provider.
 * Events from the facade and from the gateway are collected in separate lists.
 */
#pragma once

#include "agent/bundle/sandbox_command_runner.h"
#include "agent/server/agent_bridge.h"
#include "agent/server/agent_provider_bridge.h"
#include "agent/tools/tool_gateway.h"
#include "core/http_exchange.h"
#include "core/room_settings.h"
#include "fake_model_provider.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <memory>

namespace agent {

// A facade over the fake provider, served by a started bridge whose gateway holds the given
// tools (none of them runs a command).
struct BridgeRig
{
    explicit BridgeRig(const QString &path = QStringLiteral("/v1/chat/completions"), AgentModelTimings timings = {},
                       QList<AgentTool> tools = {})
    {
        // The provider's origin must be known before the facade is built from these settings.
        settings.llmUrl = provider.origin() + path;
        settings.model = QStringLiteral("room-model");
        settings.apiKey = QStringLiteral("sk-room-secret");
        // Approvals are granted at once, and the sandbox program is a path that does not exist.
        gateway = std::make_unique<ToolGateway>(
            std::move(tools), [](AgentApproval) -> QCoro::Task<bool> { co_return true; },
            std::make_unique<SandboxCommandRunner>(QStringLiteral("/nonexistent/codex")),
            [this](const AgentEvent &event) { toolEvents.append(event); }, workspace.path());
        facade = std::make_unique<AgentProviderBridge>(settings, core::NetworkManagerFactory(), timings);
        facade->setProgress([this](const AgentEvent &event) { progress.append(event); });
        bridge = std::make_unique<AgentBridge>(gateway.get(), facade.get());
        bridge->start();
    }

    QByteArray bearer() const { return "Bearer " + bridge->bridgeKey().toLatin1(); }

    // The arguments are taken by value because the coroutine outlives the call: a reference to a
    // temporary would dangle after the first suspension.
    QCoro::Task<core::HttpExchange> send(QByteArray path, core::Json body, QByteArray authorization,
                                         QByteArray method = "POST")
    {
        QNetworkRequest request = core::manualRequest(QUrl(bridge->uri() + QString::fromLatin1(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // A null authorization leaves the header out, which lets a test send a request without the
        // key.
        if (!authorization.isNull())
            request.setRawHeader("Authorization", authorization);
        const QByteArray payload = method == "GET" ? QByteArray() : QByteArray::fromStdString(core::jsonDump(body));
        // Gives up after 20 seconds; the size limit is 64 << 20, that is 64 MiB.
        co_return co_await core::runHttpExchange(&client, request, method, payload, std::chrono::seconds(20), 64 << 20);
    }
    core::HttpExchange post(const QByteArray &path, const core::Json &body)
    {
        return test_support::waitFor(send(path, body, bearer()));
    }
    core::HttpExchange completion(const core::Json &body) { return post("/model/v1/chat/completions", body); }

    test_support::FakeModelProvider provider;
    QTemporaryDir workspace;
    core::RoomSettings settings;
    std::unique_ptr<ToolGateway> gateway;
    std::unique_ptr<AgentProviderBridge> facade;
    // Holds raw pointers to the gateway and the facade, so it is declared after them and destroyed
    // before them.
    std::unique_ptr<AgentBridge> bridge;
    QList<AgentEvent> progress;
    QList<AgentEvent> toolEvents;
    QNetworkAccessManager client;
};

// Asks for the model "room", while the settings name "room-model" for the provider.
inline core::Json userTask(bool stream)
{
    return {{"model", "room"}, {"stream", stream}, {"messages", core::Json::array({{{"role", "user"}, {"content", "task"}}})}};
}

} // namespace agent
