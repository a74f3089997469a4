/*
 * Feeds chat replies to splitRoomReply and compares the returned pieces with literal lists, so the
 * cutting rules are pinned by example. The first test runs a table of short replies, in which
 * marks, quotes, brackets, code and paragraph breaks decide the cuts. The second builds long
 * replies out of repeated letters, so that length alone decides when a comma or a blank may cut.
 * Lengths and positions are UTF-16 units, as QString counts them.
 */
#include "printers.h"
#include "room_context/policy/room_reply.h"

#include <gtest/gtest.h>

using room_context::splitRoomReply;

namespace {

// One row of the table. An empty pieces list means the reply must yield no piece at all, not one
// empty piece.
struct SplitCase
{
    const char *name;
    QString reply;
    QStringList pieces;
};

} // namespace

TEST(ReplySplitting, CutsWhereASentenceEndsAndNowhereElse)
{
    // A western full stop needs a blank after it, so "2.5" and "file.txt" stay whole, and
    // abbreviations, single letters and addresses hold it back even then. A run such as ？！ cuts
    // once, after its last mark, while …… does not cut.
    const SplitCase cases[] = {
        {"full-width marks", QStringLiteral("今天好累。明天再说！"), {QStringLiteral("今天好累。"), QStringLiteral("明天再说！")}},
        {"western full stop before a blank", QStringLiteral("It works. Version 2.5 is out, see file.txt now."),
         {QStringLiteral("It works."), QStringLiteral("Version 2.5 is out, see file.txt now.")}},
        {"abbreviations in any case", QStringLiteral("I met Mr. Li, dr. Wang, E.G. here etc. and Plan A. Then we left! ok"),
         {QStringLiteral("I met Mr. Li, dr. Wang, E.G. here etc. and Plan A. Then we left!"), QStringLiteral("ok")}},
        {"question mark inside an address", QStringLiteral("Open https://a.b/?q=1 now. Then rest"),
         {QStringLiteral("Open https://a.b/?q=1 now."), QStringLiteral("Then rest")}},
        {"full stop after an address", QStringLiteral("Visit www.example.com. Then rest"),
         {QStringLiteral("Visit www.example.com. Then rest")}},
        {"runs of marks stay with their sentence", QStringLiteral("真的吗？！好吧。Wow!!! 等等…… 嗯～好"),
         {QStringLiteral("真的吗？！"), QStringLiteral("好吧。"), QStringLiteral("Wow!!!"), QStringLiteral("等等…… 嗯～好")}},
        {"closing quote after a mark", QStringLiteral("她说「好的。」然后走了"),
         {QStringLiteral("她说「好的。」"), QStringLiteral("然后走了")}},
        {"quotation with sentences stays whole", QStringLiteral("他说“今天很好。明天也好！”我信了。"),
         {QStringLiteral("他说“今天很好。明天也好！”"), QStringLiteral("我信了。")}},
        {"quote without a mark before it", QStringLiteral("那首「海」很好听，真的。"),
         {QStringLiteral("那首「海」很好听，真的。")}},
        {"unclosed bracket stops every cut", QStringLiteral("好。（这个括号没有闭合。后面还有！\n\n新段落。"),
         {QStringLiteral("好。"), QStringLiteral("（这个括号没有闭合。后面还有！\n\n新段落。")}},
        {"code fence", QStringLiteral("看这个：\n```\na. b! c?\n\nd。\n```\n好了。再见"),
         {QStringLiteral("看这个：\n```\na. b! c?\n\nd。\n```\n好了。"), QStringLiteral("再见")}},
        {"inline code", QStringLiteral("运行 `a.b! c?` 再说。好"), {QStringLiteral("运行 `a.b! c?` 再说。"), QStringLiteral("好")}},
        {"paragraph breaks", QStringLiteral("第一段\n\n\n第二段\r\n\r\n第三段\r\r第四段\n第四段续"),
         {QStringLiteral("第一段"), QStringLiteral("第二段"), QStringLiteral("第三段"), QStringLiteral("第四段\n第四段续")}},
        {"blank reply", QStringLiteral(" \n\u3000\t"), {}},
        {"empty reply", QString(), {}},
        {"pieces are trimmed", QStringLiteral("  你好。 \u3000 再见！  "), {QStringLiteral("你好。"), QStringLiteral("再见！")}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitRoomReply(c.reply), c.pieces);
    }
}

TEST(ReplySplitting, LongSentencesBreakAtCommasFrom140AndBlanksFrom240)
{
    // A comma before 140 units does not cut; the first one at or after does, and stays.
    const QString early = QString(100, u'a') + u'，' + QString(50, u'b');
    // The full-width comma sits at unit 100, too early to cut. The next comma is at 100 + 1 + 50 =
    // 151, past 140, so the first piece is 152 units with its comma.
    const QString commas = early + u',' + QString(149, u'c');
    EXPECT_EQ(splitRoomReply(commas), (QStringList{early + u',', QString(149, u'c')}));

    // Without commas, the first blank from 240 units on.
    QString words;
    while (words.size() < 300)
        words += QStringLiteral("word ");
    // Trimming drops the last blank, leaving 299 units. Blanks lie at 4, 9, 14 and so on; the
    // first from 240 on is 244, hence a first piece of 244 units. The blank itself is dropped, so
    // joining with one restores the text.
    words = words.trimmed();
    const QStringList byBlank = splitRoomReply(words);
    ASSERT_EQ(byBlank.size(), 2);
    EXPECT_EQ(byBlank[0].size(), 244);
    EXPECT_EQ(byBlank.join(u' '), words);

    // A single newline is a blank too, so it cuts only in a long piece.
    const QString lines = QString(250, u'x') + u'\n' + QStringLiteral("next");
    EXPECT_EQ(splitRoomReply(lines), (QStringList{QString(250, u'x'), QStringLiteral("next")}));

    // Blanks are ECMAScript's white space: an ideographic space cuts, a zero-width space does not.
    EXPECT_EQ(splitRoomReply(QString(245, u'x') + QChar(0x3000) + u'y').size(), 2);
    EXPECT_EQ(splitRoomReply(QString(245, u'x') + QChar(0x200B) + u'y').size(), 1);
    // QChar::isSpace accepts U+0085, so a splitter relying on it would return two pieces here.
    EXPECT_EQ(splitRoomReply(QString(245, u'x') + QChar(0x85) + u'y').size(), 1);

    // Neither commas nor blanks: one piece.
    EXPECT_EQ(splitRoomReply(QString(300, u'z')), QStringList{QString(300, u'z')});

    // A comma inside a web address does not cut.
    const QString address = QString(150, u'y') + QStringLiteral(" https://a.b/c,d more");
    // The comma is at unit 164, past 140, so only its place in the address protects it. The blanks
    // at 150 and 166 come before 240.
    EXPECT_EQ(splitRoomReply(address), QStringList{address});
}
