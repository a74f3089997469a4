/*
 * Runs JavaScript regular expressions on Qt's PCRE-based engine by rewriting the pattern once,
 * when a JsRegExp is built. The flags m, s and u shape the translated text, i becomes an engine
 * option, and g and y are kept as members that steer later calls. Collecting matches, replacing
 * and splitting are loops over single matches that copy JavaScript's handling of empty ones.
 * Replacement templates are expanded per match, against the text it was found in.
 */
#include "core/js_regex.h"

namespace core {
namespace {

// ECMAScript WhiteSpace and LineTerminator, as class content.
const QString kWhiteSpaceClass = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}");
// ECMAScript ends lines at these four characters, whatever newline convention the engine uses, so
// ".", "^" and "$" are built from this list.
const QString kLineTerminatorClass = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString hexEscape(uint codePoint)
{
    return QStringLiteral("\\x{%1}").arg(codePoint, 0, 16);
}

// Reads exactly four hex digits at i; returns -1 when they are not there.
int readHex4(const QString &p, qsizetype i)
{
    if (i + 4 > p.size())
        return -1;
    // Checked digit by digit because toInt() alone would also accept a sign or blanks, as in
    // "+123".
    for (qsizetype k = i; k < i + 4; ++k) {
        if (!isHexDigit(p.at(k)))
            return -1;
    }
    return p.mid(i, 4).toInt(nullptr, 16);
}

// Maps the text between the braces of "\p{...}" to names PCRE knows: "Script=Greek" becomes
// "sc:Greek", "gc=Uppercase_Letter" becomes "Lu". Names not in the table pass through, so short
// ones like "Lu" work too.
QString propertyName(const QString &body)
{
    static const QHash<QString, QString> longCategories = {
        {QStringLiteral("Letter"), QStringLiteral("L")},
        {QStringLiteral("Lowercase_Letter"), QStringLiteral("Ll")},
        {QStringLiteral("Uppercase_Letter"), QStringLiteral("Lu")},
        {QStringLiteral("Titlecase_Letter"), QStringLiteral("Lt")},
        {QStringLiteral("Modifier_Letter"), QStringLiteral("Lm")},
        {QStringLiteral("Other_Letter"), QStringLiteral("Lo")},
        {QStringLiteral("Mark"), QStringLiteral("M")},
        {QStringLiteral("Number"), QStringLiteral("N")},
        {QStringLiteral("Decimal_Number"), QStringLiteral("Nd")},
        {QStringLiteral("Punctuation"), QStringLiteral("P")},
        {QStringLiteral("Symbol"), QStringLiteral("S")},
        {QStringLiteral("Separator"), QStringLiteral("Z")},
        {QStringLiteral("Space_Separator"), QStringLiteral("Zs")},
        {QStringLiteral("Other"), QStringLiteral("C")},
        {QStringLiteral("Control"), QStringLiteral("Cc")},
    };
    const qsizetype eq = body.indexOf(u'=');
    if (eq < 0)
        return longCategories.value(body, body);
    const QString name = body.left(eq);
    const QString value = body.mid(eq + 1);
    if (name == u"Script" || name == u"sc")
        return QStringLiteral("sc:") + value;
    if (name == u"Script_Extensions" || name == u"scx")
        return QStringLiteral("scx:") + value;
    if (name == u"General_Category" || name == u"gc")
        return longCategories.value(value, value);
    return body;
}

} // namespace

