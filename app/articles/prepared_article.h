#pragma once

#include "articles/article_dom.h"
#include "articles/native_article_document.h"
#include "articles/rich_text_blocks.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace articles {

// A document as the rich-text view reads it: its HTML parsed back, the n-th details element keyed
// "details-" n (in "data-native-details", which the document's HTML then carries too), and its
// ids with the details around each. The same for every view of one document, so it is made once
// per document; the few most recent are kept.
struct PreparedArticle
{
    std::shared_ptr<const NativeArticleDocument> document;
    std::shared_ptr<const DomNode> fragment;
    // The id of the first element, or "".
    QString firstId;
    QSet<QString> ids;
    // The details keys around each id, innermost first.
    QHash<QString, QStringList> enclosingDetails;
    // The details keys of the elements with the "open" attribute.
    QSet<QString> openDetails;
    // What each top-level node's height is guessed from before its blocks are built.
    std::vector<RichTextSketch> sketches;
};

std::shared_ptr<const PreparedArticle> prepareArticle(const std::shared_ptr<const NativeArticleDocument> &source);

// The prepared form of an article's source, its document through parseNativeArticle. Where that
// parse was a miss, its sanitised tree stands in for reading the HTML back when it is the same.
std::shared_ptr<const PreparedArticle> prepareNativeArticle(const QString &source, const QString &format);

} // namespace articles
