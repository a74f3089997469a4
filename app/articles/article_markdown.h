#pragma once

#include <QString>

namespace articles {

// The site's Markdown dialect to HTML: CommonMark and GitHub Flavored Markdown with containers,
// media lines, TeX math, spoilers, marks, sub- and superscripts, inline footnotes and
// abbreviations, and no raw HTML. The result still goes through the sanitiser.
QString articleMarkdown(const QString &source);

} // namespace articles
