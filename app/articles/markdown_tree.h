#pragma once

#include "articles/article_dom.h"
#include "articles/markdown_blocks.h"

#include <memory>

namespace articles {

// Parses the planned text as CommonMark with the GitHub extensions (tables, task items,
// strikethrough, extended autolinks, footnotes) and the dialect's inlines, and builds the HTML
// the dialect defines straight into a fragment: the plan's blocks stand where their tokens were,
// containers hold what lies between their two tokens, alerts are divs, every line break is a br,
// raw HTML is text. The plan's blocks are moved out. parseStable, when given, tells whether an
// HTML parser would build this same tree from its serialisation (not so for a link inside a link
// or a block inside inline content, which the parser moves).
std::unique_ptr<DomNode> buildMarkdownTree(MarkdownBlockPlan &plan, const QList<MarkdownAbbreviation> &abbreviations,
                                           bool *parseStable = nullptr);

} // namespace articles
