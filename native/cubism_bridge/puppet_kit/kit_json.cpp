/*
 * Reads JSON text into a KitJson tree in one forward pass, by recursive descent. A single cursor
 * is shared by all the parse functions: each starts on the first character of its piece and, on
 * success, leaves the cursor just past it. A false from any of them travels straight up to
 * KitJson::parse, with no recovery, and the tree may then be half filled, so it is only fit for
 * use after true. Running out of kit memory is thrown instead of returned.
 */
#include "kit_json.h"

#include <charconv>
#include <cmath>

namespace puppet_kit {

// A friend of KitJson, so it fills the private fields directly. It keeps only pointers into the
// text, which must outlive it.
class KitJsonParser
{
public:
    KitJsonParser(const char *text, std::size_t length) : m_at(text), m_end(text + length) {}

    bool parseDocument(KitJson &out)
    {
        // Steps over a UTF-8 byte order mark; the length is tested first so that a shorter text is
        // not read past its end.
        if (m_end - m_at >= 3 && static_cast<unsigned char>(m_at[0]) == 0xEF
                && static_cast<unsigned char>(m_at[1]) == 0xBB && static_cast<unsigned char>(m_at[2]) == 0xBF)
            m_at += 3;
        skipSpace();
        if (!parseValue(out, 0))
            return false;
        skipSpace();
        // Only white space may follow the value, so "{} x" is refused.
        return m_at == m_end;
    }

private:
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool consume(char c)
    {
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Moves the cursor only on a full match. It does not look at what follows: in "truex" the word
    // matches, and the caller then fails on the x.
    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // Expects white space to be skipped already and a freshly built value in out: the "false" case
    // relies on m_boolean still being false.
    bool parseValue(KitJson &out, int depth)
    {
        if (m_at >= m_end)
            return false;
        switch (*m_at) {
        case '{':
            return parseObject(out, depth + 1);
        case '[':
            return parseArray(out, depth + 1);
        case '"':
            out.m_kind = KitJson::Kind::String;
            return parseString(out.m_text);
        case 't':
            out.m_kind = KitJson::Kind::Boolean;
            out.m_boolean = true;
            return literal("true");
        case 'f':
            out.m_kind = KitJson::Kind::Boolean;
            return literal("false");
        case 'n':
            out.m_kind = KitJson::Kind::Null;
            return literal("null");
        default:
            // Any other character lands here too, and parseNumber refuses it if no number starts
            // there.
            out.m_kind = KitJson::Kind::Number;
            return parseNumber(out.m_number);
        }
    }

    bool parseObject(KitJson &out, int depth)
    {
        // The outermost container has depth 1, so 32 nested levels pass and the 33rd fails. This
        // also bounds the recursion, and with it the stack.
        if (depth > KitJson::kMaxDepth)
            return false;
        out.m_kind = KitJson::Kind::Object;
        ++m_at;
        skipSpace();
        // The empty object is dealt with before the loop. After a comma the loop insists on
        // another name, which is how {"a":1,} gets refused.
        if (consume('}'))
            return true;
        while (true) {
            skipSpace();
            KitJson::Member member;
            if (m_at >= m_end || *m_at != '"' || !parseString(member.name))
                return false;
            const std::string_view name(member.name.data(), member.name.size());
            // Small objects only: the duplicate check is quadratic.
            if (out.m_members.size() >= KitJson::kMaxMembers || out.member(name))
                return false;
            skipSpace();
            if (!consume(':'))
                return false;
            skipSpace();
            if (!parseValue(member.value, depth))
                return false;
            out.m_members.push_back(std::move(member));
            skipSpace();
            if (consume('}'))
                return true;
            if (!consume(','))
                return false;
        }
    }

    bool parseArray(KitJson &out, int depth)
    {
        if (depth > KitJson::kMaxDepth)
            return false;
        out.m_kind = KitJson::Kind::Array;
        ++m_at;
        skipSpace();
        if (consume(']'))
            return true;
        while (true) {
            skipSpace();
            // The item is parsed in place. The reference stays good because nested values grow
            // only their own lists, not this one.
            out.m_items.emplace_back();
            if (!parseValue(out.m_items.back(), depth))
                return false;
            skipSpace();
            if (consume(']'))
                return true;
            if (!consume(','))
                return false;
        }
    }

    // The App reads "\uXXXX" escapes too (providers/wire_json.cpp), but this library is opened by
    // the App at run time and must link neither Qt nor the App's core: it keeps its own reader.
    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Called with the cursor just past the u; it moves on only once all four digits have proved
    // valid.
    bool readHex4(unsigned &value)
    {
        if (m_end - m_at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_at[i]);
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        m_at += 4;
        return true;
    }

    // Splits the code point into six-bit groups behind a lead byte that gives the length: 0xE9
    // becomes C3 A9, and 0x20AC becomes E2 82 AC.
    static void appendUtf8(KitVector<char> &out, unsigned codePoint)
    {
        if (codePoint < 0x80) {
            out.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }

    bool parseString(KitVector<char> &out)
    {
        ++m_at;  // opening quote
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '"')
                return true;
            // Raw control characters must be escaped in JSON. The cast matters where char is
            // signed: bytes from 0x80 up would be negative and be refused as well.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_at >= m_end)
                return false;
            switch (*m_at++) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                unsigned unit = 0;
                if (!readHex4(unit))
                    return false;
                // A low surrogate may only come second in a pair, so one met here stands alone.
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned low = 0;
                    if (!literal("\\u") || !readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, unit);
                break;
            }
            default:
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    bool parseNumber(double &out)
    {
        // JSON's grammar is narrower than from_chars: no '+', no leading zeros, no bare '.'.
        const char *start = m_at;
        const char *p = m_at;
        auto digits = [&] {
            const char *first = p;
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
            return p > first;
        };
        if (p < m_end && *p == '-')
            ++p;
        // A leading 0 ends the whole part. For "01" the number read is 0, the cursor stays on the
        // 1, and the caller refuses that.
        if (p < m_end && *p == '0')
            ++p;
        else if (!digits())
            return false;
        if (p < m_end && *p == '.') {
            ++p;
            if (!digits())
                return false;
        }
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < m_end && (*p == '+' || *p == '-'))
                ++p;
            if (!digits())
                return false;
        }
        // Converts just the span checked above. A value too large for a double, such as 1e999,
        // comes back as an error and is refused.
        const auto result = std::from_chars(start, p, out);
        if (result.ec != std::errc() || result.ptr != p || !std::isfinite(out))
            return false;
        m_at = p;
        return true;
    }

    const char *m_at;
    const char *m_end;
};

// A linear search; values other than objects have an empty list and so give null.
const KitJson *KitJson::member(std::string_view name) const
{
    for (const Member &member : m_members) {
        if (std::string_view(member.name.data(), member.name.size()) == name)
            return &member.value;
    }
    return nullptr;
}

bool KitJson::parse(const char *text, std::size_t length, KitJson &out)
{
    // Starts from a blank value, so nothing of an earlier document is left in the result.
    out = KitJson();
    if (!text)
        return false;
    KitJsonParser parser(text, length);
    return parser.parseDocument(out);
}

} // namespace puppet_kit
