/*
 * Recognises the dialect's inline constructs while cmark parses and turns them into nodes of its
 * own types. At a claimed byte the parser calls matchInline, which reaches State::match; that
 * converts the byte offset to UTF-16, tries sticky patterns there and, on success, moves the
 * parser past the match. Formulas, spoilers, scripts and abbreviations keep plain text in a
 * Payload, while marks and inline footnotes go back through cmark_parse_inlines. So match can be
 * running at several depths at once over one State, and references into its subject cache must not
 * be kept across a nested parse.
 */
#include "articles/markdown_inlines.h"

#include "articles/article_patterns.h"
#include "core/js_regex.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <node.h>
#include <parser.h>
#include <inlines.h>

#include <QRegularExpression>

#include <vector>

namespace articles {

namespace {

// Marks inside inline footnotes inside marks...: each level parses its content again; past this
// depth the markers stay text.
constexpr int kMaxNesting = 16;

// The parser hands out these numbers at run time, so code compares against them with "==" and
// cannot use them as case labels.
struct NodeTypes
{
    cmark_node_type math, spoiler, mark, subscript, superscript, footnote, abbreviation;
};

const NodeTypes &nodeTypes()
{
    // Node types are a process-wide, limited resource of the parser: taken once.
    static const NodeTypes types{
        cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1),
        cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1),
        cmark_syntax_extension_add_node(1)};
    return types;
}

// Hangs on a node as its user data. It is made with new in State::node and deleted by freePayload
// when cmark frees the node.
struct Payload
{
    QString text;
    QString title;
};

// The QStrings live on the C++ heap, outside the parser's allocator, so this has to run for each
// node even when that allocator gives nothing back.
void freePayload(cmark_mem *, void *payload)
{
    delete static_cast<Payload *>(payload);
}

