#pragma once

#include "room_screens/transcript/room_reply_presentation.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <list>
#include <memory>

namespace room_screens {

// The presentations of recent replies and the decoded bytes of recent inline images, each kept
// in use order and bounded by count and by size. One per transcript view (and one for the room
// page's image preview); anything larger than a whole cache passes through without being kept.
class RoomMessageCache
{
public:
    static constexpr int kMaxReplies = 128;
    // UTF-16 units: an entry costs its reply text plus all its parts.
    static constexpr qint64 kMaxReplyCost = 262144;
    static constexpr int kMaxImages = 24;
    static constexpr qint64 kMaxImageBytes = 8388608;

    std::shared_ptr<const RoomReplyPresentation> reply(const QString &text);
    // One slice of what reply(text) does, for idle time: a reply that may be chunked has its
    // article parse done first (the run's article cache keeps it) and its presentation on the
    // next call. True once reply(text) is cheap.
    bool prepareReply(const QString &text);
    // Throws core::FormatError "Expected a Base64 image" for a URL that is not a Base64 data URL
    // and "Invalid Base64 data" for bad data.
    QByteArray image(const QString &dataUrl);
    void clear();

    int replyCount() const { return int(m_replies.entries.size()); }
    qint64 replyCost() const { return m_replies.total; }
    bool hasReply(const QString &text) const { return m_replies.index.contains(text); }
    int imageCount() const { return int(m_images.entries.size()); }
    qint64 imageBytes() const { return m_images.total; }
    bool hasImage(const QString &dataUrl) const { return m_images.index.contains(dataUrl); }

private:
    // Least recently used first; a hit moves its entry to the back.
    template<typename Value>
    struct Lru
    {
        struct Entry
        {
            QString key;
            Value value;
            qint64 cost;
        };
        std::list<Entry> entries;
        QHash<QString, typename std::list<Entry>::iterator> index;
        qint64 total = 0;

        const Value *find(const QString &key);
        void insert(QString key, Value value, qint64 cost, int maxCount, qint64 maxCost);
        void clear();
    };

    Lru<std::shared_ptr<const RoomReplyPresentation>> m_replies;
    Lru<QByteArray> m_images;
    QString m_parsedAhead;
};

} // namespace room_screens
