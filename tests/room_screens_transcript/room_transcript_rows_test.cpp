/*
 * Exercises the list model behind the transcript. RoomTranscriptIndex sorts turns into two
 * RoomTranscriptRows, recent in the given order and history reversed, and gets reply presentations
 * through a shared RoomMessageCache. A rows object takes its turns with update(), which keeps the
 * rows of the unchanged leading turns, and expands further turns when rowAt() or complete()
 * reaches for them; prepareAhead() works on the replies of coming turns without expanding them.
 * turnStarts() and keys() describe the expanded part and have to shrink and grow together with the
 * rows.
 */
#include "printers.h"
#include "room_screens/transcript/room_message_cache.h"
#include "room_screens/transcript/room_transcript_rows.h"

#include <gtest/gtest.h>

using core::ChatTurn;
using room_screens::RoomMessageCache;
using room_screens::RoomTranscriptIndex;
using room_screens::RoomTranscriptRowKey;
using room_screens::RoomTranscriptRowKind;
using room_screens::RoomTranscriptRows;
using Kind = RoomTranscriptRowKind;

namespace {

const QString kThreeParts = QStringLiteral("第一句。第二句！第三句？");

// With the defaults a turn yields three rows, question, one reply part and actions, which is the
// arithmetic behind many row numbers in the tests below.
ChatTurn turn(const QString &id, const QString &user = QStringLiteral("问"), const QString &reply = QStringLiteral("答。"),
              bool image = false, bool pending = false)
{
    ChatTurn::Fields f;
    f.id = id;
    f.user = user;
    f.assistant = reply;
    f.pending = pending;
    if (image)
        f.image = core::Json{{"url", "/a.png"}};
    return ChatTurn(f);
}

// Every row of rows, expanded as far as asked, as "kind:part:turn".
QStringList shape(RoomTranscriptRows &rows)
{
    // Indexed by the enum value, so the order here has to match RoomTranscriptRowKind.
    static const char *names[] = {"image", "question", "reply", "actions", "pending"};
    QStringList out;
    // rowAt() expands on demand and returns null past the end, so walking to null leaves the list
    // complete.
    for (int i = 0; const auto *row = rows.rowAt(i); ++i)
        out.append(QStringLiteral("%1:%2:%3").arg(QLatin1String(names[int(row->kind)])).arg(row->part).arg(row->turn.id()));
    return out;
}

struct IndexRig
{
    // Declared before the index because members are built in this order and the index is given the
    // cache; it also outlives the index.
    RoomMessageCache cache;
    RoomTranscriptIndex index{cache};
};

} // namespace

TEST(RoomTranscriptRowsTest, AFullTurnHasSevenRowsInKindOrderOrItsReverse)
{
    IndexRig rig;
    const QList<ChatTurn> turns{turn(QStringLiteral("t"), QStringLiteral("问"), kThreeParts, true, true)};
    rig.index.recent().update(turns);
    EXPECT_EQ(shape(rig.index.recent()), (QStringList{"image:0:t", "question:0:t", "reply:0:t", "reply:1:t", "reply:2:t",
                                                      "actions:0:t", "pending:0:t"}));
    // The reversal reaches into the turn: reply parts run backwards as well, so part 2 precedes
    // part 0.
    rig.index.history().update(turns);
    EXPECT_EQ(shape(rig.index.history()), (QStringList{"pending:0:t", "actions:0:t", "reply:2:t", "reply:1:t", "reply:0:t",
                                                       "question:0:t", "image:0:t"}));

    const auto *reply = rig.index.recent().rowAt(3);
    EXPECT_EQ(reply->partCount, 3);
    EXPECT_FALSE(reply->rich);
    EXPECT_EQ(reply->format, QStringLiteral("markdown"));
    const auto *actions = rig.index.recent().rowAt(5);
    EXPECT_EQ(actions->partCount, 0);
    // Part numbers start at 0, so three parts end at 2 and a key for part 3 finds nothing.
    EXPECT_EQ(rig.index.recent().indexOf({Kind::Reply, 2, QStringLiteral("t")}), 4);
    EXPECT_EQ(rig.index.recent().indexOf({Kind::Reply, 3, QStringLiteral("t")}), std::nullopt);
}

TEST(RoomTranscriptRowsTest, OpenersHaveNoQuestionAndEmptyRepliesNoReplyRow)
{
    IndexRig rig;
    // Empty texts drop their own row and leave the actions row in place. The third turn holds two
    // sentences, but its bold mark keeps them in one rich reply row, number 5.
    rig.index.recent().update({turn(QStringLiteral("o"), QString(), QStringLiteral("你好。")),
                               turn(QStringLiteral("e"), QStringLiteral("在吗"), QString()),
                               turn(QStringLiteral("m"), QStringLiteral("表格"), QStringLiteral("**粗体**。再一句。"))});
    EXPECT_EQ(shape(rig.index.recent()), (QStringList{"reply:0:o", "actions:0:o", "question:0:e", "actions:0:e",
                                                      "question:0:m", "reply:0:m", "actions:0:m"}));
    EXPECT_TRUE(rig.index.recent().rowAt(5)->rich);
}

