#pragma once

#include "articles/article_dom.h"

#include <QString>

#include <memory>

namespace articles {

// The element of a media line (a "::media", "::iframe" or "::bilibili" directive or a one-line
// iframe tag): an "ov-media" or iframe element, or a paragraph of the trimmed line as plain text
// when the line has neither form.
std::unique_ptr<DomNode> buildMediaLine(const QString &line);

// The element of a container of kind with its title: a details element with its summary, a gallery
// div, or a callout div with its title paragraph. Its blocks are appended after these.
std::unique_ptr<DomNode> buildContainer(const QString &kind, const QString &title);

// The title a container opening line gives: the text after a blank, else the text in brackets,
// else the kind's default title ("" for a gallery); brackets around the text are dropped.
QString containerTitle(const QString &kind, const QString &afterBlank, const QString &inBrackets);

} // namespace articles
