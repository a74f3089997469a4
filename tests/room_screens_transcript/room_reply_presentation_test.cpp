/*
 * Covers how a reply text becomes the parts a transcript shows. Text without markup is split by
 * splitRoomReply, text with markup stays whole as Markdown, and markup longer than 6000 units
 * becomes HTML chunks of top-level blocks, unless an in-page link or a single block keeps it
 * together. Passing true as second argument to RoomReplyPresentation::of splits markup like plain
 * text. The helpers build texts of exact length so that the limits can be met to the unit.
 */
#include "printers.h"
#include "room_context/policy/room_reply.h"
#include "room_screens/transcript/room_reply_presentation.h"

#include <gtest/gtest.h>

using room_screens::RoomReplyPresentation;
using room_screens::roomReplyHasMarkdown;

namespace {

// count paragraphs of the given length, each "**n** " followed by filler, joined by blank lines.
QString paragraphs(int count, int length)
{
    // length includes the bold number and must be at least as long as that prefix: with length 10,
    // paragraph 0 is 6 units of prefix and 4 of filler, paragraph 799 is 8 and 2. The blank lines
    // come on top, two units between neighbours.
    QStringList list;
    for (int i = 0; i < count; ++i) {
        QString paragraph = QStringLiteral("**%1** ").arg(i);
        paragraph += QString(length - paragraph.size(), u'好');
        list.append(paragraph);
    }
    return list.join(QStringLiteral("\n\n"));
}

// text padded with filler in its last paragraph to exactly length units.
QString padded(QString text, qsizetype length)
{
    // text must not be longer than length already, or the filler count turns negative.
    text += QString(length - text.size(), u'好');
    return text;
}

} // namespace

