/*
 * Turns a decoded model stream into plain values that tests can compare. collect drains the
 * generator into an Outcome: text-like events become strings, the completion becomes JSON through
 * completionJson, and an exception becomes failure text.
 */
#pragma once

#include "core/json.h"
#include "providers/model_decoder.h"

#include "failure_text.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace stream_helpers {

inline core::Json completionJson(const providers::ModelCompletion &completion)
{
    core::Json calls = core::Json::array();
    for (const room_context::ModelCall &call : completion.toolCalls)
        calls.push_back(call.toJson());
    return core::Json{{"text", core::toUtf8(completion.text)},
                      {"protocol", core::toUtf8(completion.protocol)},
                      {"model", core::toUtf8(completion.model)},
                      {"toolCalls", calls},
                      {"items", completion.items},
                      {"usage", completion.usage}};
}

// Everything a consumer of a decoded stream gets.
struct Outcome
{
    QStringList events;
    std::optional<core::Json> completion;
    QString failure; // test_support::failureText
    bool eventAfterComplete = false;
};

// Takes the generator by value so that it lives in the coroutine's frame across suspensions. A
// failure doesn't discard what came before it: the events gathered so far are returned along with
// its text.
inline QCoro::Task<Outcome> collect(QCoro::AsyncGenerator<providers::ModelWireEvent> events)
{
    Outcome outcome;
    try {
        auto event = co_await events.begin();
        while (event != events.end()) {
            // Checked before the current event is looked at, so the completing event doesn't flag
            // itself, but a second completion does.
            if (outcome.completion)
                outcome.eventAfterComplete = true;
            const providers::ModelWireEvent &current = *event;
            if (current.kind == providers::ModelWireEvent::Kind::Complete)
                outcome.completion = completionJson(*current.completion);
            else
                outcome.events.append(current.kindName() + u':' + current.text);
            co_await ++event;
        }
    } catch (...) {
        outcome.failure = test_support::failureText(std::current_exception());
    }
    co_return outcome;
}

} // namespace stream_helpers