TEST(RoomTranscriptRowsTest, RowsExpandLazilyAndTheCountIsKnownOnlyAtTheEnd)
{
    IndexRig rig;
    RoomTranscriptRows &rows = rig.index.recent();
    // An empty list has a known count of 0 from the start, unlike a filled one whose turns are not
    // yet expanded.
    EXPECT_EQ(rows.rowAt(0), nullptr);
    EXPECT_EQ(rows.completeRowCount(), 0);

    rows.update({turn(QStringLiteral("a")), turn(QStringLiteral("b")), turn(QStringLiteral("c"))});
    EXPECT_EQ(rows.completeRowCount(), std::nullopt);
    ASSERT_NE(rows.rowAt(0), nullptr);
    EXPECT_EQ(rows.expanded(), 1);
    // One more entry than there are expanded turns: the last is where the next turn will begin.
    EXPECT_EQ(rows.turnStarts(), (QList<int>{0, 3}));
    // Row 2 is already there, yet the later turns are not expanded.
    ASSERT_NE(rows.rowAt(2), nullptr);
    EXPECT_EQ(rows.completeRowCount(), std::nullopt);
    rows.complete();
    EXPECT_EQ(rows.completeRowCount(), 9);
    EXPECT_EQ(rows.turnStarts(), (QList<int>{0, 3, 6, 9}));
    EXPECT_EQ(rows.keys().size(), 9);
    EXPECT_EQ(rows.rowAt(9), nullptr);
}

TEST(RoomTranscriptRowsTest, UpdateKeepsExactlyTheRowsOfTheIdenticalPrefix)
{
    IndexRig rig;
    RoomTranscriptRows &rows = rig.index.recent();
    const QList<ChatTurn> turns{turn(QStringLiteral("a")), turn(QStringLiteral("b")), turn(QStringLiteral("c")),
                                turn(QStringLiteral("d"))};
    rows.update(turns);
    rows.complete();
    // Row 4 is the reply of b (a has 0 to 2, b has 3 to 5). Comparing its address after the
    // updates shows that kept rows stay in place rather than being rebuilt alike.
    const auto *kept = rows.rowAt(4);

    rows.update(turns);
    EXPECT_EQ(rows.expanded(), 4);
    EXPECT_EQ(rows.rowAt(4), kept);

    // The third turn rebuilt with equal contents is no longer the same turn.
    QList<ChatTurn> changed = turns;
    // Turns are matched by record, not by id or contents: the copies in the list still count as
    // the same, this one does not.
    changed[2] = ChatTurn(turns[2].fields());
    rows.update(changed);
    // Just a and b precede the replaced turn. The rows of d go too, although d itself is
    // unchanged, since it lies after the first difference.
    EXPECT_EQ(rows.expanded(), 2);
    EXPECT_EQ(rows.rows().size(), 6u);
    EXPECT_EQ(rows.turnStarts(), (QList<int>{0, 3, 6}));
    EXPECT_EQ(rows.keys().size(), 6);
    EXPECT_FALSE(rows.keys().contains(RoomTranscriptRowKey{Kind::Actions, 0, QStringLiteral("c")}));
    EXPECT_EQ(rows.rowAt(4), kept);
    rows.complete();
    EXPECT_EQ(rows.completeRowCount(), 12);

    // Appending keeps everything; a new first turn keeps nothing.
    rows.update(changed + QList<ChatTurn>{turn(QStringLiteral("e"))});
    // Still four: the added turn is known but waits until its rows are asked for.
    EXPECT_EQ(rows.expanded(), 4);
    // The comparison runs from the front, so with z in first place no old turn matches, although
    // all four follow.
    rows.update(QList<ChatTurn>{turn(QStringLiteral("z"))} + changed);
    EXPECT_EQ(rows.expanded(), 0);
    EXPECT_TRUE(rows.keys().isEmpty());
    EXPECT_EQ(shape(rows).first(), QStringLiteral("question:0:z"));
}

TEST(RoomTranscriptRowsTest, ClearStartsOverFromTheNextList)
{
    IndexRig rig;
    RoomTranscriptRows &rows = rig.index.recent();
    rows.update({turn(QStringLiteral("a")), turn(QStringLiteral("b"))});
    rows.complete();
    rows.clear();
    // The leading 0 stays after clear(), as the start of whichever turn comes next.
    EXPECT_EQ(rows.turnStarts(), QList<int>{0});
    EXPECT_TRUE(rows.turns().isEmpty());
    EXPECT_EQ(rows.completeRowCount(), 0);
    rows.update({turn(QStringLiteral("x"))});
    ASSERT_NE(rows.rowAt(0), nullptr);
    EXPECT_EQ(rows.rowAt(0)->turn.id(), QStringLiteral("x"));
}

