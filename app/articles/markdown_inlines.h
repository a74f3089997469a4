#pragma once

#include "articles/markdown_blocks.h"

#include <QList>
#include <QString>

struct cmark_syntax_extension;
struct cmark_node;

namespace articles {

// The dialect's inline constructs as a CommonMark parser extension, tried before the parser's own
// at each position where one can start: inline math, spoilers, marks, sub- and superscripts,
// inline footnotes and the defined abbreviations. The nodes it makes carry their text in a
// payload (markdownInlinePayload); marks and inline footnotes hold their content as children,
// parsed again with every inline construct.
class MarkdownInlines
{
public:
    enum class Kind { None, Math, Spoiler, Mark, Subscript, Superscript, Footnote, Abbreviation };

    explicit MarkdownInlines(const QList<MarkdownAbbreviation> &abbreviations);
    ~MarkdownInlines();
    MarkdownInlines(const MarkdownInlines &) = delete;
    MarkdownInlines &operator=(const MarkdownInlines &) = delete;

    // Owned by this object; attach it to a parser before the core extensions.
    cmark_syntax_extension *extension() const { return m_extension; }

    static Kind kindOf(cmark_node *node);
    // Math, spoiler, script and abbreviation text; a mark's kind.
    static QString text(cmark_node *node);
    // An abbreviation's title.
    static QString title(cmark_node *node);

    struct State;

private:
    cmark_syntax_extension *m_extension = nullptr;
    State *m_state = nullptr;
};

} // namespace articles
