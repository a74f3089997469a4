#include "providers/model_frame_facts.h"

#include "core/text_measure.h"
#include "providers/wire_json.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <cstring>
#include <string_view>

namespace providers {
namespace {

// The objects whose members are read; every other value is checked and skipped.
enum class Node : quint8 { Root, Choice, ChoiceDelta, Delta, Message };

// What a member's value means. Any member the whole-tree decoding reads in a covered frame has a
// slot; a value of a kind its slot does not take ends the reading.
enum class Slot : quint8 {
    Skip,
    // Read only when null: anything else has rules of its own.
    Null,
    Model,
    Type,
    Text,
    Delta,
    Index,
    Done,
    Success,
    Choices,
    Message,
    ChoiceIndex,
    ChoiceDelta,
    Content,
    ChoiceText,
    Reasoning,
    Refusal,
    DeltaType,
    DeltaText,
    MessageContent,
    MessageThinking,
};

struct Member
{
    std::string_view key;
    Slot slot;
};

constexpr Member kRootMembers[] = {
    {"model", Slot::Model},
    {"choices", Slot::Choices},
    {"type", Slot::Type},
    {"delta", Slot::Delta},
    {"index", Slot::Index},
    {"text", Slot::Text},
    {"message", Slot::Message},
    {"done", Slot::Done},
    {"success", Slot::Success},
    {"usage", Slot::Null},
    {"error", Slot::Null},
    {"status", Slot::Null},
    {"code", Slot::Null},
    {"response", Slot::Null},
    {"incomplete_details", Slot::Null},
    {"stop_reason", Slot::Null},
    {"done_reason", Slot::Null},
    {"output", Slot::Null},
};
constexpr Member kChoiceMembers[] = {
    {"index", Slot::ChoiceIndex},
    {"delta", Slot::ChoiceDelta},
    {"finish_reason", Slot::Null},
    {"message", Slot::Null},
    {"usage", Slot::Null},
};
constexpr Member kChoiceDeltaMembers[] = {
    {"content", Slot::Content},
    {"text", Slot::ChoiceText},
    {"reasoning_content", Slot::Reasoning},
    {"refusal", Slot::Refusal},
    {"tool_calls", Slot::Null},
};
constexpr Member kDeltaMembers[] = {
    {"type", Slot::DeltaType},
    {"text", Slot::DeltaText},
    {"stop_reason", Slot::Null},
};
constexpr Member kMessageMembers[] = {
    {"content", Slot::MessageContent},
    {"thinking", Slot::MessageThinking},
    {"model", Slot::Null},
    {"tool_calls", Slot::Null},
};

struct Members
{
    const Member *begin;
    int size;
};

template<size_t N>
constexpr Members membersOf(const Member (&members)[N])
{
    return {members, int(N)};
}

Members membersOf(Node node)
{
    switch (node) {
    case Node::Root:
        return membersOf(kRootMembers);
    case Node::Choice:
        return membersOf(kChoiceMembers);
    case Node::ChoiceDelta:
        return membersOf(kChoiceDeltaMembers);
    case Node::Delta:
        return membersOf(kDeltaMembers);
    case Node::Message:
        break;
    }
    return membersOf(kMessageMembers);
}

// The offset of the first of the eight bytes at p that ends or escapes a string or needs a check
// (a quote, backslash, control character or byte of a multi-byte character), or 8 when none does.
int plainPrefix(const char *p)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    const quint64 word = qFromLittleEndian<quint64>(p);
    const quint64 quote = word ^ (kOnes * '"');
    const quint64 backslash = word ^ (kOnes * '\\');
    // The lowest flagged byte of each test is exact, so the lowest of all is the first special one.
    const quint64 special = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)
                             | ((word - kOnes * 0x20) & ~word) | word)
                            & kHighBits;
    return special == 0 ? 8 : qCountTrailingZeroBits(special) / 8;
}

