#pragma once

#include "core/json.h"
#include "core/redaction.h"
#include "providers/model_completion.h"
#include "providers/model_decoder.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QNetworkReply;

namespace providers {

// The decoder of one answer to a DeepSeek chat request: visible text as it arrives, then one
// completion, and beside them what only DeepSeek sends (thinking, server tool steps, citations,
// a title, a truncation flag) gathered into the metadata record kept with the turn. Its running
// state is read by the details view between chunks.
class DeepseekReply
{
public:
    // Limits of one answer, in UTF-16 units (texts) and UTF-8 bytes (a partial call).
    static constexpr qsizetype kTextUnits = 524'288;
    static constexpr qint64 kCallBytes = 32'768;
    static constexpr qsizetype kMaxCalls = 6;
    static constexpr qsizetype kMaxServerSteps = 128;

    // Time limits of read(): between two pieces of an event stream, and per piece of a whole
    // JSON answer.
    struct Timings
    {
        std::chrono::milliseconds piece{45000};
        std::chrono::milliseconds json{120000};
    };

    explicit DeepseekReply(QString endpointText);

    // The events of an answer whose head has arrived with status 200: "text" pieces, then one
    // "complete". changed runs after every decoded chunk. Reads an event stream up to "[DONE]" or
    // a whole JSON answer (DeepseekClient::readJson); throws core::ApiFailure
    // "接口没有返回流式对话" for any other content type, ModelStreamInterrupted
    // "连接中断，回复尚未完成" for a stream that ends before "[DONE]", core::FormatError for data
    // that is not JSON, and what consume() and complete() throw. Dropping the stream stops reading.
    QCoro::AsyncGenerator<ModelWireEvent> read(QPointer<QNetworkReply> reply, Timings timings,
                                               core::Redaction redaction, std::function<void()> changed);

    // Takes one decoded chunk and gives the visible text it adds ("" when none). Throws
    // core::ApiFailure "DeepSeek 未完成回复" for an error chunk and the limit texts,
    // RoomProviderRefusal for a filtered answer (thinking and metadata are dropped first), and
    // core::FormatError for members of the wrong kind.
    QString consume(const core::Json &chunk);
    // The answer so far as a completion with one continuation item. Throws ModelStreamInterrupted
    // "连接中断，回复尚未完成" when no finish reason came or there is neither text nor call, and the
    // tool-call checks of ModelCall.
    ModelCompletion complete() const;

    const QString &endpointText() const { return m_endpointText; }
    const QString &reasoning() const { return m_reasoning; }
    const QString &replyText() const { return m_replyText; }
    const QString &finishReason() const { return m_finishReason; }
    qsizetype serverStepCount() const { return qsizetype(m_serverSteps.size()); }
    // {"<step>:<call index>": call} in order of first appearance.
    core::Json serverSteps() const;
    const std::optional<core::Json> &metadata() const { return m_metadata; }
    const core::Json &usage() const { return m_usage; }

private:
    struct PartialCall
    {
        qint64 index = 0;
        std::string id;
        std::string name;
        std::string arguments;
        // The UTF-8 length of the call written as JSON {"id","name","arguments"}, kept up to date
        // so fragments are never measured twice.
        qint64 encodedBytes = 0;
    };

    void addToolCall(const core::Json &fragment);

    QString m_endpointText;
    QString m_reasoning;
    QString m_finishReason;
    std::optional<core::Json> m_metadata;
    std::vector<std::pair<QString, core::Json>> m_serverSteps;
    std::vector<PartialCall> m_partialCalls;
    QString m_replyText;
    core::Json m_usage = core::Json::object();
    core::Json m_extras = core::Json::object();
};

} // namespace providers