TEST(RoomTranscriptRowsTest, PreparingAheadFillsTheCacheForTheNextTurnsOnly)
{
    IndexRig rig;
    RoomTranscriptRows &rows = rig.index.recent();
    QString longMarkdown;
    // A round adds a heading and a paragraph, a little over 400 units, and 17 rounds pass 7000,
    // which is long enough for Markdown to be chunked.
    for (int block = 1; longMarkdown.size() <= 7000; ++block)
        longMarkdown += QStringLiteral("### 第 %1 节\n\n%2\n\n").arg(block).arg(QStringLiteral("很长的**说明**。").repeated(40));
    // Too costly for the cache: prepared, never kept.
    const QString huge = QStringLiteral("很长。").repeated(50000);
    rows.update({turn(QStringLiteral("a")), turn(QStringLiteral("b"), QStringLiteral("问"), longMarkdown),
                 turn(QStringLiteral("c"), QStringLiteral("问"), huge), turn(QStringLiteral("d"), QStringLiteral("问"), kThreeParts),
                 turn(QStringLiteral("e"), QStringLiteral("问"), QStringLiteral("最后。"))});
    // Row 0 expands a alone. The window of three turns behind it is then b, c and d, with e just
    // outside.
    ASSERT_NE(rows.rowAt(0), nullptr);
    ASSERT_EQ(rows.expanded(), 1);

    // The long reply takes two slices: its parse, then its chunks.
    EXPECT_TRUE(rows.prepareAhead(3));
    EXPECT_FALSE(rig.cache.hasReply(longMarkdown));
    EXPECT_TRUE(rows.prepareAhead(3));
    EXPECT_TRUE(rig.cache.hasReply(longMarkdown));
    // This slice goes to c. The cache does not keep its result and so cannot tell that c was
    // handled; the next call must still move on to d, or preparation would stick here.
    EXPECT_TRUE(rows.prepareAhead(3));
    EXPECT_FALSE(rig.cache.hasReply(huge));
    EXPECT_TRUE(rows.prepareAhead(3));
    EXPECT_TRUE(rig.cache.hasReply(kThreeParts));
    // false means that the window holds no more work.
    EXPECT_FALSE(rows.prepareAhead(3));
    EXPECT_FALSE(rig.cache.hasReply(QStringLiteral("最后。")));
    EXPECT_EQ(rows.expanded(), 1);

    // Expanding moves the window on.
    ASSERT_NE(rows.rowAt(4), nullptr);
    EXPECT_EQ(rows.rowAt(4)->format, QStringLiteral("html"));
    EXPECT_TRUE(rows.prepareAhead(3));
    EXPECT_TRUE(rig.cache.hasReply(QStringLiteral("最后。")));
}

TEST(RoomTranscriptIndexTest, SplitsTurnsInOrderAndRemembersTheLastPresentation)
{
    IndexRig rig;
    const QList<ChatTurn> turns{turn(QStringLiteral("h1")), turn(QStringLiteral("r1")), turn(QStringLiteral("h2")),
                                turn(QStringLiteral("r2"))};
    // Turns for which the predicate holds go to history, the others to recent.
    rig.index.update(turns, [](const ChatTurn &t) { return t.id().startsWith(u'h'); });
    const auto ids = [](const QList<ChatTurn> &list) {
        QStringList out;
        for (const ChatTurn &t : list)
            out.append(t.id());
        return out;
    };
    EXPECT_EQ(ids(rig.index.history().turns()), (QStringList{"h2", "h1"}));
    EXPECT_EQ(ids(rig.index.recent().turns()), (QStringList{"r1", "r2"}));

    // The same turns under a new predicate are sorted afresh, so h1 and h2 return to their places
    // among the others.
    rig.index.update(turns, [](const ChatTurn &) { return false; });
    EXPECT_TRUE(rig.index.history().turns().isEmpty());
    EXPECT_EQ(ids(rig.index.recent().turns()), (QStringList{"h1", "r1", "h2", "r2"}));

    // The memo answers for the same turn record even after the cache forgot the text.
    const ChatTurn t = turn(QStringLiteral("m"), QStringLiteral("问"), kThreeParts);
    const auto first = rig.index.presentation(t);
    rig.cache.clear();
    EXPECT_EQ(rig.index.presentation(t), first);
    EXPECT_FALSE(rig.cache.hasReply(kThreeParts));
    // Another record asks the cache again.
    EXPECT_NE(rig.index.presentation(ChatTurn(t.fields())), first);
    EXPECT_TRUE(rig.cache.hasReply(kThreeParts));
    rig.index.clear();
    EXPECT_TRUE(rig.index.recent().turns().isEmpty());
}
