/*
 * Pins down the limits of RoomMessageCache, which keeps reply presentations and decoded image
 * bytes with separate counts and totals. Both kinds are bounded by number of entries and by total
 * size, make room by dropping older entries, and hand an oversized entry to the caller without
 * storing it.
 */
#include "core/failures.h"
#include "printers.h"
#include "room_screens/transcript/room_message_cache.h"

#include <gtest/gtest.h>

using room_screens::RoomMessageCache;

namespace {

QString dataUrl(const QByteArray &bytes)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

TEST(RoomMessageCacheTest, KeepsThe128MostRecentlyUsedReplies)
{
    RoomMessageCache cache;
    const auto first = cache.reply(QStringLiteral("回复0。"));
    // Together with the first reply this fills the cache to exactly 128 without an eviction.
    for (int i = 1; i < 128; ++i)
        cache.reply(QStringLiteral("回复%1。").arg(i));
    EXPECT_EQ(cache.replyCount(), 128);
    // A hit hands out the stored presentation and makes it the most recent.
    EXPECT_EQ(cache.reply(QStringLiteral("回复0。")), first);

    cache.reply(QStringLiteral("新的回复。"));
    EXPECT_EQ(cache.replyCount(), 128);
    EXPECT_TRUE(cache.hasReply(QStringLiteral("回复0。")));
    // The hit above renewed reply 0, which left reply 1 as the oldest and the one to go.
    EXPECT_FALSE(cache.hasReply(QStringLiteral("回复1。")));
    EXPECT_TRUE(cache.hasReply(QStringLiteral("新的回复。")));
}

TEST(RoomMessageCacheTest, CostsCountTextAndPartsAndBoundTheTotal)
{
    RoomMessageCache cache;
    // A plain text without sentence ends is one part: it costs twice its length.
    const QString a(60000, u'a');
    const QString b(60000, u'b');
    const QString c(20000, u'c');
    cache.reply(a);
    cache.reply(b);
    EXPECT_EQ(cache.replyCost(), 240000);
    cache.reply(c);
    // The third text costs 40000, and 240000 + 40000 is past the bound, so the oldest entry goes:
    // 280000 - 120000 = 160000.
    EXPECT_FALSE(cache.hasReply(a));
    EXPECT_EQ(cache.replyCost(), 160000);

    // Larger than the whole cache: handed out, never stored, nothing evicted.
    const QString huge(131073, u'h');
    // Its cost would be 2 x 131073 = 262146. Evicting for it would empty the cache and still not
    // make it fit.
    const auto presentation = cache.reply(huge);
    EXPECT_EQ(presentation->parts.join(QString()).size(), 131073);
    EXPECT_FALSE(cache.hasReply(huge));
    EXPECT_TRUE(cache.hasReply(b));
    EXPECT_TRUE(cache.hasReply(c));
    EXPECT_EQ(cache.replyCost(), 160000);

    cache.clear();
    EXPECT_EQ(cache.replyCount(), 0);
    EXPECT_EQ(cache.replyCost(), 0);
}

TEST(RoomMessageCacheTest, ImagesDecodeStrictBase64DataUrlsOnly)
{
    RoomMessageCache cache;
    // Eight Base64 characters give the six bytes counted below. They are a bare GIF signature, so
    // the cache decodes the Base64 and leaves the picture itself unexamined.
    EXPECT_EQ(cache.image(QStringLiteral("data:image/gif;base64,R0lGODlh")), QByteArray("GIF89a"));
    EXPECT_EQ(cache.imageBytes(), 6);
    struct Case
    {
        const char *url;
        const char *message;
    };
    const Case cases[] = {
        {"data:image/png,R0lGODlh", "Expected a Base64 image"},
        {"https://example.org/a.png", "Expected a Base64 image"},
        {"data:image/png;base64,R0lGO@lh", "Invalid Base64 data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        try {
            cache.image(QString::fromLatin1(c.url));
            // Reached when nothing was thrown. It is non-fatal, so the remaining cases still run.
            ADD_FAILURE() << "decoded";
        } catch (const core::FormatError &error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message));
        }
    }
    EXPECT_EQ(cache.imageCount(), 1);
}

TEST(RoomMessageCacheTest, ImagesAreBoundedByCountAndBytesAndHugeOnesBypass)
{
    RoomMessageCache cache;
    for (int i = 0; i < 25; ++i)
        cache.image(dataUrl(QByteArray(10, char('a' + i))));
    EXPECT_EQ(cache.imageCount(), 24);
    EXPECT_FALSE(cache.hasImage(dataUrl(QByteArray(10, 'a'))));

    const QString big = dataUrl(QByteArray(5'000'000, 'x'));
    cache.image(big);
    cache.image(dataUrl(QByteArray(5'000'000, 'y')));
    // The count bound would drop older ten-byte images first; it is the byte total of the two big
    // ones, 10,000,000, that pushes this one out.
    EXPECT_FALSE(cache.hasImage(big));
    EXPECT_LE(cache.imageBytes(), RoomMessageCache::kMaxImageBytes);

    const QString over = dataUrl(QByteArray(RoomMessageCache::kMaxImageBytes + 1, 'z'));
    const qint64 before = cache.imageBytes();
    // Asked twice, since the first call stores nothing and the second has to decode again with the
    // same result.
    EXPECT_EQ(cache.image(over).size(), RoomMessageCache::kMaxImageBytes + 1);
    EXPECT_EQ(cache.image(over).size(), RoomMessageCache::kMaxImageBytes + 1);
    EXPECT_FALSE(cache.hasImage(over));
    EXPECT_EQ(cache.imageBytes(), before);
}
