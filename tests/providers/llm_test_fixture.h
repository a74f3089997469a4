#pragma once

#include "core/failures.h"
#include "core/json.h"
#include "core/room_settings.h"
#include "fake_model_provider.h"
#include "loopback_routing.h"
#include "printers.h"
#include "quick_llm_timings.h"
#include "providers/llm_client.h"
#include "failure.h"
#include "wait_for.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace llm_test {

using core::Json;
using test_support::FakeModelProvider;
using test_support::FakeToolCall;
using test_support::ScriptedResponse;

using test_support::quickTimings;

// Everything a reader of one turn got.
struct TurnOutcome
{
    QStringList pieces;
    // "<kind>: <message>" of the failure that ended the stream, "" when it completed or ended silently.
    QString failure;
    std::optional<int> status;

    QString text() const { return pieces.join(QString()); }
};

// Reads the stream to its end, or drops it after stopAfter pieces.
inline QCoro::Task<TurnOutcome> drain(QCoro::AsyncGenerator<QString> stream, int stopAfter = -1)
{
    TurnOutcome outcome;
    try {
        auto piece = co_await stream.begin();
        while (piece != stream.end()) {
            outcome.pieces.append(*piece);
            if (outcome.pieces.size() == stopAfter)
                co_return outcome;
            co_await ++piece;
        }
    } catch (const platform::Failure &failure) {
        // The kind and the message apart from the status, which is compared on its own.
        outcome.failure = QString::fromLatin1(failure.what()) + QStringLiteral(": ") + failure.message();
        if (const auto *api = dynamic_cast<const core::ApiFailure *>(&failure))
            outcome.status = api->statusCode();
    } catch (...) {
        outcome.failure = platform::failureSummary(std::current_exception());
    }
    co_return outcome;
}

// A client with the input its tests give every turn they run on it.
struct InputClient : providers::LlmClient
{
    using providers::LlmClient::LlmClient;
    providers::LlmTurnInput input;
};

inline TurnOutcome runTurn(providers::LlmClient &client, const core::RoomSettings &settings, const QString &text,
                           const QList<core::ChatTurn> &history = {}, providers::LlmTurnInput input = {})
{
    return test_support::waitFor(drain(client.reply(settings, history, text, std::move(input))));
}

inline TurnOutcome runTurn(InputClient &client, const core::RoomSettings &settings, const QString &text,
                           const QList<core::ChatTurn> &history = {})
{
    return runTurn(client, settings, text, history, client.input);
}

// The chat path of each protocol on a provider reached directly.
inline QString pathOf(const QString &protocol)
{
    if (protocol == u"responses")
        return QStringLiteral("/v1/responses");
    if (protocol == u"anthropic")
        return QStringLiteral("/v1/messages");
    if (protocol == u"ollama")
        return QStringLiteral("/api/chat");
    return QStringLiteral("/v1/chat/completions");
}

inline core::RoomSettings settingsWith(const QString &llmUrl, const QString &model, Json options = Json::object())
{
    core::RoomSettings settings;
    settings.llmUrl = llmUrl;
    settings.model = model;
    settings.apiKey = QStringLiteral("sk-test-key-4411");
    settings.setOptions(std::move(options));
    return settings;
}

// A provider of the protocol reached directly on the fake.
inline core::RoomSettings directSettings(const FakeModelProvider &provider, const QString &protocol,
                                         Json options = Json::object())
{
    return settingsWith(provider.origin() + pathOf(protocol), QStringLiteral("test-model"), std::move(options));
}

// The whole text of the system message a body carries, whatever its protocol.
inline QString systemTextOf(const Json &body)
{
    if (body.contains("instructions"))
        return core::jsonText(body, "instructions");
    if (body.contains("system"))
        return core::jsonText(body, "system");
    return core::jsonText(body["messages"][0], "content");
}

inline core::ChatTurn turnOf(const QString &id, const QString &user, const QString &assistant,
                             std::optional<Json> deepseek = std::nullopt)
{
    core::ChatTurn::Fields fields;
    fields.id = id;
    fields.user = user;
    fields.assistant = assistant;
    fields.createdAt = core::DateTimeValue::localFromMicroseconds(1'700'000'000'000'000);
    fields.deepseek = std::move(deepseek);
    return core::ChatTurn(fields);
}

// A tool runner that records its calls and answers from a script by tool name.
struct ToolScript
{
    std::shared_ptr<QList<Json>> calls = std::make_shared<QList<Json>>();
    std::shared_ptr<QHash<QString, Json>> answers = std::make_shared<QHash<QString, Json>>();

    providers::ModelToolRunner runner() const
    {
        return [calls = calls, answers = answers](room_context::ModelCall call) -> QCoro::Task<Json> {
            calls->append(call.toJson());
            const Json answer = answers->value(call.name(), Json{{"content", "result of " + core::toUtf8(call.name())},
                                                                 {"isError", false}});
            if (answer.is_null())
                throw core::ApiFailure(QStringLiteral("tool failed"));
            co_return answer;
        };
    }
};

inline Json toolDefinition(const char *name)
{
    return Json{{"name", name}, {"description", std::string("does ") + name},
                {"inputSchema", {{"type", "object"}, {"properties", Json::object()}}}};
}

} // namespace llm_test
