#include "articles/article_body.h"

#include "articles/native_rich_text.h"
#include "core/app_context.h"

namespace articles {

void installArticleBody(core::AppContext &context)
{
    context.articleBody = [](core::ArticleBodyConfig body, QWidget *parent) -> QWidget * {
        NativeRichTextConfig config;
        config.source = std::move(body.source);
        config.format = std::move(body.format);
        config.siteUrl = std::move(body.siteUrl);
        config.anchor = std::move(body.anchor);
        config.onLink = std::move(body.onLink);
        config.headers = std::move(body.headers);
        config.showOutline = true;
        return new NativeRichText(std::move(config), parent);
    };
}

} // namespace articles
