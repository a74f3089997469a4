#pragma once

#include "articles/native_article_document.h"

#include <QHash>
#include <QString>

#include <list>
#include <memory>

namespace articles {

// The run-wide cache of parsed articles: key is format + ":" + source. It holds at most 64
// documents and at most 1,048,576 UTF-16 units of keys and HTML together; keys of 131,072 units
// or more are never stored, so one long article cannot push the rest out. A hit makes its entry
// the newest; eviction takes the oldest first.
class ArticleDocumentCache
{
public:
    static constexpr qsizetype kMaxEntries = 64;
    static constexpr qsizetype kMaxCharacters = 1048576;
    static constexpr qsizetype kMaxKeyLength = 131072;

    std::shared_ptr<const NativeArticleDocument> find(const QString &key);
    // Stores document as the newest entry (unless the key is too long), then evicts.
    void store(const QString &key, std::shared_ptr<const NativeArticleDocument> document);

    qsizetype count() const { return qsizetype(m_order.size()); }
    qsizetype characters() const { return m_characters; }

private:
    struct Entry
    {
        QString key;
        std::shared_ptr<const NativeArticleDocument> document;
    };
    using Order = std::list<Entry>;

    static qsizetype weight(const Entry &entry) { return entry.key.size() + entry.document->html.size(); }

    Order m_order;
    QHash<QString, Order::iterator> m_index;
    qsizetype m_characters = 0;
};

// The run's one cache, made at its first use.
ArticleDocumentCache &documentCache();

} // namespace articles
