#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace articles {

class DomNode;

// One h2 or h3 of an article, as the outline shows it.
struct NativeArticleHeading
{
    // "article-section-" and the heading's position among all h2 and h3, from 1.
    QString id;
    QString text;
    int level = 2;

    bool operator==(const NativeArticleHeading &) const = default;
};

// A sanitised article: its HTML fragment, the outline of its h2 and h3 headings and the element ids
// that remain, in document order.
struct NativeArticleDocument
{
    QString html;
    QList<NativeArticleHeading> headings;
    QStringList ids;

    bool operator==(const NativeArticleDocument &) const = default;
};

// The one way from article source to a document. format "html" (exactly) reads source as HTML;
// every other value as the site's Markdown dialect. Results are cached for the run: callers with
// the same format and source share one document. Never throws. UI thread only.
std::shared_ptr<const NativeArticleDocument> parseNativeArticle(const QString &source, const QString &format);

// As above; on a miss, tree (when given) receives the sanitised tree the document's HTML was
// written from, and is left alone on a hit.
std::shared_ptr<const NativeArticleDocument> parseNativeArticle(const QString &source, const QString &format,
                                                                std::unique_ptr<DomNode> *tree);

// The uncached parse behind parseNativeArticle; tree as there.
NativeArticleDocument buildNativeArticle(const QString &source, const QString &format,
                                         std::unique_ptr<DomNode> *tree = nullptr);

} // namespace articles