bool sameKey(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && a.front() == b.front() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Nesting beyond this is left to the full parser.
constexpr int kMaxDepth = 64;

void appendUtf8(std::string &out, char32_t point)
{
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

// A JSON reader for the subset of JSON that frames use. It reads only what it is sure the full
// parser reads the same way: anything else (a syntax error, a lone surrogate escape, malformed
// UTF-8, a number the parser might refuse as too large, deep nesting, a byte-order mark) gives
// up, and the frame goes to the full parser, which then decides, errors included.
class FactsReader
{
public:
    FactsReader(QByteArrayView json, FrameFacts &facts)
        : m_begin(json.data()), m_at(m_begin), m_end(json.data() + json.size()), m_facts(facts)
    {
    }

    bool read()
    {
        skipSpace();
        if (!object(Node::Root, 1))
            return false;
        skipSpace();
        return m_at == m_end;
    }

private:
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool take(char c)
    {
        skipSpace();
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool object(Node node, int depth)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        const Members members = membersOf(node);
        quint32 seen = 0;
        do {
            std::string_view key;
            if (!take('"') || !string(&key, m_scratch) || !take(':'))
                return false;
            Slot slot = Slot::Skip;
            for (int i = 0; i < members.size; ++i) {
                if (sameKey(members.begin[i].key, key)) {
                    // A member given twice keeps its last value in the tree: left to the tree.
                    if (seen & (1u << i))
                        return false;
                    seen |= 1u << i;
                    slot = members.begin[i].slot;
                    break;
                }
            }
            if (!value(slot, depth))
                return false;
        } while (take(','));
        return take('}');
    }

    // "choices": at most one element, an object.
    bool choices(int depth)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        skipSpace();
        if (m_at == m_end || *m_at != '{')
            return false;
        return object(Node::Choice, depth + 1) && take(']');
    }

    bool value(Slot slot, int depth)
    {
        skipSpace();
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{':
            switch (slot) {
            case Slot::Skip:
                return skipObject(depth + 1);
            case Slot::Delta:
                m_facts.deltaIsObject = true;
                return object(Node::Delta, depth + 1);
            case Slot::Message:
                return object(Node::Message, depth + 1);
            case Slot::ChoiceDelta:
                return object(Node::ChoiceDelta, depth + 1);
            default:
                return false;
            }
        case '[':
            if (slot == Slot::Choices)
                return choices(depth);
            return slot == Slot::Skip && skipArray(depth + 1);
        case '"': {
            ++m_at;
            if (slot == Slot::Skip || slot == Slot::Refusal) {
                std::string_view text;
                // Only a refusal without text reads as none.
                return string(&text, m_scratch) && (slot == Slot::Skip || text.empty());
            }
            FrameFacts::Text *target = textOf(slot);
            if (!target)
                return false;
            std::string_view text;
            if (!string(&text, target->value))
                return false;
            if (text.data() != target->value.data())
                target->value.assign(text);
            target->present = true;
            return true;
        }
        case 't':
            return literal("true") && booleanValue(slot, true);
        case 'f':
            return literal("false") && booleanValue(slot, false);
        case 'n':
            // Null reads as absent wherever it is allowed at all.
            return literal("null");
        default:
            return number(slot);
        }
    }

    bool skipValue(int depth)
    {
        return value(Slot::Skip, depth);
    }

    bool skipObject(int depth)
    {
        if (depth > kMaxDepth || !take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            std::string_view key;
            if (!take('"') || !string(&key, m_scratch) || !take(':') || !skipValue(depth))
                return false;
        } while (take(','));
        return take('}');
    }

    bool skipArray(int depth)
    {
        if (depth > kMaxDepth || !take('['))
            return false;
        if (take(']'))
            return true;
        do {
            if (!skipValue(depth))
                return false;
        } while (take(','));
        return take(']');
    }

    bool literal(std::string_view word)
    {
        if (m_end - m_at < qsizetype(word.size()) || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // A number of the JSON grammar, read only when its value is certain: an integer of at most 18
    // digits, or any other number of at most 40 characters with at most two exponent digits
    // (always a finite double, which the full parser takes too).
    bool number(Slot slot)
    {
        const char *start = m_at;
        const bool negative = m_at < m_end && *m_at == '-';
        if (negative)
            ++m_at;
        const char *digits = m_at;
        if (m_at < m_end && *m_at == '0') {
            ++m_at;
        } else {
            if (m_at == m_end || *m_at < '1' || *m_at > '9')
                return false;
            while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
        }
        const qsizetype integerDigits = m_at - digits;
        bool integer = true;
        if (m_at < m_end && *m_at == '.') {
            integer = false;
            ++m_at;
            if (!runOfDigits())
                return false;
        }
        if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
            integer = false;
            ++m_at;
            if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            const char *exponent = m_at;
            if (!runOfDigits() || m_at - exponent > 2)
                return false;
        }
        if (m_at - start > 40)
            return false;
        if (slot == Slot::Skip)
            return true;
        if (!integer || integerDigits > 18 || (slot != Slot::Index && slot != Slot::ChoiceIndex))
            return false;
        qint64 value = 0;
        for (const char *c = digits; c < digits + integerDigits; ++c)
            value = value * 10 + (*c - '0');
        if (slot == Slot::ChoiceIndex)
            return value == 0;
        m_facts.hasIndex = true;
        m_facts.index = negative ? -value : value;
        return true;
    }

    bool runOfDigits()
    {
        const char *start = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return m_at > start;
    }

    // The string after its opening quote. Its text is a view of the input when it has no escape,
    // else of scratch, where it is unescaped (scratch is left alone otherwise).
    bool string(std::string_view *text, std::string &scratch)
    {
        const char *start = m_at;
        // The plain bytes since the last escape, not yet copied into scratch.
        const char *run = m_at;
        bool escaped = false;
        for (;;) {
            while (m_end - m_at >= 8) {
                const int plain = plainPrefix(m_at);
                m_at += plain;
                if (plain < 8)
                    break;
            }
            if (m_at == m_end)
                return false;
            const auto byte = uchar(*m_at);
            if (byte == '"') {
                if (escaped) {
                    scratch.append(run, m_at - run);
                    *text = scratch;
                } else {
                    *text = std::string_view(start, m_at - start);
                }
                ++m_at;
                return true;
            }
            if (byte < 0x20)
                return false;
            if (byte == '\\') {
                if (!escaped) {
                    scratch.clear();
                    escaped = true;
                }
                scratch.append(run, m_at - run);
                if (!escape(scratch))
                    return false;
                run = m_at;
            } else if (byte < 0x80) {
                ++m_at;
            } else {
                const int length = core::utf8SequenceLength(reinterpret_cast<const uchar *>(m_at), m_end - m_at);
                if (length <= 0)
                    return false;
                m_at += length;
            }
        }
    }

    bool escape(std::string &out)
    {
        ++m_at;
        if (m_at == m_end)
            return false;
        const char c = *m_at++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        const QByteArrayView json(m_begin, m_end);
        const qsizetype at = m_at - 2 - m_begin;
        const int unit = escapedUnit(json, at);
        if (unit < 0)
            return false;
        m_at += 4;
        if (unit < 0xD800 || unit > 0xDFFF) {
            appendUtf8(out, char32_t(unit));
            return true;
        }
        // Only a high surrogate followed by the escape of a low one makes a character.
        const int low = unit <= 0xDBFF ? escapedUnit(json, at + 6) : -1;
        if (low < 0xDC00 || low > 0xDFFF)
            return false;
        m_at += 6;
        appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        return true;
    }

    bool booleanValue(Slot slot, bool value)
    {
        if (slot == Slot::Done) {
            m_facts.done = value;
            return true;
        }
        if (slot == Slot::Success)
            return value;
        return slot == Slot::Skip;
    }

    // The text a string member is read into, or null when the slot takes no string.
    FrameFacts::Text *textOf(Slot slot)
    {
        switch (slot) {
        case Slot::Model:
            return &m_facts.model;
        case Slot::Type:
            return &m_facts.type;
        case Slot::Text:
            return &m_facts.text;
        case Slot::Delta:
            return &m_facts.delta;
        case Slot::Content:
            return &m_facts.content;
        case Slot::ChoiceText:
            return &m_facts.choiceText;
        case Slot::Reasoning:
            return &m_facts.reasoning;
        case Slot::DeltaType:
            return &m_facts.deltaType;
        case Slot::DeltaText:
            return &m_facts.deltaText;
        case Slot::MessageContent:
            return &m_facts.messageContent;
        case Slot::MessageThinking:
            return &m_facts.messageThinking;
        default:
            return nullptr;
        }
    }

    const char *m_begin;
    const char *m_at;
    const char *m_end;
    FrameFacts &m_facts;
    // Unescaped keys and skipped texts.
    std::string m_scratch;
};

void clear(FrameFacts &facts)
{
    for (FrameFacts::Text *text : {&facts.model, &facts.type, &facts.text, &facts.delta, &facts.deltaType,
                                   &facts.deltaText, &facts.content, &facts.choiceText, &facts.reasoning,
                                   &facts.messageContent, &facts.messageThinking})
        text->present = false;
    facts.deltaIsObject = false;
    facts.hasIndex = false;
    facts.index = 0;
    facts.done = false;
}

} // namespace

bool readFrameFacts(QByteArrayView json, FrameFacts &facts)
{
    clear(facts);
    return FactsReader(json, facts).read();
}

} // namespace providers
