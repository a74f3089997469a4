#pragma once

#include "articles/article_dom.h"
#include "articles/rich_text_blocks.h"

#include <QWidget>

#include <functional>

namespace articles {

class NativeRichText;

// The view that stands in for element in view's article, or an empty make to lay the element
// out as text.
RichTextReplacement articleElementWidget(NativeRichText &view, const DomNode &element);

// The fence language of a pre element's code class ("language-cpp x" gives "cpp").
QString codeBlockLanguage(const DomNode &pre);
// The title="..." entry of a pre element's data-metadata, else "".
QString codeBlockTitle(const DomNode &pre);

} // namespace articles
