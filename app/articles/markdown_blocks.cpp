/*
 * Turns Markdown lines with the dialect's own blocks into text for a CommonMark parser, with the
 * built elements in a list beside it. Lines are split into markers and content, container openings
 * are matched with their closing lines, and a second walk copies lines or swaps blocks for token
 * lines. That walk carries the open fence, the open containers and whether the previous line was
 * blank, so the order of its checks matters. The source has to pass through withHtmlCharacters
 * before it is split, or its own noncharacters could be read as tokens.
 */
#include "articles/markdown_blocks.h"

#include "articles/article_patterns.h"
#include "articles/markdown_media.h"
#include "core/js_regex.h"

#include <QHash>

#include <optional>

namespace articles {

namespace {

// Use the returned reference at once: a later call with a new pattern inserts into the hash, which
// may move its entries.
const core::JsRegExp &pattern(const char *source, const char *flags = "")
{
    // One compiled expression per pattern text for the run.
    static QHash<const char *, core::JsRegExp> compiled;
    // The key is the pointer, not the characters it points to, so source must live as long as the
    // program. The flags count on the first call for a pointer and are ignored after that.
    auto found = compiled.find(source);
    if (found == compiled.end())
        found = compiled.insert(source, core::JsRegExp(QString::fromLatin1(source), QString::fromLatin1(flags)));
    return *found;
}

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The length of the block-quote and list markers in front of a line's content: repeated
// "[ \t]*" then ">[ \t]?" or a bullet or "1." / "1)" (up to nine digits) and "[ \t]+". Scanned by
// hand: it runs on every line, several times.
qsizetype markerPrefixLength(const QString &line)
{
    const qsizetype n = line.size();
    // end moves only past a complete marker, so white space before ordinary content stays in the
    // rest. "> - a" gives 2 after the quote mark, then 4 after the bullet, and stops at "a".
    qsizetype end = 0;
    for (;;) {
        qsizetype i = end;
        while (i < n && isSpaceOrTab(line.at(i)))
            ++i;
        if (i >= n)
            return end;
        const QChar c = line.at(i);
        if (c == QLatin1Char('>')) {
            ++i;
            if (i < n && isSpaceOrTab(line.at(i)))
                ++i;
            end = i;
            continue;
        }
        if (c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('*')) {
            ++i;
        } else {
            qsizetype digits = 0;
            while (i + digits < n && line.at(i + digits) >= QLatin1Char('0') && line.at(i + digits) <= QLatin1Char('9'))
                ++digits;
            if (digits < 1 || digits > 9 || i + digits >= n
                || (line.at(i + digits) != QLatin1Char('.') && line.at(i + digits) != QLatin1Char(')')))
                return end;
            i += digits + 1;
        }
        // A bullet or number needs white space after it: "---", "**bold**" and "*[name]" therefore
        // keep their first characters in the rest.
        if (i >= n || !isSpaceOrTab(line.at(i)))
            return end;
        while (i < n && isSpaceOrTab(line.at(i)))
            ++i;
        end = i;
    }
}

// Whether count copies of c start within the first four characters: the block patterns allow at
// most three characters of indent before their marker, so a line without such a run is spared
// the expression.
bool runNearStart(const QString &text, QChar c, qsizetype count)
{
    // The characters before the run are not checked, so "ab:::" passes too. True means only that
    // the expression is worth running; it still has to decide.
    for (qsizetype start = 0; start <= 3 && start + count <= text.size(); ++start) {
        qsizetype k = 0;
        while (k < count && text.at(start + k) == c)
            ++k;
        if (k == count)
            return true;
    }
    return false;
}

bool mayOpenOrCloseContainer(const QString &rest)
{
    return runNearStart(rest, QLatin1Char(':'), 3);
}

bool mayBeFenceLine(const QString &rest)
{
    return runNearStart(rest, QLatin1Char('`'), 3) || runNearStart(rest, QLatin1Char('~'), 3);
}

bool mayStartMediaLine(const QString &rest)
{
    return runNearStart(rest, QLatin1Char(':'), 1) || runNearStart(rest, QLatin1Char('<'), 1);
}

// No indent is allowed here. collectAbbreviations passes the whole line and Planner::run the part
// after the markers, so a definition inside a quote can be taken out of the text without being
// collected.
bool mayDefineAbbreviation(const QString &rest)
{
    return rest.startsWith(QLatin1String("*["));
}

// Strips nested quote markers in one match: for "> > x" it covers the first four characters. List
// markers are left alone.
const core::JsRegExp &quotePrefix()
{
    static const core::JsRegExp prefix(QStringLiteral("^(?:[ \\t]{0,3}>[ \\t]?)+"));
    return prefix;
}

// prefix followed by rest gives back the line unchanged, so a token can take the place of rest and
// stay in the same quote or list item.
struct SplitLine
{
    QString prefix;
    QString rest;
};

SplitLine splitLine(const QString &line)
{
    const qsizetype length = markerPrefixLength(line);
    return {line.left(length), line.mid(length)};
}

// Counts leading white space in columns with tab stops every four: a space and then a tab give 1 +
// 3 = 4, not 5. Columns count from the start of text, even when text is the part after the
// markers.
int indentWidth(const QString &text)
{
    int width = 0;
    for (QChar c : text) {
        if (c == QLatin1Char(' '))
            ++width;
        else if (c == QLatin1Char('\t'))
            width += 4 - width % 4;
        else
            break;
    }
    return width;
}

// An empty text is blank. A line holding just a quote marker is not, as callers pass the raw line.
bool isBlank(const QString &text)
{
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

// A CommonMark code fence: its character and length.
struct Fence
{
    QChar character;
    qsizetype length = 0;
};

std::optional<Fence> openingFence(const QString &rest)
{
    if (indentWidth(rest) > 3)
        return std::nullopt;
    const QString text = rest.trimmed();
    if (text.isEmpty() || (text.front() != QLatin1Char('`') && text.front() != QLatin1Char('~')))
        return std::nullopt;
    const QChar c = text.front();
    qsizetype length = 0;
    while (length < text.size() && text.at(length) == c)
        ++length;
    // A backtick fence may not have another backtick after its opening run: "```a```" is inline
    // code and must not swallow the lines below it. Tilde fences have no such limit.
    if (length < 3 || (c == QLatin1Char('`') && text.indexOf(c, length) >= 0))
        return std::nullopt;
    return Fence{c, length};
}

// The closing run may be longer than the opening one but not shorter, and nothing may follow it:
// "````" closes a fence of three, "```cpp" does not.
bool closesFence(const QString &rest, const Fence &fence)
{
    if (indentWidth(rest) > 3)
        return false;
    const QString text = rest.trimmed();
    if (text.size() < fence.length)
        return false;
    for (QChar c : text) {
        if (c != fence.character)
            return false;
    }
    return true;
}

// Fence tracking of the dialect's own line scans, looser than the parser's: a run of the open
// fence's character closes it whatever its length or what follows.
class LooseFence
{
public:
    // Whether line is a fence line or lies inside a fence; the fence opens and closes on the way.
    bool skips(const QString &line)
    {
        // Not even an empty match object otherwise: constructing one allocates, on every line.
        if (mayBeFenceLine(line)) {
            const auto found = pattern(patterns::kFenceLine).match(line);
            if (found.hasMatch()) {
                // Inside a fence, a run of the other character is skipped like the rest of the
                // content and leaves m_open as it is.
                const QChar c = found.captured(1).front();
                if (m_open.isNull())
                    m_open = c;
                else if (m_open == c)
                    m_open = QChar();
                return true;
            }
        }
        return !m_open.isNull();
    }

private:
    // Null while no fence is open.
    QChar m_open;
};

// For each container opening line, the index of the line that closes it (lines.size() when none).
// Lines inside fences (the loose rule: any run of the same fence character closes) neither open
// nor close; a closing line closes the innermost open container.
QHash<qsizetype, qsizetype> matchContainers(const std::vector<SplitLine> &lines)
{
    QHash<qsizetype, qsizetype> closers;
    std::vector<qsizetype> open;
    LooseFence fence;
    const qsizetype count = qsizetype(lines.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString &rest = lines[size_t(i)].rest;
        // skips has to run first and on each line, because it also moves the fence state forward.
        if (fence.skips(rest) || !mayOpenOrCloseContainer(rest))
            continue;
        if (pattern(patterns::kContainerOpen).test(rest)) {
            open.push_back(i);
            // Entered as unclosed; a closing line found later overwrites the value.
            closers.insert(i, count);
        } else if (!open.empty() && pattern(patterns::kContainerClose).test(rest)) {
            closers[open.back()] = i;
            open.pop_back();
        }
    }
    return closers;
}

// Good for one run: m_split and m_out start empty and are not cleared. The lines and the plan are
// held by reference and must outlive the planner.
class Planner
{
public:
    Planner(const QStringList &lines, MarkdownBlockPlan &plan) : m_lines(lines), m_plan(plan) {}

    void run();

private:
    void emitLine(const QString &line);
    void emitBlock(const SplitLine &line, MarkdownBlockPlan::Kind kind, std::unique_ptr<DomNode> element);
    QString withoutRawHtml(const QString &line) const;
    // The index of the line that closes a "$$" block opened at index, or -1.
    qsizetype displayMathEnd(qsizetype index, qsizetype limit) const;

    const QStringList &m_lines;
    // Each line split once into its markers and the rest.
    std::vector<SplitLine> m_split;
    MarkdownBlockPlan &m_plan;
    QStringList m_out;
};

// Marks each "<" that could start a tag, comment or declaration. "a < b" is left alone because a
// space follows, while "<b>" and "</b>" get the mark. One character replaces one, so the indexes
// stay valid during the loop.
QString Planner::withoutRawHtml(const QString &line) const
{
    // The sticky flag makes the expression match exactly at the offset passed in, not somewhere
    // further along.
    static const core::JsRegExp autolink(QStringLiteral("<[A-Za-z][A-Za-z0-9.+-]{1,31}:[^\\s<>]*>"), QStringLiteral("y"));
    static const core::JsRegExp email(
        QStringLiteral("<[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
                       "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*>"),
        QStringLiteral("y"));
    if (!line.contains(QLatin1Char('<')))
        return line;
    QString out = line;
    for (qsizetype i = 0; i + 1 < out.size(); ++i) {
        if (out.at(i) != QLatin1Char('<'))
            continue;
        const QChar next = out.at(i + 1);
        const bool opensTag = (next.unicode() < 128 && next.isLetter()) || next == QLatin1Char('/')
                              || next == QLatin1Char('!') || next == QLatin1Char('?');
        if (!opensTag)
            continue;
        // After a backslash the "<" is already escaped in Markdown, and after "(" it can open a
        // link destination such as [a](<b c>), which the parser needs to see.
        if (i > 0 && (out.at(i - 1) == QLatin1Char('\\') || out.at(i - 1) == QLatin1Char('(')))
            continue;
        if (autolink.matchValid(out, i).hasMatch() || email.matchValid(out, i).hasMatch())
            continue;
        out[i] = QChar(MarkdownBlockPlan::lessThanMark);
    }
    return out;
}

// Code lines come through here too, so a "<" in code also becomes the mark and relies on restore
// to come back.
void Planner::emitLine(const QString &line)
{
    m_out.append(withoutRawHtml(line));
}

void Planner::emitBlock(const SplitLine &line, MarkdownBlockPlan::Kind kind, std::unique_ptr<DomNode> element)
{
    // The token has to be made before push_back, while the size of the list is still the index the
    // new block will get.
    const QString token = QChar(MarkdownBlockPlan::tokenMark) + QString::number(m_plan.blocks.size())
                          + QChar(MarkdownBlockPlan::tokenMark);
    m_plan.blocks.push_back({kind, std::move(element)});
    // Four columns would turn the token into indented code, so the indent stops at three.
    const int indent = std::min(indentWidth(line.rest), 3);
    // A block in the first column stands apart; an indented or quoted one stays in its place and
    // the tree walk splits the paragraph around it.
    const bool standsApart = line.prefix.isEmpty() && indent == 0;
    // The blank lines keep the parser from joining the token to a paragraph above or below it.
    // They also mean that the output's line numbers differ from the source's.
    if (standsApart)
        m_out.append(QString());
    m_out.append(line.prefix + QString(indent, QLatin1Char(' ')) + token);
    if (standsApart)
        m_out.append(QString());
}

// limit is the closing line of the innermost container, so math cannot run out of its container.
// With no end found, run treats the "$$" as ordinary text.
qsizetype Planner::displayMathEnd(qsizetype index, qsizetype limit) const
{
    for (qsizetype j = index + 1; j < limit; ++j) {
        if (m_split[size_t(j)].rest.trimmed() == QLatin1String("$$"))
            return j;
    }
    return -1;
}

void Planner::run()
{
    m_split.reserve(size_t(m_lines.size()));
    for (const QString &raw : m_lines)
        m_split.push_back(splitLine(raw));
    const QHash<qsizetype, qsizetype> closers = matchContainers(m_split);
    // Line indexes at which the open containers close, innermost last.
    std::vector<qsizetype> open;
    std::optional<Fence> fence;
    bool indentedCode = false;
    // The start of the text counts as a blank line, so indented code can begin on the first line.
    bool previousBlank = true;
    const qsizetype count = m_lines.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QString &raw = m_lines.at(i);
        const SplitLine &line = m_split[size_t(i)];
        // Tested before the fence, since a container's end also ends a fence inside it. This
        // happens when the two fence rules differ: after "````", a line "```" ends the fence for
        // matchContainers but not here. The closing fence is written out so that the parser does
        // not read the end token as code.
        if (!open.empty() && open.back() == i) {
            if (fence) {
                emitLine(QString(fence->length, fence->character));
                fence.reset();
            }
            emitBlock(line, MarkdownBlockPlan::Kind::ContainerEnd, nullptr);
            open.pop_back();
            previousBlank = true;
            continue;
        }
        if (fence) {
            if (closesFence(line.rest, *fence))
                fence.reset();
            emitLine(raw);
            continue;
        }
        // indentedCode is left set, because indented code continues across blank lines.
        if (isBlank(raw)) {
            emitLine(raw);
            previousBlank = true;
            continue;
        }
        const bool wasBlank = previousBlank;
        previousBlank = false;
        // Inside indented code the block patterns below are not tried, so a "$$" or a container
        // line there stays text.
        if (indentedCode && line.prefix.isEmpty() && indentWidth(raw) >= 4) {
            emitLine(raw);
            continue;
        }
        indentedCode = false;
        if ((fence = openingFence(line.rest))) {
            emitLine(raw);
            continue;
        }
        if (mayOpenOrCloseContainer(line.rest)) {
            if (const auto opening = pattern(patterns::kContainerOpen).match(line.rest); opening.hasMatch()) {
                const QString kind = opening.captured(2);
                emitBlock(line, MarkdownBlockPlan::Kind::ContainerBegin,
                          buildContainer(kind, containerTitle(kind, opening.captured(3), opening.captured(4))));
                // The fallback covers an opening that matchContainers skipped as fenced text. No
                // line has the index count, so an unclosed container gets no end token.
                open.push_back(closers.value(i, count));
                previousBlank = true;
                continue;
            }
        }
        if (mayStartMediaLine(line.rest) && pattern(patterns::kMediaLineStart, "i").test(line.rest)) {
            emitBlock(line, MarkdownBlockPlan::Kind::Element, buildMediaLine(line.rest));
            previousBlank = true;
            continue;
        }
        const QString trimmed = line.rest.trimmed();
        // The size test keeps "$$$$" from becoming empty math. "$$x$$" has five characters, and
        // mid(2, 1) leaves "x".
        if (trimmed.size() > 4 && trimmed.startsWith(QLatin1String("$$")) && trimmed.endsWith(QLatin1String("$$"))) {
            auto math = DomNode::element(QStringLiteral("ov-math"));
            math->setAttribute(QStringLiteral("data-display"), QStringLiteral("true"));
            math->appendText(trimmed.mid(2, trimmed.size() - 4));
            emitBlock(line, MarkdownBlockPlan::Kind::Element, std::move(math));
            previousBlank = true;
            continue;
        }
        if (trimmed == QLatin1String("$$")) {
            const qsizetype end = displayMathEnd(i, open.empty() ? count : open.back());
            if (end >= 0) {
                QStringList tex;
                for (qsizetype j = i + 1; j < end; ++j) {
                    const QString &inner = m_lines.at(j);
                    // Lines in a quote repeat its markers, which are not part of the TeX: "> x^2"
                    // becomes "x^2". Outside a quote the lines are taken as they stand.
                    tex.append(line.prefix.contains(QLatin1Char('>'))
                                   ? inner.mid(quotePrefix().match(inner).capturedLength(0))
                                   : inner);
                }
                auto math = DomNode::element(QStringLiteral("ov-math"));
                math->setAttribute(QStringLiteral("data-display"), QStringLiteral("true"));
                math->appendText(tex.join(QLatin1Char('\n')));
                emitBlock(line, MarkdownBlockPlan::Kind::Element, std::move(math));
                // The loop's own increment then steps past the closing "$$".
                i = end;
                previousBlank = true;
                continue;
            }
        }
        if (mayDefineAbbreviation(line.rest) && pattern(patterns::kAbbreviationDefinition).test(line.rest)) {
            // An empty element marks the place; the name and title come from collectAbbreviations,
            // which reads the source lines.
            emitBlock(line, MarkdownBlockPlan::Kind::Element, DomNode::element(QStringLiteral("ov-ignore")));
            previousBlank = true;
            continue;
        }
        // Indented code cannot interrupt a paragraph, hence the blank line before it. wasBlank is
        // needed because previousBlank has already been reset for this line.
        if (wasBlank && line.prefix.isEmpty() && indentWidth(raw) >= 4)
            indentedCode = true;
        emitLine(raw);
    }
    if (fence && !open.empty())
        emitLine(QString(fence->length, fence->character));
    m_plan.text = m_out.join(QLatin1Char('\n'));
}

} // namespace

// Returns at least one line: an empty source gives one empty line, and "a\n" gives "a" and an
// empty line.
QStringList splitMarkdownLines(const QString &source)
{
    QStringList lines;
    const qsizetype n = source.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(source.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && source.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines.append(source.mid(start));
    return lines;
}

QList<MarkdownAbbreviation> collectAbbreviations(const QStringList &lines)
{
    QList<MarkdownAbbreviation> found;
    LooseFence fence;
    for (const QString &line : lines) {
        // Comes before the cheap prefix test so that fence lines are seen and the fence state
        // stays right.
        if (fence.skips(line))
            continue;
        if (!mayDefineAbbreviation(line))
            continue;
        const auto definition = pattern(patterns::kAbbreviationDefinition).match(line);
        if (!definition.hasMatch())
            continue;
        const QString name = definition.captured(1);
        const QString title = definition.captured(2);
        auto existing = std::find_if(found.begin(), found.end(),
                                     [&](const MarkdownAbbreviation &entry) { return entry.name == name; });
        // Replacing the title in place keeps the entry's position from its first definition.
        if (existing != found.end())
            existing->title = title;
        else
            found.append({name, title});
    }
    return found;
}

QString withHtmlCharacters(const QString &source)
{
    // Tab, line feed, form feed and carriage return pass. The masked tests catch the last two code
    // points of each plane: 0x1FFFE & 0xFFFF is 0xFFFE. The range from 0xFDD0 covers both of the
    // plan's marks.
    const auto replaced = [](char32_t c) {
        return c == 0 || (c >= 0x1 && c <= 0x8) || c == 0xB || (c >= 0xE && c <= 0x1F) || (c >= 0x7F && c <= 0x9F)
               || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFF) == 0xFFFE || (c & 0xFFFF) == 0xFFFF;
    };
    // Most texts hold none of them: give the source back untouched then.
    qsizetype first = 0;
    for (; first < source.size(); ++first) {
        const QChar c = source.at(first);
        if (c.isHighSurrogate() && first + 1 < source.size() && source.at(first + 1).isLowSurrogate()) {
            if (replaced(QChar::surrogateToUcs4(c, source.at(first + 1))))
                break;
            // Steps over the low half. On a break above, first still points at the high half, so
            // the copy below starts with the whole pair.
            ++first;
        } else if (c.isSurrogate() || replaced(c.unicode())) {
            break;
        }
    }
    if (first == source.size())
        return source;
    QString out;
    out.reserve(source.size());
    out += QStringView(source).left(first);
    for (qsizetype i = first; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c.isHighSurrogate() && i + 1 < source.size() && source.at(i + 1).isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, source.at(i + 1));
            // A replaced pair becomes a single character, so the result can be shorter than the
            // source.
            if (replaced(point))
                out += QChar(QChar::ReplacementCharacter);
            else
                out += QStringView(source).mid(i, 2);
            ++i;
        } else if (c.isSurrogate() || replaced(c.unicode())) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}

qsizetype MarkdownBlockPlan::tokenIndex(const QString &text) const
{
    // Three characters are the minimum: two marks and one digit. Text or white space around the
    // token gives -1.
    if (text.size() < 3 || text.front() != QChar(tokenMark) || text.back() != QChar(tokenMark))
        return -1;
    bool ok = false;
    const qsizetype index = text.mid(1, text.size() - 2).toLongLong(&ok);
    return ok && index >= 0 && index < qsizetype(blocks.size()) ? index : -1;
}

QString MarkdownBlockPlan::restore(QString text) const
{
    text.replace(QChar(lessThanMark), QLatin1Char('<'));
    // A token that the parser took into inline text (a code span running across its line) is lost.
    text.replace(QChar(tokenMark), QChar(QChar::ReplacementCharacter));
    return text;
}

MarkdownBlockPlan planMarkdownBlocks(const QStringList &lines)
{
    MarkdownBlockPlan plan;
    Planner(lines, plan).run();
    return plan;
}

} // namespace articles
