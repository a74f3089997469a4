#include "articles/native_article_document.h"

#include "articles/article_document_cache.h"
#include "articles/article_markdown.h"
#include "articles/article_sanitizer.h"
#include "articles/html_fragment.h"

#include <QSet>

namespace articles {

namespace {

QList<NativeArticleHeading> numberHeadings(DomNode &fragment)
{
    QList<NativeArticleHeading> headings;
    for (DomNode *element : fragment.descendantElements()) {
        const bool h2 = element->name() == QLatin1String("h2");
        if (!h2 && element->name() != QLatin1String("h3"))
            continue;
        const QString id = QStringLiteral("article-section-%1").arg(headings.size() + 1);
        element->setAttribute(QStringLiteral("id"), id);
        headings.append({id, element->textContent().trimmed(), h2 ? 2 : 3});
    }
    return headings;
}

// The first element carrying an id keeps it; empty and repeated ids go.
QStringList dropRepeatedIds(DomNode &fragment)
{
    QStringList ids;
    QSet<QString> seen;
    for (DomNode *element : fragment.descendantElements()) {
        if (!element->hasAttribute(QStringLiteral("id")))
            continue;
        const QString id = element->attribute(QStringLiteral("id"));
        if (id.isEmpty() || seen.contains(id)) {
            element->removeAttribute(QStringLiteral("id"));
            continue;
        }
        seen.insert(id);
        ids.append(id);
    }
    return ids;
}

} // namespace

NativeArticleDocument buildNativeArticle(const QString &source, const QString &format)
{
    std::unique_ptr<DomNode> fragment =
        format == QLatin1String("html") ? parseHtmlFragment(source) : markdownFragment(source);
    sanitize(*fragment);
    NativeArticleDocument document;
    document.headings = numberHeadings(*fragment);
    document.ids = dropRepeatedIds(*fragment);
    document.html = serializeFragment(*fragment);
    return document;
}

std::shared_ptr<const NativeArticleDocument> parseNativeArticle(const QString &source, const QString &format)
{
    const QString key = format + QLatin1Char(':') + source;
    ArticleDocumentCache &cache = documentCache();
    if (auto cached = cache.find(key))
        return cached;
    auto document = std::make_shared<const NativeArticleDocument>(buildNativeArticle(source, format));
    cache.store(key, document);
    return document;
}

} // namespace articles