// One pass, with inClass as the state carried between characters. Each branch leaves i on the last
// character it consumed, since the loop's ++i steps past it. Nothing is validated: a lone
// backslash at the end is copied as it is, and the engine then rejects the pattern.
QString JsRegExp::translatePattern(const QString &p, const QString &flags)
{
    const bool unicode = flags.contains(u'u');
    const bool multiline = flags.contains(u'm');
    const bool dotAll = flags.contains(u's');
    QString out;
    out.reserve(p.size() + 16);
    bool inClass = false;
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = p.at(i);
        if (c == u'\\' && i + 1 < n) {
            const QChar e = p.at(i + 1);
            ++i;
            switch (e.unicode()) {
            case u's':
                // Inside a class the bare content joins the class already open; outside it needs
                // brackets of its own.
                out += inClass ? kWhiteSpaceClass : QStringLiteral("[") + kWhiteSpaceClass + u']';
                continue;
            case u'S':
                out += inClass ? QStringLiteral("\\S") : QStringLiteral("[^") + kWhiteSpaceClass + u']';
                continue;
            case u'u': {
                if (unicode && i + 1 < n && p.at(i + 1) == u'{') {
                    const qsizetype close = p.indexOf(u'}', i + 2);
                    if (close > i + 2) {
                        bool ok = false;
                        const uint cp = p.mid(i + 2, close - i - 2).toUInt(&ok, 16);
                        if (ok) {
                            out += hexEscape(cp);
                            i = close;
                            continue;
                        }
                    }
                }
                const int unit = readHex4(p, i + 1);
                if (unit < 0) {
                    out += u'u';
                    continue;
                }
                i += 4;
                if (QChar::isHighSurrogate(char16_t(unit)) && i + 2 < n && p.at(i + 1) == u'\\'
                    && p.at(i + 2) == u'u') {
                    const int low = readHex4(p, i + 3);
                    if (low >= 0 && QChar::isLowSurrogate(char16_t(low))) {
                        out += hexEscape(QChar::surrogateToUcs4(char16_t(unit), char16_t(low)));
                        i += 6;
                        continue;
                    }
                }
                out += hexEscape(uint(unit));
                continue;
            }
            case u'p':
            case u'P': {
                const qsizetype close = (i + 1 < n && p.at(i + 1) == u'{') ? p.indexOf(u'}', i + 2) : -1;
                // Without "u" JavaScript reads "\p" as a plain p; an escape with no closed brace
                // is treated the same.
                if (!unicode || close < 0) {
                    out += e;
                    continue;
                }
                out += u'\\';
                out += e;
                out += u'{' + propertyName(p.mid(i + 2, close - i - 2)) + u'}';
                i = close;
                continue;
            }
            case u'0':
                // NUL only when no digit follows; "\01" keeps its backslash and reaches the engine
                // as an octal escape.
                if (i + 1 >= n || !p.at(i + 1).isDigit()) {
                    out += QStringLiteral("\\x{0}");
                    continue;
                }
                break;
            case u'/':
                out += u'/';
                continue;
            // Listed so that the backslash is kept: the default branch would strip it and turn
            // "\d" into a plain d.
            case u'd': case u'D': case u'w': case u'W': case u'b': case u'B': case u'k':
            case u'n': case u'r': case u't': case u'f': case u'v': case u'x': case u'c':
                break;
            default:
                // Identity escapes of letters mean the letter itself in ECMAScript without "u".
                if (!e.isDigit() && e.isLetter() && e.unicode() < 0x80) {
                    // With the backslash left on, the engine would apply meanings of its own, such
                    // as "\A" for start of input.
                    out += e;
                    continue;
                }
                break;
            }
            // In PCRE "\v" is a class of vertical white space, in JavaScript just U+000B.
            if (e == u'v') {
                out += QStringLiteral("\\x{0B}");
                continue;
            }
            if (e == u'b' && inClass) {
                out += QStringLiteral("\\x{08}");
                continue;
            }
            out += u'\\';
            out += e;
            continue;
        }
        if (inClass) {
            if (c == u']') {
                inClass = false;
            } else if (c == u'[') {
                // Literal in JavaScript, while the engine could take "[:alpha:]" inside a class
                // for a POSIX class.
                out += QStringLiteral("\\[");
                continue;
            }
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'[':
            // PCRE reads a "]" right after "[" or "[^" as a member of the class, so the two empty
            // classes are replaced before inClass is set: "[^]" matches every character, "[]"
            // none.
            if (p.mid(i, 3) == u"[^]") {
                out += QStringLiteral("[\\s\\S]");
                i += 2;
                continue;
            }
            if (p.mid(i, 2) == u"[]") {
                out += QStringLiteral("(?!)");
                i += 1;
                continue;
            }
            inClass = true;
            out += c;
            if (i + 1 < n && p.at(i + 1) == u'^') {
                out += u'^';
                ++i;
            }
            continue;
        case u'.':
            out += dotAll ? QStringLiteral("[\\s\\S]") : QStringLiteral("[^") + kLineTerminatorClass + u']';
            continue;
        case u'$':
            // PCRE's own "$" would also match before a final line break; "\z" is the very end
            // only. The lookahead for "m" leaves the line terminator unconsumed.
            out += multiline ? QStringLiteral("(?=[") + kLineTerminatorClass + QStringLiteral("]|\\z)")
                             : QStringLiteral("\\z");
            continue;
        case u'^':
            out += multiline ? QStringLiteral("(?:\\A|(?<=[") + kLineTerminatorClass + QStringLiteral("]))")
                             : QStringLiteral("\\A");
            continue;
        default:
            out += c;
        }
    }
    return out;
}

// A pattern the engine refuses raises nothing here; isValid() and errorString() report it.
JsRegExp::JsRegExp(const QString &pattern, const QString &flags)
    : m_source(pattern)
    , m_flags(flags)
    , m_global(flags.contains(u'g'))
    , m_sticky(flags.contains(u'y'))
{
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (flags.contains(u'i'))
        options |= QRegularExpression::CaseInsensitiveOption;
    m_regex = QRegularExpression(translatePattern(pattern, flags), options);
}

QRegularExpressionMatch JsRegExp::match(const QString &text, qsizetype from) const
{
    return m_regex.match(text, from, QRegularExpression::NormalMatch,
                         m_sticky ? QRegularExpression::AnchorAtOffsetMatchOption
                                  : QRegularExpression::NoMatchOption);
}

QRegularExpressionMatch JsRegExp::matchValid(const QString &text, qsizetype from) const
{
    // The caller vouches for the text: with the check off, the engine's behaviour on malformed
    // UTF-16 is undefined.
    QRegularExpression::MatchOptions options = QRegularExpression::DontCheckSubjectStringMatchOption;
    if (m_sticky)
        options |= QRegularExpression::AnchorAtOffsetMatchOption;
    return m_regex.match(text, from, QRegularExpression::NormalMatch, options);
}

