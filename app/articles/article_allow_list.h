#pragma once

#include "articles/article_dom.h"

namespace articles {

// Unwraps every element outside the article vocabulary (the dialect's output and the usual text,
// list, table, figure and media elements), drops attributes outside each element's list, and
// empties frames (their content is never shown).
void applyArticleAllowList(DomNode &fragment);

} // namespace articles
