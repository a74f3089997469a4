// A 1 MiB reply in 32-byte pieces, read by a client that decodes the chat-completions stream:
// BM_BridgedReply through the model facade and the bridge (decode the provider's stream, encode
// the agent server's), BM_DirectReply straight from the same loopback provider, BM_ProviderAlone
// the same answer's bytes undecoded (the fake provider's own cost and the loopback, which both
// others include). The bridged row reports "bridge_ms" (bridged less direct), "ratio" and
// "ratio_without_provider" (both sides less the provider's share) from the same run. The bridge
// does the direct work twice plus one encoding, so about 2x is the floor; the target is at most 3x.

#include "../support/bench_steps.h"
#include "agent/bundle/sandbox_command_runner.h"
#include "agent/server/agent_bridge.h"
#include "agent/server/agent_provider_bridge.h"
#include "agent/server/agent_request_body.h"
#include "agent/tools/tool_gateway.h"
#include "core/http_exchange.h"
#include "fake_model_provider.h"
#include "providers/model_stream.h"
#include "wait_for.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

namespace {

using core::Json;

constexpr int kPieceBytes = 32;
constexpr int kPieces = 1024 * 1024 / kPieceBytes;

QStringList pieces()
{
    QStringList all;
    for (int i = 0; i < kPieces; ++i)
        all.append(QString(kPieceBytes, QLatin1Char('a' + i % 26)));
    return all;
}

// Posts body to url and decodes the streamed answer; returns the visible text's length.
QCoro::Task<qint64> readReply(QNetworkAccessManager *client, QUrl url, QByteArray authorization, Json body)
{
    QNetworkRequest request = core::manualRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    core::ReplyCloser answer{client->post(request, QByteArray::fromStdString(core::jsonDump(body)))};
    co_await core::replyStatus(answer.reply, std::chrono::seconds(30));
    // The agent's budgets: the finished answer alone is over the room's 1 MiB per object.
    const providers::ModelLimits limits = agent::agentModelLimits();
    QCoro::AsyncGenerator<providers::ModelWireEvent> events = providers::decodeModelStream(
        core::replyChunks(answer.reply, core::ReplyReading{.idle = std::chrono::seconds(30)}), QStringLiteral("openai"), true,
        QStringLiteral("x"), limits);
    qint64 length = 0;
    auto event = co_await events.begin();
    while (event != events.end()) {
        if ((*event).kind == providers::ModelWireEvent::Kind::Text)
            length += (*event).text.size();
        co_await ++event;
    }
    co_return length;
}

// Posts body to url and reads the streamed answer's bytes without decoding them: the provider's
// own cost and the loopback transfer, which both other readings include.
QCoro::Task<qint64> readRawReply(QNetworkAccessManager *client, QUrl url, Json body)
{
    QNetworkRequest request = core::manualRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    core::ReplyCloser answer{client->post(request, QByteArray::fromStdString(core::jsonDump(body)))};
    co_await core::replyStatus(answer.reply, std::chrono::seconds(30));
    QCoro::AsyncGenerator<QByteArray> chunks =
        core::replyChunks(answer.reply, core::ReplyReading{.idle = std::chrono::seconds(30)});
    qint64 bytes = 0;
    auto chunk = co_await chunks.begin();
    while (chunk != chunks.end()) {
        bytes += (*chunk).size();
        co_await ++chunk;
    }
    co_return bytes;
}

// The mean wall time of the steps so far, in milliseconds.
double meanMs(const std::vector<double> &steps)
{
    return steps.empty() ? 0 : std::accumulate(steps.begin(), steps.end(), 0.0) / double(steps.size());
}

const Json kTask = {{"model", "room"}, {"stream", true}, {"messages", Json::array({{{"role", "user"}, {"content", "task"}}})}};

void BM_BridgedReply(benchmark::State &state)
{
    test_support::FakeModelProvider provider;
    provider.http().setHandler([all = pieces()](const test_support::RecordedRequest &) {
        return test_support::FakeModelProvider::stream(QStringLiteral("openai"), all);
    });
    core::RoomSettings settings;
    settings.llmUrl = provider.origin() + QStringLiteral("/v1/chat/completions");
    settings.model = QStringLiteral("room-model");
    QTemporaryDir workspace;
    agent::ToolGateway gateway({}, [](agent::AgentApproval) -> QCoro::Task<bool> { co_return true; },
                               std::make_unique<agent::SandboxCommandRunner>(QStringLiteral("/nonexistent")), {}, workspace.path());
    agent::AgentProviderBridge facade(settings);
    agent::AgentBridge bridge(&gateway, &facade);
    bridge.start();
    QNetworkAccessManager client;
    const QUrl url(bridge.uri() + QStringLiteral("/model/v1/chat/completions"));
    const QByteArray authorization = "Bearer " + bridge.bridgeKey().toLatin1();
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        facade.beginTurn();
        qint64 length = 0;
        try {
            length = test_support::waitFor(readReply(&client, url, authorization, kTask));
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        } catch (const core::ApiFailure &failure) {
            state.SkipWithError(failure.message().toStdString().c_str());
            break;
        }
        if (length != kPieces * kPieceBytes)
            state.SkipWithError("the reply arrived incomplete");
    }
    state.SetBytesProcessed(state.iterations() * kPieces * kPieceBytes);
    // What the bridge adds, and the ratio with the provider's own share taken from both sides.
    const auto &figures = bench_support::runFigures();
    if (figures.contains("direct") && figures.contains("provider")) {
        const double bridged = meanMs(steps);
        const double direct = figures.at("direct");
        const double provider = figures.at("provider");
        state.counters["bridge_ms"] = bridged - direct;
        state.counters["ratio"] = bridged / direct;
        if (direct > provider)
            state.counters["ratio_without_provider"] = (bridged - provider) / (direct - provider);
    }
}

// The fake provider streaming the whole reply to every request, reached directly.
struct StreamingProvider
{
    StreamingProvider()
    {
        provider.http().setHandler([all = pieces()](const test_support::RecordedRequest &) {
            return test_support::FakeModelProvider::stream(QStringLiteral("openai"), all);
        });
    }
    test_support::FakeModelProvider provider;
    const QUrl url{provider.origin() + QStringLiteral("/v1/chat/completions")};
};

void BM_DirectReply(benchmark::State &state)
{
    const StreamingProvider direct;
    const QUrl &url = direct.url;
    QNetworkAccessManager client;
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 length = 0;
        try {
            length = test_support::waitFor(readReply(&client, url, {}, kTask));
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        } catch (const core::ApiFailure &failure) {
            state.SkipWithError(failure.message().toStdString().c_str());
            break;
        }
        if (length != kPieces * kPieceBytes)
            state.SkipWithError("the reply arrived incomplete");
    }
    state.SetBytesProcessed(state.iterations() * kPieces * kPieceBytes);
    bench_support::recordFigure("direct", meanMs(steps));
}

void BM_ProviderAlone(benchmark::State &state)
{
    const StreamingProvider direct;
    const QUrl &url = direct.url;
    QNetworkAccessManager client;
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        try {
            benchmark::DoNotOptimize(test_support::waitFor(readRawReply(&client, url, kTask)));
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        } catch (const core::ApiFailure &failure) {
            state.SkipWithError(failure.message().toStdString().c_str());
            break;
        }
    }
    bench_support::recordFigure("provider", meanMs(steps));
}

} // namespace

BENCHMARK(BM_DirectReply)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ProviderAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BridgedReply)->Unit(benchmark::kMillisecond)->Iterations(3);
