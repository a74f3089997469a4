#pragma once

#include "articles/article_dom.h"
#include "articles/code_block_frame.h"
#include "articles/rich_text_blocks.h"

namespace articles {

class NativeRichText;

// The view that stands in for element in view's article, or an empty make to lay the element
// out as text.
RichTextReplacement articleElementWidget(NativeRichText &view, const DomNode &element);

} // namespace articles
