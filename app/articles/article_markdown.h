#pragma once

#include "articles/article_dom.h"

#include <QString>

#include <memory>

namespace articles {

// The site's Markdown dialect to HTML: CommonMark and GitHub Flavored Markdown with containers,
// media lines, TeX math, spoilers, marks, sub- and superscripts, inline footnotes and
// abbreviations, and no raw HTML. The result still goes through the sanitiser.
QString markdown(const QString &source);

// The same as a fragment: what parsing markdown's HTML as a fragment gives, without the
// round trip through text (which costs as much again as the Markdown step itself).
std::unique_ptr<DomNode> markdownFragment(const QString &source);

} // namespace articles