TEST(RoomReplyPresentationTest, MarkdownIsFoundAtLineStartsOrAnywhereForBoldAndLinks)
{
    struct Case
    {
        const char *text;
        bool markdown;
    };
    // List marks and headings need a line start and a following space; numbers may be indented and
    // hashes stop at six. A tilde fence needs the line start, while backticks and a bare pair of
    // asterisks count in mid-line too. A link needs a label and no gap before its address.
    const Case cases[] = {
        {"  3. word", true},
        {"  3.word", false},
        {"##word", false},
        {"## word", true},
        {"###### six", true},
        {"####### seven", false},
        {"intro\n- item", true},
        {"intro\n* item", true},
        {"-item", false},
        {"see 1. not a list", false},
        {"a\n\t12. item", true},
        {"~~~\ncode", true},
        {"x ~~~", false},
        {"so **very** good", true},
        {"a ** b", true},
        {"[站点](https://example.org)", true},
        {"[站点] (https://example.org)", false},
        {"[](x)", false},
        {"inline ``` fence", true},
        {"平常的一句话。", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(roomReplyHasMarkdown(QString::fromUtf8(c.text)), c.markdown);
    }
}

TEST(RoomReplyPresentationTest, PlainRepliesSplitAndMarkdownRepliesStayWhole)
{
    const QString plain = QStringLiteral("今天天气很好。我们去散步吧！你觉得呢？");
    const RoomReplyPresentation parts = RoomReplyPresentation::of(plain);
    EXPECT_FALSE(parts.rich);
    EXPECT_EQ(parts.format, QStringLiteral("markdown"));
    EXPECT_EQ(parts.parts, room_context::splitRoomReply(plain));
    EXPECT_GT(parts.parts.size(), 1);

    // Two stray asterisks are enough to turn the same sentences into one rich part; they need no
    // closing pair.
    const QString bold = plain + QStringLiteral("**");
    const RoomReplyPresentation whole = RoomReplyPresentation::of(bold);
    EXPECT_TRUE(whole.rich);
    EXPECT_EQ(whole.parts, QStringList{bold});

    const RoomReplyPresentation streaming = RoomReplyPresentation::of(bold, true);
    EXPECT_FALSE(streaming.rich);
    EXPECT_EQ(streaming.parts, room_context::splitRoomReply(bold));

    EXPECT_TRUE(RoomReplyPresentation::of(QString()).parts.isEmpty());
    EXPECT_TRUE(RoomReplyPresentation::of(QStringLiteral("  \n ")).parts.isEmpty());
}

TEST(RoomReplyPresentationTest, OnlyMarkdownLongerThan6000UnitsIsChunked)
{
    const QString base = paragraphs(12, 400);
    // The base has 12 x 400 + 11 x 2 = 4822 units, so 1178 of filler bring it to the limit, which
    // still counts as whole.
    const QString exact = padded(base, 6000);
    const RoomReplyPresentation whole = RoomReplyPresentation::of(exact);
    EXPECT_EQ(whole.format, QStringLiteral("markdown"));
    EXPECT_EQ(whole.parts, QStringList{exact});

    const RoomReplyPresentation chunked = RoomReplyPresentation::of(padded(base, 6001));
    EXPECT_TRUE(chunked.rich);
    EXPECT_EQ(chunked.format, QStringLiteral("html"));
    // Twelve paragraphs at six per chunk give two; the padded last one, 1579 units, keeps its
    // chunk well below 6000.
    ASSERT_EQ(chunked.parts.size(), 2);
    EXPECT_EQ(chunked.parts[0].count(QStringLiteral("<p>")), 6);
    EXPECT_EQ(chunked.parts[1].count(QStringLiteral("<p>")), 6);
    EXPECT_TRUE(chunked.parts[0].startsWith(QStringLiteral("<p><strong>0</strong>")));
}

TEST(RoomReplyPresentationTest, ChunksHoldSixBlocksAndNeverGrowPast6000)
{
    // Many short paragraphs: six per chunk, the last one shorter.
    const RoomReplyPresentation many = RoomReplyPresentation::of(paragraphs(800, 10));
    ASSERT_EQ(many.format, QStringLiteral("html"));
    // 800 = 133 x 6 + 2, hence 134 chunks with two paragraphs in the last.
    ASSERT_EQ(many.parts.size(), 134);
    for (qsizetype i = 0; i + 1 < many.parts.size(); ++i)
        ASSERT_EQ(many.parts[i].count(QStringLiteral("<p>")), 6) << i;
    EXPECT_EQ(many.parts.last().count(QStringLiteral("<p>")), 2);

    // Long paragraphs: a block that would carry its chunk past 6000 starts the next one.
    const RoomReplyPresentation large = RoomReplyPresentation::of(paragraphs(3, 2500));
    ASSERT_EQ(large.parts.size(), 2);
    // Two paragraphs take 5000 units plus tags; a third would bring the chunk past 7500.
    EXPECT_EQ(large.parts[0].count(QStringLiteral("<p>")), 2);
    EXPECT_EQ(large.parts[1].count(QStringLiteral("<p>")), 1);
    EXPECT_LE(large.parts[0].size(), 6000);
}

TEST(RoomReplyPresentationTest, InPageLinksAndSingleBlocksKeepTheReplyWhole)
{
    const QString contents = QStringLiteral("[目录](#part-2)\n\n") + paragraphs(20, 400);
    // At over 8000 units the text is long enough for chunks; it is the link to #part-2 that
    // prevents them.
    const RoomReplyPresentation linked = RoomReplyPresentation::of(contents);
    EXPECT_EQ(linked.format, QStringLiteral("markdown"));
    EXPECT_EQ(linked.parts, QStringList{contents});

    QString list;
    while (list.size() <= 7000)
        list += QStringLiteral("- **项**目 ") + QString(40, u'长') + u'\n';
    // An item is 50 units, so the loop stops at 7050. The items form one list, a single top-level
    // block that offers no place to cut.
    const RoomReplyPresentation single = RoomReplyPresentation::of(list);
    EXPECT_EQ(single.format, QStringLiteral("markdown"));
    EXPECT_EQ(single.parts, QStringList{list});
}
