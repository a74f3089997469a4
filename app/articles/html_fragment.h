#pragma once

#include "articles/article_dom.h"

#include <QString>

#include <memory>

namespace articles {

// Parses html as an HTML5 fragment in the context of a div element into a fragment node whose
// children are the fragment's top-level nodes. Comments are dropped.
std::unique_ptr<DomNode> parseHtmlFragment(const QString &html);

// The children of fragment, one after another, by the HTML fragment serialisation algorithm.
QString serializeFragment(const DomNode &fragment);

} // namespace articles
