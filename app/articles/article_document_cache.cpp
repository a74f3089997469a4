/*
 * Keeps documents in a list ordered from oldest to newest use, with a hash from key to list
 * position for direct lookup.
 */
#include "articles/article_document_cache.h"

namespace articles {

ArticleDocumentCache &documentCache()
{
    static ArticleDocumentCache cache;
    return cache;
}

std::shared_ptr<const NativeArticleDocument> ArticleDocumentCache::find(const QString &key)
{
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return nullptr;
    // splice relinks the node without copying, so the iterator held in the index stays valid.
    m_order.splice(m_order.end(), m_order, *found);
    return m_order.back().document;
}

void ArticleDocumentCache::store(const QString &key, std::shared_ptr<const NativeArticleDocument> document)
{
    // A key already present keeps its document and its place in the order.
    if (key.size() >= kMaxKeyLength || m_index.contains(key))
        return;
    m_order.push_back({key, std::move(document)});
    m_index.insert(key, std::prev(m_order.end()));
    m_characters += weight(m_order.back());
    while (qsizetype(m_order.size()) > kMaxEntries || m_characters > kMaxCharacters) {
        m_characters -= weight(m_order.front());
        m_index.remove(m_order.front().key);
        m_order.pop_front();
    }
}

} // namespace articles