bool JsRegExp::test(const QString &text, qsizetype from) const
{
    return match(text, from).hasMatch();
}

// Resumes at the end of the last match, or one position later after an empty one, which would
// otherwise be found again forever. The bound includes text.size(), so "a*" on "ba" gives an empty
// match at 0, "a" at 1 and an empty match at 2; then from is 3 and the loop ends.
QList<QRegularExpressionMatch> JsRegExp::matchAll(const QString &text) const
{
    QList<QRegularExpressionMatch> matches;
    qsizetype from = 0;
    while (from <= text.size()) {
        QRegularExpressionMatch found = match(text, from);
        if (!found.hasMatch())
            break;
        const qsizetype end = found.capturedEnd();
        from = end > found.capturedStart() ? end : end + 1;
        matches.append(found);
    }
    return matches;
}

// The match must come from subject, because "$`" and "$'" cut subject at its offsets. A dollar
// sign that starts no known sequence is copied and the next character is read afresh, so "$0"
// stays "$0".
QString expandJsReplacement(const QString &replacement, const QRegularExpressionMatch &match,
                            const QString &subject)
{
    if (!replacement.contains(u'$'))
        return replacement;
    QString out;
    const qsizetype n = replacement.size();
    const int groups = match.lastCapturedIndex();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacement.at(i);
        if (c != u'$' || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar next = replacement.at(i + 1);
        if (next == u'$') {
            out += u'$';
            ++i;
        } else if (next == u'&') {
            out += match.captured(0);
            ++i;
        } else if (next == u'`') {
            out += subject.left(match.capturedStart(0));
            ++i;
        } else if (next == u'\'') {
            out += subject.mid(match.capturedEnd(0));
            ++i;
        } else if (next.isDigit() && next != u'0') {
            int index = next.digitValue();
            qsizetype used = 1;
            if (i + 2 < n && replacement.at(i + 2).isDigit()) {
                // Two digits count only when they stay within the match's groups: with three
                // captured, "$12" is group 1 followed by the text "2"; with twelve it is group 12.
                const int two = index * 10 + replacement.at(i + 2).digitValue();
                if (two <= groups) {
                    index = two;
                    used = 2;
                }
            }
            if (index > groups) {
                out += c;
                continue;
            }
            out += match.captured(index);
            i += used;
        } else if (next == u'<') {
            const qsizetype close = replacement.indexOf(u'>', i + 2);
            if (close < 0) {
                out += c;
                continue;
            }
            out += match.captured(replacement.mid(i + 2, close - i - 2));
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

// Copies the text between matches and inserts the replacer's result literally; dollar sequences
// are expanded only by the overload taking a template. With no match the text comes back
// unchanged.
QString JsRegExp::replace(const QString &text,
                          const std::function<QString(const QRegularExpressionMatch &)> &replacer) const
{
    // Without "g" the list holds one entry even if the match failed, hence the hasMatch() test
    // below.
    const QList<QRegularExpressionMatch> matches = m_global ? matchAll(text)
                                                            : QList<QRegularExpressionMatch>{match(text)};
    QString out;
    qsizetype last = 0;
    for (const QRegularExpressionMatch &found : matches) {
        if (!found.hasMatch())
            continue;
        out += text.mid(last, found.capturedStart() - last);
        out += replacer(found);
        last = found.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString JsRegExp::replace(const QString &text, const QString &replacement) const
{
    return replace(text, [&](const QRegularExpressionMatch &found) {
        return expandJsReplacement(replacement, found, text);
    });
}

// Calls m_regex directly rather than match(), so "y" has no influence. Splitting "a1b" by "(\d)"
// gives "a", "1", "b".
QStringList JsRegExp::split(const QString &text) const
{
    QStringList parts;
    if (text.isEmpty()) {
        // An empty text that the expression matches yields no parts at all; otherwise it is the
        // single part.
        if (!m_regex.match(text, 0, QRegularExpression::NormalMatch,
                           QRegularExpression::AnchorAtOffsetMatchOption).hasMatch())
            parts.append(text);
        return parts;
    }
    qsizetype last = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        const QRegularExpressionMatch found = m_regex.match(text, from);
        // An empty match at the very end would only add an empty last part.
        if (!found.hasMatch() || found.capturedStart() >= text.size())
            break;
        const qsizetype end = found.capturedEnd();
        // For an empty pattern on "ab", the match at 0 is skipped, the one at 1 cuts off "a", the
        // next at 1 is skipped again, and "b" is appended after the loop.
        if (end == last) {
            // An empty match where the previous piece ended separates nothing.
            from = found.capturedStart() + 1;
            continue;
        }
        parts.append(text.mid(last, found.capturedStart() - last));
        for (int g = 1; g <= found.lastCapturedIndex(); ++g)
            parts.append(found.captured(g));
        last = end;
        from = end;
    }
    // Runs after a closing separator too: "a," split by "," gives "a" and an empty part.
    parts.append(text.mid(last));
    return parts;
}

} // namespace core
