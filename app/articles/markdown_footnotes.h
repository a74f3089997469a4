#pragma once

#include "articles/article_dom.h"

namespace articles {

// Gives labelled and inline footnotes one numbering by order of first reference and one list at
// the end of the fragment ("section.footnotes > ol"), with the final ids "article-footnote-" + n
// and, for inline footnotes' references, the same + "-ref".
void footnotes(DomNode &fragment);

} // namespace articles
