/*
 * Two least-recently-used stores, one for parsed replies and one for decoded images, share the Lru
 * template. A lookup tries the store first; on a miss it computes the value, keeps it if it fits
 * the size limit and returns it either way. The list holds the use order and the hash points into
 * it, so both must change together.
 */
#include "room_screens/transcript/room_message_cache.h"

#include "articles/native_article_document.h"
#include "room_screens/base/room_image_data.h"

namespace room_screens {

template<typename Value>
const Value *RoomMessageCache::Lru<Value>::find(const QString &key)
{
    const auto found = index.constFind(key);
    if (found == index.cend())
        return nullptr;
    // Splicing moves the node without invalidating its iterator, so the index needs no update.
    entries.splice(entries.end(), entries, *found);
    return &entries.back().value;
}

// The key must not be present yet; both callers insert only after find() has missed. Eviction
// takes from the front until both limits hold, so a value dearer than maxCost would empty the
// store, itself included. The callers therefore check the size first.
template<typename Value>
void RoomMessageCache::Lru<Value>::insert(QString key, Value value, qint64 cost, int maxCount, qint64 maxCost)
{
    entries.push_back(Entry{key, std::move(value), cost});
    index.insert(std::move(key), std::prev(entries.end()));
    total += cost;
    while (qsizetype(entries.size()) > maxCount || total > maxCost) {
        total -= entries.front().cost;
        // The index entry goes first, since its key is read from the node that pop_front()
        // destroys.
        index.remove(entries.front().key);
        entries.pop_front();
    }
}

template<typename Value>
void RoomMessageCache::Lru<Value>::clear()
{
    entries.clear();
    index.clear();
    total = 0;
}

std::shared_ptr<const RoomReplyPresentation> RoomMessageCache::reply(const QString &text)
{
    if (const auto *found = m_replies.find(text))
        return *found;
    auto presentation = std::make_shared<const RoomReplyPresentation>(RoomReplyPresentation::of(text));
    // A reply of 1000 units split into parts of 600 and 390 costs 1990.
    qint64 cost = text.size();
    for (const QString &part : presentation->parts)
        cost += part.size();
    if (cost <= kMaxReplyCost)
        m_replies.insert(text, presentation, cost, kMaxReplies, kMaxReplyCost);
    return presentation;
}

bool RoomMessageCache::prepareReply(const QString &text)
{
    if (m_replies.index.contains(text))
        return true;
    // The first call for a chunkable text parses it and returns false. The second finds it in
    // m_parsedAhead and goes on to build the presentation. Preparing another chunkable text in
    // between replaces the mark, and the first one then parses again.
    if (text != m_parsedAhead && roomReplyMayChunk(text)) {
        articles::parseNativeArticle(text, QStringLiteral("markdown"));
        m_parsedAhead = text;
        return false;
    }
    reply(text);
    m_parsedAhead.clear();
    return true;
}

QByteArray RoomMessageCache::image(const QString &dataUrl)
{
    if (const auto *found = m_images.find(dataUrl))
        return *found;
    // If decoding throws, nothing has been inserted and the store is unchanged.
    QByteArray bytes = roomImageDataBytes(dataUrl);
    if (bytes.size() <= kMaxImageBytes)
        m_images.insert(dataUrl, bytes, bytes.size(), kMaxImages, kMaxImageBytes);
    return bytes;
}

void RoomMessageCache::clear()
{
    m_replies.clear();
    m_images.clear();
    m_parsedAhead.clear();
}

} // namespace room_screens
