/*
 * Turns article source into a sanitised HTML document with its outline and id list, and caches it.
 * On a miss the source is parsed into one tree, which the later steps change in place: it is
 * sanitised, its headings are numbered, surplus ids are dropped, and only then is it serialised.
 * The HTML, outline and ids therefore depend on that order.
 */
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
    fragment.visitDescendantElements([&headings](DomNode *element) {
        const bool h2 = element->name() == QLatin1String("h2");
        if (!h2 && element->name() != QLatin1String("h3"))
            return false;
        // The size is read before the append, so h2, h3, h2 get 1, 2, 3 in one sequence across
        // both levels. Any id the heading had is overwritten.
        const QString id = QStringLiteral("article-section-%1").arg(headings.size() + 1);
        element->setAttribute(QStringLiteral("id"), id);
        headings.append({id, element->textContent().trimmed(), h2 ? 2 : 3});
        return false;
    });
    return headings;
}

// The first element carrying an id keeps it; empty and repeated ids go.
QStringList dropRepeatedIds(DomNode &fragment)
{
    QStringList ids;
    // A QSet has no order, so it only answers the look-up while ids keeps document order.
    QSet<QString> seen;
    fragment.visitDescendantElements([&](DomNode *element) {
        if (!element->hasAttribute(QStringLiteral("id")))
            return false;
        const QString id = element->attribute(QStringLiteral("id"));
        if (id.isEmpty() || seen.contains(id)) {
            element->removeAttribute(QStringLiteral("id"));
            return false;
        }
        seen.insert(id);
        ids.append(id);
        return false;
    });
    return ids;
}

} // namespace

NativeArticleDocument buildNativeArticle(const QString &source, const QString &format, std::unique_ptr<DomNode> *tree)
{
    std::unique_ptr<DomNode> fragment =
        format == QLatin1String("html") ? parseHtmlFragment(source) : markdownFragment(source);
    sanitize(*fragment);
    NativeArticleDocument document;
    document.headings = numberHeadings(*fragment);
    // Must follow numberHeadings: run earlier, it would list heading ids that the numbering then
    // replaces.
    document.ids = dropRepeatedIds(*fragment);
    document.html = serializeFragment(*fragment);
    // Handed over last, since the steps above still read the tree.
    if (tree)
        *tree = std::move(fragment);
    return document;
}

std::shared_ptr<const NativeArticleDocument> parseNativeArticle(const QString &source, const QString &format,
                                                                std::unique_ptr<DomNode> *tree)
{
    // The format is part of the key because the same source parses differently as HTML and as
    // Markdown.
    const QString key = format + QLatin1Char(':') + source;
    ArticleDocumentCache &cache = documentCache();
    if (auto cached = cache.find(key))
        return cached;
    auto document = std::make_shared<const NativeArticleDocument>(buildNativeArticle(source, format, tree));
    cache.store(key, document);
    return document;
}

std::shared_ptr<const NativeArticleDocument> parseNativeArticle(const QString &source, const QString &format)
{
    return parseNativeArticle(source, format, nullptr);
}

} // namespace articles
