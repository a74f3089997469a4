/*
 * Walks a reply once, one UTF-16 unit at a time, and cuts it into trimmed pieces. splitRoomReply
 * first unifies the newlines, then a ReplySplitter does the walk. At each unit the fence, inline
 * code and bracket states are updated in that order, and any open one skips the cut tests; after
 * them come sentence ends, paragraph breaks and the length limits. Every cut goes through closeAt,
 * which moves m_start, the origin for both the lengths and the current word. The states are not
 * reset at the end, so a splitter serves one run.
 */
#include "room_context/policy/room_reply.h"

#include "room_context/policy/room_policy_patterns.h"

#include "core/js_regex.h"
#include "core/text_measure.h"

namespace room_context {
namespace {

// Both limits are compared with the distance from m_start to the current unit, so the first comma
// that can cut is the one at offset 140, which gives a piece of 141 units before trimming.
constexpr qsizetype kSoftBreakLength = 140;
constexpr qsizetype kBlankBreakLength = 240;

const core::JsRegExp &replyNewlines()
{
    static const core::JsRegExp re(QString::fromUtf8(patterns::kReplyNewlines), QStringLiteral("g"));
    return re;
}

const core::JsRegExp &replyUrl()
{
    static const core::JsRegExp re(QString::fromUtf8(patterns::kReplyLink), QStringLiteral("i"));
    return re;
}

const core::JsRegExp &replyAbbreviation()
{
    static const core::JsRegExp re(QString::fromUtf8(patterns::kReplyAbbreviation), QStringLiteral("i"));
    return re;
}

// The white space of ECMAScript's "\s", one code unit at a time.
bool isReplyWhiteSpace(char16_t u)
{
    switch (u) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

char16_t closingBracket(char16_t u)
{
    switch (u) {
    case u'(': return u')';
    case u'（': return u'）';
    case u'[': return u']';
    case u'【': return u'】';
    case u'「': return u'」';
    case u'『': return u'』';
    case u'“': return u'”';
    // Zero means the unit opens nothing; run relies on that to go on to the closing test.
    default: return 0;
    }
}

bool isIn(char16_t u, std::u16string_view set)
{
    return set.find(u) != std::u16string_view::npos;
}

constexpr std::u16string_view kFullWidthEnds = u"。！？";
constexpr std::u16string_view kClosingQuotes = u"」』”";
constexpr std::u16string_view kMarksBeforeQuote = u"。！？!?";
constexpr std::u16string_view kTrailingMarks = u"。！？!?.…～~」』”’";
constexpr std::u16string_view kSoftBreaks = u"，,；;";

class ReplySplitter
{
public:
    explicit ReplySplitter(QString text) : m_text(std::move(text)) {}

    QStringList run()
    {
        const qsizetype n = m_text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = m_text.at(i).unicode();
            // Updated before any state test, so the start of the current word stays right after
            // code and brackets that are skipped below.
            if (isReplyWhiteSpace(c))
                m_afterSpace = i + 1;
            if (QStringView(m_text).mid(i, 3) == u"```") {
                m_fence = !m_fence;
                // With the loop's own step this passes all three backticks, so none of them
                // toggles inline code. A fence that is never closed keeps the rest of the reply in
                // one piece.
                i += 2;
                continue;
            }
            if (m_fence)
                continue;
            if (c == u'`')
                m_inlineCode = !m_inlineCode;
            if (m_inlineCode)
                continue;
            // Only the innermost expected closing mark pops, so a stray one changes nothing. The
            // unit that empties the stack still reaches the cut tests below, which lets a closing
            // quote end a sentence.
            if (const char16_t closing = closingBracket(c))
                m_brackets.push_back(closing);
            else if (!m_brackets.empty() && c == m_brackets.back())
                m_brackets.pop_back();
            // Nothing is cut inside brackets or quotes, not even at a paragraph break.
            if (!m_brackets.empty())
                continue;

            if (endsSentence(i)) {
                // Keeps a run of marks with its sentence: "真的？！好" is cut before "好", not between
                // the two marks. The stack is empty here, so closing quotes taken this way need no
                // pop.
                while (i + 1 < n && isIn(m_text.at(i + 1).unicode(), kTrailingMarks))
                    ++i;
                closeAt(i + 1);
                continue;
            }
            if (c == u'\n' && i + 1 < n && m_text.at(i + 1) == u'\n') {
                closeAt(i);
                // Swallows the whole run of newlines, so three or more make one break and the next
                // piece starts at its text.
                while (i + 1 < n && m_text.at(i + 1) == u'\n')
                    ++i;
                m_start = i + 1;
                continue;
            }
            const qsizetype length = i - m_start;
            if (((length >= kSoftBreakLength && isIn(c, kSoftBreaks))
                 || (length >= kBlankBreakLength && isReplyWhiteSpace(c)))
                && !replyUrl().test(tokenAt(i))) {
                closeAt(i + 1);
            }
        }
        closeAt(n);
        return m_pieces;
    }

private:
    // The word that ends at position i; empty on white space.
    QString tokenAt(qsizetype i) const
    {
        if (isReplyWhiteSpace(m_text.at(i).unicode()))
            return {};
        const qsizetype from = std::max(m_afterSpace, m_start);
        return m_text.mid(from, i - from + 1);
    }

    bool endsSentence(qsizetype i) const
    {
        const char16_t c = m_text.at(i).unicode();
        if (isIn(c, kFullWidthEnds))
            return true;
        // A question mark within an address usually starts its query, so it is no sentence end
        // there.
        if (c == u'!' || c == u'?')
            return !replyUrl().test(tokenAt(i));
        if (c == u'.') {
            // A full stop directly before a letter or digit is a decimal point or a file name.
            const bool atBoundary = i + 1 == m_text.size() || isReplyWhiteSpace(m_text.at(i + 1).unicode());
            if (!atBoundary)
                return false;
            const QString word = tokenAt(i);
            // The abbreviation must be the whole word, as in "Dr." or "e.g."; its single-letter
            // case covers initials such as "J.", and lower case too because the expression ignores
            // case.
            return !replyUrl().test(word) && !replyAbbreviation().test(word);
        }
        if (isIn(c, kClosingQuotes))
            return i > 0 && isIn(m_text.at(i - 1).unicode(), kMarksBeforeQuote);
        return false;
    }

    void closeAt(qsizetype end)
    {
        const QString piece = core::trimmedWhiteSpace(m_text.mid(m_start, end - m_start));
        if (!piece.isEmpty())
            m_pieces.append(piece);
        // Moves on even when the piece was blank, so the dropped white space does not count
        // towards the next length.
        m_start = end;
    }

    const QString m_text;
    QStringList m_pieces;
    qsizetype m_start = 0;
    qsizetype m_afterSpace = 0;
    bool m_fence = false;
    bool m_inlineCode = false;
    std::vector<char16_t> m_brackets;
};

} // namespace

QStringList splitRoomReply(const QString &reply)
{
    // Newlines are unified first because run looks for two adjacent "\n"; "\r\n\r\n" would
    // otherwise not count as a paragraph break.
    const QString text = core::trimmedWhiteSpace(replyNewlines().replace(reply, QStringLiteral("\n")));
    if (text.isEmpty())
        return {};
    return ReplySplitter(text).run();
}

} // namespace room_context
