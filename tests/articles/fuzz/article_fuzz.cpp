// The article parser under libFuzzer: every input goes through both formats and the address
// filter; the sanitised result, parsed again, must hold no removed element and no handler.
#include "articles/article_dom.h"
#include "articles/article_markdown.h"
#include "articles/html_fragment.h"
#include "articles/native_article_document.h"
#include "site_shell/native_article_url.h"
#include "articles/native_bilibili_url.h"

#include <QSet>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

void expectInert(const QString &html)
{
    static const QSet<QString> removed = {
        QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("object"), QStringLiteral("embed"),
        QStringLiteral("form"), QStringLiteral("button"), QStringLiteral("input"), QStringLiteral("select"),
        QStringLiteral("textarea"), QStringLiteral("meta"), QStringLiteral("link"), QStringLiteral("base"),
        QStringLiteral("svg"), QStringLiteral("math"), QStringLiteral("canvas"), QStringLiteral("noscript")};
    const auto fragment = articles::parseHtmlFragment(html);
    for (const articles::DomNode *element : fragment->descendantElements()) {
        bool bad = removed.contains(element->name());
        for (const auto &attribute : element->attributes())
            bad = bad || attribute.first.startsWith(QLatin1String("on")) || attribute.first == QLatin1String("style");
        if (bad) {
            std::fprintf(stderr, "active content survived: <%s>\n", qPrintable(element->name()));
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString source = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString fromMarkdown = articles::buildNativeArticle(source, QStringLiteral("markdown")).html;
    expectInert(fromMarkdown);
    // The Markdown path skips parsing its own HTML again: it must end where that parse would.
    if (articles::buildNativeArticle(articles::markdown(source), QStringLiteral("html")).html != fromMarkdown) {
        std::fprintf(stderr, "the Markdown tree differs from its parsed HTML\n");
        std::abort();
    }
    expectInert(articles::buildNativeArticle(source, QStringLiteral("html")).html);
    const QString url = site_shell::nativeArticleUrl(source, size % 2 == 0);
    if (!url.isEmpty() && url.size() > source.size() + 6)
        std::abort();
    articles::nativeBilibiliUrl(source);
    return 0;
}
