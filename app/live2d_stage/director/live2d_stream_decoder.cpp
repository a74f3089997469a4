/*
 * Turns a director reply into spoken lines with controls, while it streams or once it is whole.
 * push() takes the entire text received so far, not a chunk: it strips thoughts, queues the
 * controls of BEAT lines it has not read yet, adds newly spoken text to a pending buffer and cuts
 * that into pieces, which lineOf() pairs with the queued controls. Calls must follow the stream on
 * one decoder, because what was seen, read and returned carries over between them. parse() keeps
 * no state.
 */
#include "live2d_stage/director/live2d_stream_decoder.h"

#include "live2d_stage/semantics/live2d_semantics.h"

#include "core/js_regex.h"
#include "core/text_measure.h"

#include <algorithm>
#include <cctype>

namespace live2d_stage {

namespace {

using core::Json;

// The label of the final control object; while streaming it counts only at the start of a line.
const core::JsRegExp &controlLabelAfterBreak()
{
    static const core::JsRegExp pattern(QStringLiteral(R"(\n(?:LIVE2D_CONTROL|CONTROL|JSON)\s*[:：])"), QStringLiteral("i"));
    return pattern;
}

const core::JsRegExp &controlLabel()
{
    static const core::JsRegExp pattern(QStringLiteral(R"((?:^|\n)(?:LIVE2D_CONTROL|CONTROL|JSON)\s*[:：])"),
                                        QStringLiteral("i"));
    return pattern;
}

// Matched against one line each. A BEAT may also carry a list: it takes its line's turn with an
// empty control, so the BEATs after it still pair with their own lines.
const core::JsRegExp &beatLine()
{
    static const core::JsRegExp pattern(QStringLiteral(R"(^(?:EMOTION_BEAT|ACTION_BEAT|BEAT)\s*[:：]\s*(\{.*\}|\[.*\])\s*$)"),
                                        QStringLiteral("i"));
    return pattern;
}

const core::JsRegExp &voiceLine()
{
    static const core::JsRegExp pattern(QStringLiteral(R"(^\s*(?:VOICE|SAY|SPEECH|LINE)\s*[:：]\s*(.*)$)"),
                                        QStringLiteral("i"));
    return pattern;
}

const core::JsRegExp &labelLine()
{
    static const core::JsRegExp pattern(
        QStringLiteral(R"(^\s*(?:动作|表情|姿态|语气|神态|Action|Expression|EMOTION_BEAT|ACTION_BEAT|BEAT|LIVE2D_CONTROL|CONTROL|JSON)\s*[:：])"),
        QStringLiteral("i"));
    return pattern;
}

const core::JsRegExp &thoughtBlock()
{
    static const core::JsRegExp pattern(QStringLiteral(R"(<think>[^]*?</think>)"), QStringLiteral("gi"));
    return pattern;
}

const core::JsRegExp &replyMember()
{
    // The match ends just past the value's opening quote, where partialReply() starts reading.
    static const core::JsRegExp pattern(QStringLiteral(R"re("(?:reply|text|message)"\s*:\s*")re"));
    return pattern;
}

// Lines split at "\n" with a trailing "\r" dropped.
QStringList linesOf(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

// Phrases are joined by a line feed, which isBreak() accepts, so the end of a VOICE line can end a
// spoken line too. The result is empty without voice lines, and both callers then try another
// reading.
QString spokenText(const QStringList &lines)
{
    QStringList spoken;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = voiceLine().match(line);
        if (match.hasMatch())
            spoken.append(match.captured(1));
    }
    return core::trimmedWhiteSpace(spoken.join(u'\n'));
}

bool isCounted(QChar c)
{
    return !c.isSpace() && !c.isPunct();
}

bool isBreak(QChar c)
{
    static const QString breaks = QStringLiteral("。！？.!?…，,;；\n");
    return breaks.contains(c);
}

// Where the next line ends in pending (past its last unit), or -1 to wait for more text.
qsizetype cutPosition(const QString &pending, int minimum, int maximum, bool flush)
{
    // With the first line's limits of 8 and 16, "Hello, my friend. Nice" is not cut at the comma,
    // where 5 characters are counted, but after the full stop, where 13 are. Without a break the
    // cut comes right after the 16th counted character. On flush neither limit applies.
    int counted = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const QChar c = pending.at(i);
        if (isCounted(c))
            ++counted;
        qsizetype cut = -1;
        if (isBreak(c) && (flush || counted >= minimum))
            cut = i + 1;
        else if (!flush && isCounted(c) && counted == maximum)
            cut = i + 1;
        if (cut < 0)
            continue;
        // A cut by count must not split a surrogate pair: the line would not be valid text.
        if (c.isHighSurrogate() && cut < pending.size() && pending.at(cut).isLowSurrogate())
            ++cut;
        return cut;
    }
    return flush ? pending.size() : -1;
}

} // namespace

QString Live2DStreamDecoder::withoutThoughts(const QString &text)
{
    // Closed blocks go first, so an opening tag found afterwards has no end yet, and everything
    // from it on is held back.
    QString result = thoughtBlock().replace(text, QString());
    const qsizetype open = result.indexOf(QLatin1String("<think>"), 0, Qt::CaseInsensitive);
    if (open >= 0)
        result.truncate(open);
    return result;
}

QString Live2DStreamDecoder::cleanReply(const QString &text)
{
    QStringList lines = withoutThoughts(text).split(u'\n');
    for (QString &line : lines) {
        // A label line is emptied, not removed, so its line breaks stay: "a", "BEAT: {}", "b"
        // becomes "a", a blank line, "b". Several in a row would leave a wider gap, which the
        // replacement below reduces to one blank line.
        if (labelLine().test(line))
            line.clear();
    }
    static const core::JsRegExp blankRuns(QStringLiteral(R"(\n{3,})"), QStringLiteral("g"));
    return core::trimmedWhiteSpace(blankRuns.replace(lines.join(u'\n'), QStringLiteral("\n\n")));
}

QString Live2DStreamDecoder::partialReply(const QString &text)
{
    const QRegularExpressionMatch start = replyMember().match(text);
    if (!start.hasMatch())
        return {};
    QString value;
    for (qsizetype i = start.capturedEnd(); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"')
            break;
        if (c != u'\\') {
            value.append(c);
            continue;
        }
        // A backslash at the end is half an escape: the value stops before it, and a later call
        // with more text decodes it whole. The value so far thus stays a prefix of the later one,
        // which push() relies on.
        if (i + 1 >= text.size())
            break;
        const QChar escaped = text.at(++i);
        if (escaped == u'n') {
            value.append(u'\n');
        } else if (escaped == u'r') {
            value.append(u'\r');
        } else if (escaped == u't') {
            value.append(u'\t');
        } else if (escaped == u'u') {
            bool ok = false;
            // Here i stands on the "u", so the digits are at i + 1 to i + 4 and must all have
            // arrived; otherwise the value ends before the escape. Each escape adds one UTF-16
            // unit, so a surrogate pair takes two of them.
            const uint code = i + 4 < text.size() ? text.mid(i + 1, 4).toUInt(&ok, 16) : 0;
            // Four hexadecimal digits only: toUInt also takes a sign or blanks.
            const bool digits = ok && std::all_of(text.begin() + i + 1, text.begin() + i + 5, [](QChar d) {
                return d.unicode() < 128 && std::isxdigit(d.unicode());
            });
            if (!digits)
                break;
            value.append(QChar(char16_t(code)));
            i += 4;
        } else {
            value.append(escaped);
        }
    }
    return value;
}

QList<Live2DSpeechLine> Live2DStreamDecoder::push(const QString &text, bool flush)
{
    const QString clean = withoutThoughts(text);
    const QRegularExpressionMatch label = controlLabelAfterBreak().match(clean);
    const QString head = label.hasMatch() ? clean.left(label.capturedStart()) : clean;
    const QStringList lines = linesOf(head);

    // The last line of the head may still grow into a BEAT whose object ends later ("…}" of a
    // nested member): it is read only once the control label or the end of the stream closes it.
    const qsizetype closedLines = label.hasMatch() || flush ? lines.size() : lines.size() - 1;
    int beats = 0;
    for (qsizetype i = 0; i < closedLines; ++i) {
        const QRegularExpressionMatch beat = beatLine().match(lines.at(i));
        if (!beat.hasMatch())
            continue;
        // The whole head is read again on each call, so BEATs already handled are skipped by
        // count. One whose JSON does not parse still counts as read but queues no control.
        if (++beats <= m_beatsRead)
            continue;
        const Json value = core::parseJsonOrDiscarded(core::toUtf8(beat.captured(1)));
        if (value.is_discarded())
            continue;
        m_controls.push_back(value.is_object() ? value : Json::object());
    }
    // The count never falls, even if the head gets shorter, so no BEAT is queued twice.
    m_beatsRead = std::max(m_beatsRead, beats);

    QString spoken = spokenText(lines);
    if (spoken.isEmpty())
        spoken = partialReply(clean);
    // Only the part beyond m_seen is new: after "Hel", "Hello" adds "lo". Text that no longer
    // begins with m_seen adds nothing, since lines already returned cannot be taken back.
    if (spoken.startsWith(m_seen)) {
        m_pending += spoken.mid(m_seen.size());
        m_seen = spoken;
    }

    QList<Live2DSpeechLine> result;
    while (!m_pending.isEmpty()) {
        const bool first = m_linesReturned == 0;
        const qsizetype cut = cutPosition(m_pending, first ? kFirstMinimum : kLaterMinimum,
                                          first ? kFirstMaximum : kLaterMaximum, flush);
        if (cut < 0)
            break;
        const QString piece = core::trimmedWhiteSpace(m_pending.left(cut));
        m_pending.remove(0, cut);
        if (!piece.isEmpty())
            result.append(lineOf(piece));
    }
    return result;
}

// Controls are used up per returned piece, not per VOICE phrase. When the queue is empty, the
// control is inferred from the piece's own text.
Live2DSpeechLine Live2DStreamDecoder::lineOf(const QString &piece)
{
    std::optional<Json> control;
    if (!m_controls.empty()) {
        control = Live2DSemantics::step(m_controls.front());
        m_controls.pop_front();
    }
    ++m_linesReturned;
    return Live2DSpeechLine{piece, control ? std::move(*control) : Live2DSemantics::infer(piece)};
}

Json Live2DStreamDecoder::parse(const QString &text)
{
    const QString clean = withoutThoughts(text);
    const QRegularExpressionMatch label = controlLabel().match(clean);
    const QString part = label.hasMatch() ? clean.mid(label.capturedEnd()) : clean;
    // Taking the first "{" to the last "}" drops words around the object. If that span does not
    // parse, the text is read as labelled lines instead.
    const qsizetype open = part.indexOf(u'{');
    const qsizetype close = part.lastIndexOf(u'}');
    if (open >= 0 && close > open) {
        const Json value = core::parseJsonOrDiscarded(core::toUtf8(part.mid(open, close - open + 1)));
        if (!value.is_discarded()) {
            const Json map = value.is_object() ? value : Json::object();
            QString reply;
            // The order here decides, not the order in the object, and null counts as absent:
            // {"reply": null, "text": "hi"} gives "hi". With none of the three the reply stays
            // empty.
            for (const char *key : {"reply", "text", "message"}) {
                const auto found = map.find(key);
                if (found != map.end() && !found->is_null()) {
                    reply = core::jsonScalarText(*found);
                    break;
                }
            }
            return Json{{"reply", core::toUtf8(cleanReply(reply))},
                        {"intent", Live2DSemantics::sequence(map)},
                        {"raw", map}};
        }
    }
    QString reply = spokenText(linesOf(clean));
    if (reply.isEmpty())
        reply = cleanReply(clean);
    return Json{{"reply", core::toUtf8(reply)},
                {"intent", Json::array({Live2DSemantics::infer(reply)})},
                {"raw", core::toUtf8(text)}};
}

} // namespace live2d_stage
