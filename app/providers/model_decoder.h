#pragma once

#include "core/json.h"
#include "core/stream/wire_framer.h"
#include "providers/model_completion.h"
#include "providers/model_limits.h"
#include "providers/model_frame_facts.h"
#include "providers/wire_text.h"

#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace providers {

// One decoded piece of a streamed model answer.
struct ModelWireEvent
{
    enum class Kind { Text, Activity, Complete };

    Kind kind = Kind::Text;
    // Text: the new piece of visible text (never empty); Activity: "reasoning" or "tools".
    QString text;
    // Complete only: the whole answer.
    std::optional<ModelCompletion> completion;

    // "text", "activity" or "complete".
    QString kindName() const;
};

// A provider object whose text members are being assembled from fragments. Growing members keep
// their place in the object and are turned back into plain texts by strings().
class WireRecord
{
public:
    WireRecord() = default;
    explicit WireRecord(core::Json object) : m_object(std::move(object)) {}

    // Appends to the member's text (starting from the member's current text form) within limit.
    void append(const std::string &key, const QString &fragment, qint64 fragmentBytes, qint64 limit);
    // The member's current text: the growing text, or the text form of the plain member.
    QString text(const std::string &key) const;
    // A copy of the object with every growing member replaced by its text.
    core::Json strings() const;
    const core::Json &object() const { return m_object; }

private:
    core::Json m_object = core::Json::object();
    std::vector<std::pair<std::string, WireText>> m_growing;
};

// The state of one streamed answer: it takes frames one at a time and yields the events each
// produces, then builds the whole answer. Used through decodeModelStream(); callers with frames of
// their own (and the fuzzer and benchmarks) drive it directly.
class ModelDecoder
{
public:
    // protocol: "openai", "responses", "anthropic", "ollama" or "proxy" (anything else reads as
    // "openai"). callPrefix prefixes the ids made up for Ollama's tool calls.
    ModelDecoder(QString protocol, ModelLimits limits, bool toolsEnabled, QString callPrefix);

    // The events of one frame, in order. Throws the status, size and tool-call failures of the
    // answer and core::FormatError for data that is not JSON or members of the wrong kind.
    QList<ModelWireEvent> consume(const core::WireFrame &frame);
    // The same, appended to events, whose storage a caller may reuse from frame to frame (after a
    // failure they hold part of the frame's events).
    void consume(const core::WireFrame &frame, QList<ModelWireEvent> &events);
    // The same, with every frame parsed into its whole tree. consume() reads the frequent frames
    // without building a tree; the two must agree on every frame (a test compares them).
    QList<ModelWireEvent> consumeFromTree(const core::WireFrame &frame);
    // The whole answer; ModelStreamInterrupted "连接中断，未完成的回复没有保存" when it never ended.
    ModelCompletion finish();

    const QString &reply() const { return m_reply.text(); }
    const QString &reasoning() const { return m_reasoning.text(); }
    // The answer ended properly (a finish reason, an end event or "[DONE]").
    bool ended() const { return m_ended; }
    // No further frame is to be read.
    bool stopped() const { return m_stopped; }

private:
    struct Call
    {
        core::Json base;
        WireRecord function;
        bool assembled = false;
    };
    template<typename Record>
    using Indexed = std::vector<std::pair<qint64, Record>>;
    enum class Protocol { Chat, Responses, Anthropic, Ollama, Proxy };

    bool consumeFacts(const QString &event, QList<ModelWireEvent> &events);
    bool coversFacts(const QString &event) const;
    std::string_view responsesKind(const QString &event, std::string &storage) const;
    void consumeTree(const core::WireFrame &frame, QList<ModelWireEvent> &events);
    void consumeProxy(const core::Json &object, const QString &event, QList<ModelWireEvent> &events);
    void consumeResponses(const core::Json &object, const QString &event, QList<ModelWireEvent> &events);
    void consumeAnthropic(const core::Json &object, const QString &event, QList<ModelWireEvent> &events);
    void consumeOllama(const core::Json &object, QList<ModelWireEvent> &events);
    void consumeChat(const core::Json &object, QList<ModelWireEvent> &events);

    bool takeDoneMarker(const core::WireFrame &frame);
    void setModel(const std::string &utf8);
    void emitText(const core::Json &value, QList<ModelWireEvent> &events);
    void emitText(const FrameFacts::Text &value, QList<ModelWireEvent> &events);
    void emitPiece(const QString &text, qint64 bytes, QList<ModelWireEvent> &events);
    void emitBlockText(WireRecord *block, const std::string &utf8, QList<ModelWireEvent> &events);
    void addReasoning(const core::Json &value, QList<ModelWireEvent> &events);
    void addReasoning(const QString &text, qint64 bytes, QList<ModelWireEvent> &events);
    // A text member's piece with its stand-ins restored; bytes is its UTF-8 length, or -1 when
    // restoring may have changed it.
    QString piece(const core::Json &value, qint64 *bytes) const;
    QString piece(const std::string &utf8, qint64 *bytes) const;
    void append(WireRecord &record, const std::string &key, const core::Json &value, qint64 limit);
    void mergeUsage(const core::Json &usage);
    core::Json builtAnswer() const;

    QString m_protocol;
    Protocol m_kind;
    ModelLimits m_limits;
    bool m_toolsEnabled;
    QString m_callPrefix;
    bool m_ended = false;
    bool m_stopped = false;
    bool m_frameLoneSurrogates = false;
    WireText m_reply;
    WireText m_reasoning;
    QString m_model;
    std::string m_modelUtf8;
    core::Json m_usage = core::Json::object();
    Indexed<Call> m_calls;
    Indexed<WireRecord> m_blocks;
    Indexed<WireRecord> m_outputItems;
    std::optional<ModelCompletion> m_finalAnswer;
    // Per-frame scratch, kept for its storage.
    FrameFacts m_facts;
    QByteArray m_standIns;
};

} // namespace providers