// Puts a backslash before each character with a meaning in a pattern, so that a name is matched
// literally: "C++" becomes "C\+\+".
QString escapeForPattern(const QString &text)
{
    static const QString special = QStringLiteral(".*+?^${}()|[]\\/-");
    QString escaped;
    for (QChar c : text) {
        if (special.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// The delimiter stands in the pattern three times, escaped because "^" has a meaning of its own
// there. The "y" (sticky) flag makes a match start exactly at the offset asked for, not somewhere
// later in the text.
core::JsRegExp scriptPattern(QChar delimiter)
{
    const QString escaped = escapeForPattern(QString(delimiter));
    return core::JsRegExp(escaped + QLatin1String(patterns::kScriptBefore) + escaped
                              + QLatin1String(patterns::kScriptAfter) + escaped,
                          QStringLiteral("y"));
}

// The inline text being parsed, in UTF-16, with the offsets between its bytes and code units.
struct Subject
{
    // The node whose inlines are parsed: alive for the whole parse, so it tells subjects apart
    // where a freed text buffer's address could come back for another.
    const cmark_node *owner = nullptr;
    // Together with owner and length this is the cache key; the bytes belong to the parser and are
    // read only while the tables are built.
    const unsigned char *data = nullptr;
    qsizetype length = -1;
    QString text;
    // Both tables have one entry past the end, so the end offset converts too. For "é$" (three
    // bytes, two units) unitOfByte is {0, 0, 1, 2} and byteOfUnit is {0, 2, 3}.
    std::vector<qsizetype> unitOfByte;
    std::vector<qsizetype> byteOfUnit;
};

// The fixed patterns, compiled once for the run (a parse of a short reply would otherwise spend
// most of its time compiling them).
struct FixedPatterns
{
    core::JsRegExp math{QString::fromLatin1(patterns::kInlineMath), QStringLiteral("y")};
    core::JsRegExp spoiler{QString::fromLatin1(patterns::kSpoiler), QStringLiteral("y")};
    core::JsRegExp mark{QString::fromLatin1(patterns::kMark), QStringLiteral("y")};
    core::JsRegExp subscript = scriptPattern(QLatin1Char('~'));
    core::JsRegExp superscript = scriptPattern(QLatin1Char('^'));
    core::JsRegExp inlineFootnote{QString::fromLatin1(patterns::kInlineFootnote), QStringLiteral("y")};
};

// Compiled on the first call and shared by every State, which holds references into it.
const FixedPatterns &fixedPatterns()
{
    static const FixedPatterns compiled;
    return compiled;
}

} // namespace

// What one MarkdownInlines object needs during a parse. The fixed patterns are shared; the
// abbreviation pattern, the titles, the subject cache and the depth are its own.
struct MarkdownInlines::State
{
    const core::JsRegExp &math = fixedPatterns().math;
    const core::JsRegExp &spoiler = fixedPatterns().spoiler;
    const core::JsRegExp &mark = fixedPatterns().mark;
    const core::JsRegExp &subscript = fixedPatterns().subscript;
    const core::JsRegExp &superscript = fixedPatterns().superscript;
    const core::JsRegExp &inlineFootnote = fixedPatterns().inlineFootnote;
    // Set by the constructor if there are abbreviations; match tries it only when titles is not
    // empty.
    core::JsRegExp abbreviation;
    QHash<QString, QString> titles;
    cmark_syntax_extension *extension = nullptr;
    // Nested parses switch between subjects; a few are kept.
    std::vector<Subject> subjects;
    // How many parsedNode calls are open. At kMaxNesting, match no longer tries marks and inline
    // footnotes.
    int depth = 0;

    const Subject &subject(const cmark_node *owner, cmark_chunk *chunk);
    cmark_node *match(cmark_parser *parser, cmark_node *owner, unsigned char character,
                      cmark_inline_parser *inlineParser);
    cmark_node *node(cmark_node_type type, cmark_mem *mem, Payload payload);
    cmark_node *parsedNode(cmark_node_type type, cmark_parser *parser, const QString &content, Payload payload);
};

// Finds or builds the offset tables for a text, so that they are made once and not at each claimed
// byte. The reference points into the subjects vector: a later call may erase or reallocate
// entries, so ask again after anything that can parse.
const Subject &MarkdownInlines::State::subject(const cmark_node *owner, cmark_chunk *chunk)
{
    for (const Subject &known : subjects) {
        if (known.owner == owner && known.data == chunk->data && known.length == chunk->len)
            return known;
    }
    // The oldest entry goes first. An outer text pushed out by nested ones is simply built again
    // when it is next asked for.
    if (subjects.size() >= 4)
        subjects.erase(subjects.begin());
    Subject made;
    made.owner = owner;
    made.data = chunk->data;
    made.length = chunk->len;
    made.text = QString::fromUtf8(reinterpret_cast<const char *>(chunk->data), chunk->len);
    made.unitOfByte.assign(size_t(chunk->len) + 1, 0);
    made.byteOfUnit.reserve(size_t(made.text.size()) + 1);
    // The chunk is valid UTF-8 (it came from a QString), so lead bytes and code points line up.
    qsizetype unit = 0;
    for (qsizetype byte = 0; byte < chunk->len;) {
        const unsigned char lead = chunk->data[byte];
        // The lead byte gives the length of the sequence. Four-byte sequences are code points
        // above U+FFFF, which take a surrogate pair: both units then map back to the first of the
        // four bytes.
        const int bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const int units = bytes == 4 ? 2 : 1;
        for (int k = 0; k < bytes && byte + k < chunk->len; ++k)
            made.unitOfByte[size_t(byte + k)] = unit;
        for (int k = 0; k < units; ++k)
            made.byteOfUnit.push_back(byte);
        byte += bytes;
        unit += units;
    }
    // Entries for the end of the text: a construct that closes at the very end needs its end
    // offset converted to bytes.
    made.unitOfByte[size_t(chunk->len)] = unit;
    made.byteOfUnit.push_back(chunk->len);
    subjects.push_back(std::move(made));
    return subjects.back();
}

// Makes a node that belongs to this extension, which is how the parser finds canContain and
// typeName for it. The node takes over the payload.
cmark_node *MarkdownInlines::State::node(cmark_node_type type, cmark_mem *mem, Payload payload)
{
    cmark_node *made = cmark_node_new_with_mem_and_ext(type, mem, extension);
    cmark_node_set_user_data(made, new Payload(std::move(payload)));
    cmark_node_set_user_data_free_func(made, freePayload);
    return made;
}

// Makes a node and parses content into its children, with the outer parser's reference map and
// options. The text is copied into the node's own buffer, so content may go afterwards. The nested
// parse calls match again with the new node as owner.
cmark_node *MarkdownInlines::State::parsedNode(cmark_node_type type, cmark_parser *parser, const QString &content,
                                               Payload payload)
{
    cmark_node *made = node(type, parser->mem, std::move(payload));
    const QByteArray bytes = content.toUtf8();
    cmark_strbuf_put(&made->content, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    ++depth;
    cmark_parse_inlines(parser, made, parser->refmap, parser->options);
    --depth;
    return made;
}

cmark_node *MarkdownInlines::State::match(cmark_parser *parser, cmark_node *owner, unsigned char character,
                                          cmark_inline_parser *inlineParser)
{
    // The parser offers every byte that any extension claims ("w" and ":" for autolinks, "|" for
    // tables...); without abbreviations only these can start a construct here.
    if (titles.isEmpty() && character != '$' && character != ':' && character != '=' && character != '~'
        && character != '^')
        return nullptr;
    // Valid until a nested parse: the mark and inline footnote branches must not use current or
    // text after parsedNode.
    const Subject &current = subject(owner, cmark_inline_parser_get_chunk(inlineParser));
    const qsizetype byteOffset = cmark_inline_parser_get_offset(inlineParser);
    if (byteOffset < 0 || byteOffset > current.length)
        return nullptr;
    // The patterns work on UTF-16 text and the parser counts bytes, so the offset is converted
    // here and the end of the match is converted back below.
    const qsizetype at = current.unitOfByte[size_t(byteOffset)];
    const QString &text = current.text;
    const NodeTypes &types = nodeTypes();
    cmark_node *made = nullptr;
    QRegularExpressionMatch found;
    // Leaves its result in found for the branch that is taken. A failed try falls through to the
    // later branches, so an abbreviation may also start with "$" or ":".
    const auto tryPattern = [&](const core::JsRegExp &expression) {
        found = expression.matchValid(text, at);
        return found.hasMatch();
    };
    if (character == '$' && tryPattern(math)) {
        const QString tex = found.captured(1);
        // A formula ending in a blank is no formula. The whole match becomes one text node, so its
        // closing "$" is used up and cannot open another formula.
        if (tex.back().isSpace()) {
            made = cmark_node_new_with_mem(CMARK_NODE_TEXT, parser->mem);
            cmark_node_set_literal(made, found.captured(0).toUtf8().constData());
        } else {
            made = node(types.math, parser->mem, {tex, {}});
        }
    } else if (character == ':' && tryPattern(spoiler)) {
        made = node(types.spoiler, parser->mem, {found.captured(1), {}});
    } else if (character == '=' && depth < kMaxNesting && tryPattern(mark)) {
        // The kind is optional in the markup; without it group 2 takes no part in the match.
        const QString kind = found.hasCaptured(2) ? found.captured(2) : QStringLiteral("primary");
        const QString content = found.captured(1);
        // Taken before the nested parse, in UTF-16 units of the outer text.
        const qsizetype end = found.capturedEnd(0);
        made = parsedNode(types.mark, parser, content, {kind, {}});
        found = QRegularExpressionMatch();
        // The subject is looked up anew because the nested parse may have pushed the outer one out
        // of the cache or moved the vector.
        cmark_inline_parser_set_offset(inlineParser, bufsize_t(subject(owner, cmark_inline_parser_get_chunk(inlineParser))
                                                                   .byteOfUnit[size_t(end)]));
        return made;
    } else if (character == '~' && tryPattern(subscript)) {
        made = node(types.subscript, parser->mem, {found.captured(1), {}});
    } else if (character == '^' && tryPattern(superscript)) {
        made = node(types.superscript, parser->mem, {found.captured(1), {}});
    } else if (character == '^' && depth < kMaxNesting && tryPattern(inlineFootnote)) {
        // Reached when the superscript pattern failed at the same "^", so a superscript wins where
        // both could match.
        const QString content = found.captured(1);
        const qsizetype end = found.capturedEnd(0);
        made = parsedNode(types.footnote, parser, content, {});
        cmark_inline_parser_set_offset(inlineParser, bufsize_t(subject(owner, cmark_inline_parser_get_chunk(inlineParser))
                                                                   .byteOfUnit[size_t(end)]));
        return made;
    } else if (!titles.isEmpty() && tryPattern(abbreviation)) {
        // The pattern has no "i" flag, so the captured name has the exact spelling used as the key
        // in titles.
        made = node(types.abbreviation, parser->mem, {found.captured(1), titles.value(found.captured(1))});
    }
    // These branches parsed nothing, so current still holds. With no match the offset stays as it
    // was and the null result lets the parser go on with its own handling.
    if (made)
        cmark_inline_parser_set_offset(inlineParser, bufsize_t(current.byteOfUnit[size_t(found.capturedEnd(0))]));
    return made;
}

namespace {

// The parser knows plain functions only, so the state travels as the extension's private pointer.
cmark_node *matchInline(cmark_syntax_extension *extension, cmark_parser *parser, cmark_node *owner,
                        unsigned char character, cmark_inline_parser *inlineParser)
{
    auto *state = static_cast<MarkdownInlines::State *>(cmark_syntax_extension_get_private(extension));
    return state->match(parser, owner, character, inlineParser);
}

// Marks and inline footnotes take inline children; the other constructs are leaves whose text is
// in the payload.
int canContain(cmark_syntax_extension *, cmark_node *node, cmark_node_type childType)
{
    const NodeTypes &types = nodeTypes();
    const auto type = cmark_node_get_type(node);
    return (type == types.mark || type == types.footnote) && (childType & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
}

// One name for all seven types: kindOf tells them apart. It must differ from the names the tree
// builder compares, such as "table" or "strikethrough".
const char *typeName(cmark_syntax_extension *, cmark_node *)
{
    return "dialect";
}

// Bytes the parser would take for itself: an extension must not claim them (claims are undone
// after each parse, for every extension alike).
bool isCoreSpecial(unsigned char c)
{
    return QByteArrayView("\n\r!\"&'*-.<[\\]_`").contains(char(c));
}

} // namespace

// Collects the names into one pattern and the bytes they start with into the claimed set, then
// wires the callbacks to a new extension.
MarkdownInlines::MarkdownInlines(const QList<MarkdownAbbreviation> &abbreviations) : m_state(new State)
{
    QStringList alternatives;
    // "~" is claimed by the strikethrough extension, which this one precedes; claiming it here too
    // would make the parser ask this extension to close tilde runs.
    QByteArray starts = "$:=^";
    // For a name given twice, the later title replaces the earlier one.
    for (const MarkdownAbbreviation &entry : abbreviations) {
        alternatives.append(escapeForPattern(entry.name));
        m_state->titles.insert(entry.name, entry.title);
        // A claim is for one byte, so a name starting with "Ö" (C3 96) claims C3. The parser then
        // asks at every character with that lead byte, and the pattern decides.
        const QByteArray first = entry.name.left(1).toUtf8();
        if (!first.isEmpty() && !isCoreSpecial(uchar(first.front())) && !starts.contains(first.front())
            && first.front() != '~')
            starts.append(first.front());
    }
    if (!alternatives.isEmpty()) {
        m_state->abbreviation = core::JsRegExp(QLatin1String(patterns::kAbbreviationBefore)
                                                   + alternatives.join(QLatin1Char('|'))
                                                   + QLatin1String(patterns::kAbbreviationAfter),
                                               QStringLiteral("y"));
    }
    // Registers the node types before any parse can need them.
    nodeTypes();
    m_extension = cmark_syntax_extension_new("orvessa_dialect");
    m_state->extension = m_extension;
    // No free function is given: the state stays owned by this object.
    cmark_syntax_extension_set_private(m_extension, m_state, nullptr);
    cmark_syntax_extension_set_match_inline_func(m_extension, matchInline);
    cmark_syntax_extension_set_can_contain_func(m_extension, canContain);
    cmark_syntax_extension_set_get_type_string_func(m_extension, typeName);
    cmark_mem *mem = cmark_get_default_mem_allocator();
    cmark_llist *special = nullptr;
    // The list stores each byte as a pointer value. Going through uchar first keeps C3 from being
    // sign-extended into a different number.
    for (char c : starts)
        special = cmark_llist_append(mem, special, reinterpret_cast<void *>(uintptr_t(uchar(c))));
    cmark_syntax_extension_set_special_inline_chars(m_extension, special);
}

// The extension and its list of claimed bytes come from cmark's default allocator, so they go back
// to it. Nodes made with the extension point to it and must be freed before this runs.
MarkdownInlines::~MarkdownInlines()
{
    cmark_syntax_extension_free(cmark_get_default_mem_allocator(), m_extension);
    delete m_state;
}

// Gives Kind::None for nodes of the parser itself and of other extensions, so it can be asked
// about any node.
MarkdownInlines::Kind MarkdownInlines::kindOf(cmark_node *node)
{
    const NodeTypes &types = nodeTypes();
    const auto type = cmark_node_get_type(node);
    if (type == types.math)
        return Kind::Math;
    if (type == types.spoiler)
        return Kind::Spoiler;
    if (type == types.mark)
        return Kind::Mark;
    if (type == types.subscript)
        return Kind::Subscript;
    if (type == types.superscript)
        return Kind::Superscript;
    if (type == types.footnote)
        return Kind::Footnote;
    if (type == types.abbreviation)
        return Kind::Abbreviation;
    return Kind::None;
}

// Empty for a node without a payload, which addImage relies on when it asks about nodes of other
// kinds.
QString MarkdownInlines::text(cmark_node *node)
{
    const auto *payload = static_cast<const Payload *>(cmark_node_get_user_data(node));
    return payload ? payload->text : QString();
}

QString MarkdownInlines::title(cmark_node *node)
{
    const auto *payload = static_cast<const Payload *>(cmark_node_get_user_data(node));
    return payload ? payload->title : QString();
}

} // namespace articles
