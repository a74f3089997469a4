/*
 * Stores a factory in the context, so code holding only the context can build a NativeRichText
 * from a body config.
 */
#include "articles/article_body.h"

#include "articles/native_rich_text.h"
#include "core/app_context.h"

namespace articles {

void installArticleBody(core::AppContext &context)
{
    context.articleBody = [](core::ArticleBodyConfig body, QWidget *parent) -> QWidget * {
        return new NativeRichText(NativeRichTextConfig{std::move(body), /*showOutline*/ true}, parent);
    };
}

} // namespace articles
