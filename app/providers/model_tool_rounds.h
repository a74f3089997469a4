#pragma once

#include "core/json.h"
#include "providers/model_completion.h"
#include "room_context/wire/model_call.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>

namespace providers {

// Runs one tool call for the model and gives {"content": text, "isError": bool}; throws when the
// call fails.
using ModelToolRunner = std::function<QCoro::Task<core::Json>(room_context::ModelCall)>;

// The tool rounds of one chat turn: which tools each request offers, the request bodies with
// the rounds so far, and the running of the calls an answer asks for. A turn sends at most three
// requests and runs at most four distinct calls; tools are offered only in the first two.
class ModelToolRounds
{
public:
    static constexpr int kMaxRequests = 3;
    static constexpr int kMaxExecuted = 4;
    static constexpr qsizetype kContentUnits = 4000;
    static constexpr qint64 kRoundsBytes = 524'288;
    // What the model is told about a call that did not run or failed.
    static inline const QString kFailedContent = QStringLiteral(R"({"ok":false,"error":"TOOL_FAILED"})");

    // tools: the turn's tool list [{"name", "description", "inputSchema"}] (empty: no tools).
    explicit ModelToolRounds(core::Json tools);

    bool hasTools() const { return !m_tools.empty(); }
    // 0 for the first request of the turn, then 1 and 2.
    int requestNumber() const { return m_request; }
    int executedCount() const { return m_executed; }
    const core::Json &rounds() const { return m_rounds; }

    // The tools the current request offers.
    core::Json offered() const;
    // The current request of a Messages connection offers no tools after a round: it declares the
    // tools already used (or all of the turn's) and forbids calling them.
    bool forbidsToolChoice(const QString &protocol, bool relay) const;

    // The body of the current request made from the turn's body: through the relay the offered
    // tools and the rounds as they are ("tools", "agentTurns"), else modelWithTools. Throws
    // core::ApiFailure "模型协议内容超过安全上限" above kRoundsBytes of rounds and what
    // modelWithTools throws.
    core::Json requestBody(const core::Json &turnBody, const QString &protocol, bool relay) const;

    // Runs the calls of an answer one after another and records the round; the next request
    // follows. A call that was not offered, the fifth distinct call, a missing runner, a failure
    // or an empty content get the failure result, which only the model sees. Throws
    // core::ApiFailure "工具调用预算已用完，请缩小问题范围后重试" for calls in the third answer.
    // isCurrent is asked before and after every call; false ends the round and gives false.
    QCoro::Task<bool> run(ModelCompletion completion, ModelToolRunner runner, std::function<bool()> isCurrent);

private:
    core::Json declared(const QString &protocol, bool relay) const;

    core::Json m_tools;
    core::Json m_rounds = core::Json::array();
    QHash<QString, core::Json> m_results;
    int m_request = 0;
    int m_executed = 0;
};

} // namespace providers
