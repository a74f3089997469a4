#pragma once

#include "articles/article_dom.h"

namespace articles {

// Removes active content from a parsed article fragment in place: scripts, forms, plug-ins,
// inline styles and event handlers go, every address passes nativeArticleUrl, frames are kept
// only on https with a bounded height. Then, since other users write articles, an allow-list:
// elements outside the article vocabulary are unwrapped (their content stays) and attributes
// outside each element's list are dropped.
void sanitize(DomNode &fragment);

} // namespace articles
