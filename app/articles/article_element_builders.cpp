#include "articles/article_element_builders.h"

#include "articles/native_rich_text.h"

namespace articles {

RichTextReplacement articleElementWidget(NativeRichText &view, const DomNode &element)
{
    Q_UNUSED(view);
    Q_UNUSED(element);
    return {};
}

} // namespace articles
