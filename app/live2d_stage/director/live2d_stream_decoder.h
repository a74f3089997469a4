#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <deque>

namespace live2d_stage {

// One spoken line of a director turn with the Live2D control that accompanies it.
struct Live2DSpeechLine
{
    // Trimmed, never empty.
    QString text;
    // A plan as Live2DSemantics::step or ::infer gives it.
    core::Json control = core::Json::object();

    bool operator==(const Live2DSpeechLine &) const = default;
};

// Cuts a director reply into short spoken lines while it streams, so that speech and gestures
// start long before the reply is complete. The streaming reply form is a run of labelled lines:
// "BEAT: {json}" before each "VOICE: phrase", and a final "CONTROL: {json}"; the control form is
// one JSON object. One decoder per turn: it remembers what it has already returned.
class Live2DStreamDecoder
{
public:
    // Counted characters (neither white space nor punctuation, in UTF-16 units) of the first line
    // of a turn, and of every later one.
    static constexpr int kFirstMinimum = 8;
    static constexpr int kFirstMaximum = 16;
    static constexpr int kLaterMinimum = 20;
    static constexpr int kLaterMaximum = 42;

    // The new lines of the whole reply received so far, in speaking order. With flush (the
    // stream has ended) every break character cuts and the rest becomes the last line.
    QList<Live2DSpeechLine> push(const QString &text, bool flush = false);
    int linesReturned() const { return m_linesReturned; }

    // The final reply of a whole text: {"reply": text, "intent": [plans], "raw": the decoded
    // object, or the text as received when no control object could be read}.
    static core::Json parse(const QString &text);

    // Removes "<think>…</think>" blocks; an unclosed "<think>" ends the text.
    static QString withoutThoughts(const QString &text);
    // Without thoughts and label lines ("动作：", "BEAT:", …), at most one blank line in a row.
    static QString cleanReply(const QString &text);
    // The value of the first "reply", "text" or "message" string of a JSON text that may still
    // be incomplete, escapes decoded; "" when there is none yet.
    static QString partialReply(const QString &text);

private:
    Live2DSpeechLine lineOf(const QString &piece);

    QString m_seen;
    QString m_pending;
    int m_beatsRead = 0;
    int m_linesReturned = 0;
    std::deque<core::Json> m_controls;
};

} // namespace live2d_stage
