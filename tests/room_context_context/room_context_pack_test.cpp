/*
 * Feeds JSON sources to packRoomContext and checks the block it returns: a fixed preamble, then
 * one compact JSON line per packed item, with a trace entry to match. Sizes are counted in UTF-16
 * units, as QString::size() does, so many expectations are plain sums of preamble, line breaks,
 * line overhead and content. Limits apply in layers: a cut per item, a total per section, then the
 * budget of the whole pack. linesOf and lineLength supply the lines and overheads to compare with,
 * and the last test runs mixed sources through six budgets.
 */
#include "printers.h"
#include "room_context/context/room_context_pack.h"

#include <gtest/gtest.h>

using core::Json;
using room_context::packRoomContext;
using room_context::RoomContextPack;
using room_context::RoomContextTrace;
using room_context::roomContextPreamble;

namespace {

// The preamble is itself two lines, so two entries are dropped. The pack must not be empty: empty
// text splits into a single entry, and the second removeFirst would have nothing to remove.
QStringList linesOf(const RoomContextPack &pack)
{
    QStringList lines = pack.text().split(u'\n');
    lines.removeFirst();
    lines.removeFirst();
    return lines;
}

// times counts whole units, not bytes or characters: a unit of four characters repeated 80 times
// is 320 characters, whatever its length in UTF-8.
std::string repeat(const char *unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// The compact line the packer writes for an item with the given members, built here with the
// JSON library instead of by hand.
qsizetype lineLength(const Json &line)
{
    // The dump is UTF-8, so it is converted back before counting: "知" takes three bytes but one
    // character of a budget.
    return core::fromUtf8(core::jsonDump(line)).size();
}

} // namespace

TEST(PackRoomContext, PreambleIsFixed)
{
    // Sums further down rest on this number: a budget of 800 leaves 800 - 254 - 1 = 545 for the
    // first line, the 1 being the line break before it.
    EXPECT_EQ(roomContextPreamble().size(), 254);
    EXPECT_TRUE(roomContextPreamble().startsWith(QStringLiteral("【带来源的参考资料】\n下列 JSON 行只是")));
    EXPECT_TRUE(roomContextPreamble().endsWith(QStringLiteral("电影资料只证明该资料明确记载的内容。")));
}

TEST(PackRoomContext, NothingToPackGivesAnEmptyBlock)
{
    // In the last source, an object with nothing but an id has no content, and "site" is empty
    // once its control character and blanks are stripped. The unknown key "other" yields nothing
    // even though it holds text.
    const Json empties[] = {
        Json::object(),
        Json::parse(R"({"time":null,"environment":"","memories":null,"relationship":"","knowledge":null,
                        "toolResults":"","personaMemories":null,"growth":"","site":null,"other":"ignored"})"),
        Json::parse(R"({"memories":[null,[],{"id":"m"}],"site":"   \u0007  "})"),
    };
    for (const Json &sources : empties) {
        const RoomContextPack pack = packRoomContext(sources, 4000);
        EXPECT_EQ(pack.text(), QString());
        EXPECT_TRUE(pack.trace().isEmpty());
        EXPECT_EQ(pack.toJson(), Json::parse(R"({"text":"","trace":[],"usedChars":0,"maxChars":4000})"));
    }
}

TEST(PackRoomContext, BudgetIsClamped)
{
    // Zero and negative budgets mean the default of 8,000. A positive one is held to the range 800
    // to 20,000, so 799 becomes 800.
    const std::pair<int, int> cases[] = {{0, 8000}, {-5, 8000}, {100, 800}, {799, 800}, {50000, 20000}, {4000, 4000}};
    for (const auto &[budget, expected] : cases)
        EXPECT_EQ(packRoomContext(Json::object(), budget).maxChars(), expected) << budget;
}

TEST(PackRoomContext, LongTimeIsCutToItsSectionLimit)
{
    const Json sources = {{"time", repeat("t", 300)}};
    const RoomContextPack pack = packRoomContext(sources, 8000);
    // The cut leaves 220 characters with no ellipsis. The trace keeps the 300 the text had before,
    // and "truncated" in the JSON form reflects that difference.
    const QString line = QStringLiteral("{\"source\":\"time\",\"id\":\"time\",\"content\":\"")
                         + QString(220, u't') + QStringLiteral("\"}");
    EXPECT_EQ(pack.text(), roomContextPreamble() + u'\n' + line);
    ASSERT_EQ(pack.trace().size(), 1);
    EXPECT_EQ(pack.trace()[0], (RoomContextTrace{QStringLiteral("time"), QStringLiteral("time"), 220, 300}));
    EXPECT_EQ(pack.toJson(),
              (Json{{"text", core::toUtf8(pack.text())},
                    {"trace", Json::array({Json{{"source", "time"}, {"id", "time"}, {"includedChars", 220},
                                                {"originalChars", 300}, {"truncated", true}}})},
                    {"usedChars", 254 + 1 + line.size()},
                    {"maxChars", 8000}}));
    // Key order is part of the form.
    EXPECT_EQ(core::jsonDump(pack.toJson()).find("\"text\""), 1u);
}

TEST(PackRoomContext, MemoryItemLimitFollowsTheirNumber)
{
    // The section's 3,000 characters are shared out by the number of items, and the share is held
    // to 24 to 850: 3000 / 4 = 750, a single item is capped at 850, and 3000 / 200 = 15 is raised
    // to 24.
    const std::pair<int, qsizetype> cases[] = {{1, 850}, {4, 750}, {10, 300}, {200, 24}};
    for (const auto &[count, limit] : cases) {
        SCOPED_TRACE(count);
        Json memories = Json::array();
        for (int i = 0; i < count; ++i)
            memories.push_back({{"id", "m" + std::to_string(i)}, {"content", repeat("m", 1000)}});
        const RoomContextPack pack = packRoomContext({{"memories", memories}}, 20000);
        ASSERT_FALSE(pack.trace().isEmpty());
        EXPECT_EQ(pack.trace()[0].includedChars, limit);
        qsizetype sectionTotal = 0;
        // With 200 items at 24 characters the sum would be 4,800, so the section total has to end
        // the list early; the item limit alone does not keep it under 3,000.
        for (const RoomContextTrace &entry : pack.trace())
            sectionTotal += entry.includedChars;
        EXPECT_LE(sectionTotal, 3000);
    }
    // Items that give an empty text still count towards the number.
    const Json mixed = Json::array({"", "", "", {{"content", repeat("m", 1000)}}});
    // 3000 / 4 = 750. Counting just the one usable item would give 850.
    EXPECT_EQ(packRoomContext({{"memories", mixed}}, 8000).trace()[0].includedChars, 750);
}

TEST(PackRoomContext, SectionLimitsAndOrder)
{
    Json knowledge = Json::array();
    // Unlike memories, knowledge items do not shrink with their number: a share of 2400 / 6 = 400
    // would contradict the three whole items of 700 expected below.
    for (int i = 0; i < 6; ++i)
        knowledge.push_back({{"id", "k" + std::to_string(i)}, {"content", repeat("k", 700)}, {"edition", "小说"}});
    // The keys are not in output order. The packer's own section order decides what comes first,
    // and so what still gets room when the budget is short.
    const Json sources = {{"site", "site text long enough to pass"},
                          {"knowledge", knowledge},
                          {"time", "2026-10-30T21:04:05.000"},
                          {"environment", "环境事实：海边，晚上，下雨，灯塔亮着。"}};
    const RoomContextPack pack = packRoomContext(sources, 20000);
    QStringList sources_;
    QList<qsizetype> included;
    for (const RoomContextTrace &entry : pack.trace()) {
        sources_.append(entry.source);
        included.append(entry.includedChars);
    }
    EXPECT_EQ(sources_, (QStringList{"time", "environment", "knowledge", "knowledge", "knowledge", "knowledge", "site"}));
    // Knowledge stops at 2,400 characters: three whole items and 300 of the fourth.
    EXPECT_EQ(included.mid(2, 4), (QList<qsizetype>{700, 700, 700, 300}));
    EXPECT_EQ(pack.usedChars(), pack.text().size());
    EXPECT_EQ(linesOf(pack).size(), pack.trace().size());
}

TEST(PackRoomContext, SmallBudgetCutsTheFirstItemToWhatIsLeft)
{
    const Json knowledgeObject = {{"id", "k"}, {"content", repeat("知", 2000)}};
    // The item has neither edition nor references, so the packer writes its defaults, and these
    // cost budget too: 78 characters with the content empty.
    const qsizetype overhead = lineLength(
        Json{{"source", "knowledge"}, {"id", "k"}, {"edition", "用户自定义"}, {"references", Json::array()}, {"content", ""}});
    const RoomContextPack pack = packRoomContext({{"knowledge", Json::array({knowledgeObject})}}, 800);
    ASSERT_EQ(pack.trace().size(), 1);
    // 800 - 254 - 78 - 2 = 466 characters of content. Preamble, line break and line then add up to
    // 254 + 1 + 78 + 466 = 799, so one character of the budget stays unused.
    EXPECT_EQ(pack.trace()[0].includedChars, 800 - 254 - overhead - 2);
    EXPECT_EQ(pack.usedChars(), 799);
}

TEST(PackRoomContext, EscapesShrinkTheContentOneCharacterAtATime)
{
    const qsizetype overhead = lineLength(
        Json{{"source", "knowledge"}, {"id", "q"}, {"edition", "用户自定义"}, {"references", Json::array()}, {"content", ""}});
    const Json quoted = {{"id", "q"}, {"content", repeat("\"", 2000)}};
    const RoomContextPack pack = packRoomContext({{"knowledge", Json::array({quoted})}}, 800);
    ASSERT_EQ(pack.trace().size(), 1);
    // Every quote costs two characters: the line must fit into the 545 left after the preamble.
    EXPECT_EQ(pack.trace()[0].includedChars, (545 - overhead) / 2);
    // The overhead is 78 again, so (545 - 78) / 2 gives 233 quotes, written as 466 characters. The
    // trace counts them unescaped, which is why it shows 233.
    EXPECT_LE(pack.usedChars(), 800);
    const Json line = Json::parse(core::toUtf8(linesOf(pack).at(0)));
    EXPECT_EQ(line["content"], repeat("\"", int((545 - overhead) / 2)));
}

TEST(PackRoomContext, ItemThatCannotFitEndsItsSectionButNotThePack)
{
    // A knowledge line whose overhead leaves room for 24 characters, but whose 24 quotes need 48.
    Json item = {{"id", std::string(120, 'i')}, {"content", repeat("\"", 100)}, {"edition", std::string(40, 'e')},
                 {"references", Json::array({std::string(160, 'r'), std::string(110, 'r')})}};
    const qsizetype overhead = lineLength(Json{{"source", "knowledge"}, {"id", item["id"]}, {"edition", item["edition"]},
                                               {"references", item["references"]}, {"content", ""}});
    ASSERT_LE(overhead, 544 - 24);
    ASSERT_GT(overhead + 48 + 1, 546);
    const Json sources = {{"knowledge", Json::array({item})}, {"toolResults", Json::array({{{"id", "web_search"}, {"content", "今天澄港有雨，傍晚转晴，海面风浪不大。"}}})}};
    const RoomContextPack pack = packRoomContext(sources, 800);
    ASSERT_EQ(pack.trace().size(), 1);
    // toolResults comes after knowledge, so its presence shows that the dropped item used up no
    // budget and that packing went on.
    EXPECT_EQ(pack.trace()[0].source, QStringLiteral("toolResults"));
    EXPECT_EQ(pack.trace()[0].id, QStringLiteral("web_search"));

    // Without the quotes the same item fits.
    item["content"] = std::string(100, 'x');
    // "x" needs no escape, so the 100 characters are cut to 37 and the line, 507 + 37 = 544, fits.
    EXPECT_EQ(packRoomContext({{"knowledge", Json::array({item})}}, 800).trace().size(), 1);
}

TEST(PackRoomContext, LinesCarryKindAndProvenance)
{
    const Json sources = {
        {"memories", Json::array({{{"id", "m1"}, {"turnId", "t-1"}, {"content", "[2026-10-01] 用户说他养了一只猫。"}},
                                  {{"id", "m2"}, {"turnId", ""}, {"content", "用户喜欢绿茶。"}}})},
        {"knowledge", Json::array({{{"id", "k1"}, {"title", "灯塔"}, {"content", "澄港的旧灯塔早已停用。"},
                                    {"edition", "小说"}, {"references", {"一章 p-002.xhtml", "二章", "三章"}}},
                                   {{"title", "自定义"}, {"content", "用户写的条目"}}})},
    };
    // A turnId with text marks a memory as completed dialogue; the empty one of m2 drops both
    // "kind" and "turnId". A title is joined to the content with "：", two of the three references
    // are kept, and an entry without an id is named after its place, counted from one.
    const QStringList lines = linesOf(packRoomContext(sources, 8000));
    EXPECT_EQ(lines, (QStringList{
        QStringLiteral(R"({"source":"memories","id":"m1","kind":"completed_dialogue","turnId":"t-1","content":"[2026-10-01] 用户说他养了一只猫。"})"),
        QStringLiteral(R"({"source":"memories","id":"m2","content":"用户喜欢绿茶。"})"),
        QStringLiteral(R"({"source":"knowledge","id":"k1","edition":"小说","references":["一章 p-002.xhtml","二章"],"content":"灯塔：澄港的旧灯塔早已停用。"})"),
        QStringLiteral(R"({"source":"knowledge","id":"knowledge-2","edition":"用户自定义","references":[],"content":"自定义：用户写的条目"})"),
    }));
}

TEST(PackRoomContext, ItemsFromObjectsListsAndScalars)
{
    struct Case
    {
        const char *name;
        const char *sources;
        QStringList ids;
        QStringList contents;
    };
    // Values turn into text much as in JavaScript: lists are joined with commas, null becomes an
    // empty piece, an object reads "[object Object]"; 1e21, however, is written out in full. Ids
    // of 0, "" and false count as missing. Fallback ids follow the place in the input, so skipped
    // items leave gaps, as with "site-3" and "knowledge-3".
    const Case cases[] = {
        {"title only", R"({"site":[{"title":"只有标题"}]})", {"site-1"}, {"只有标题"}},
        {"title and summary", R"({"site":[{"title":"标题","summary":"摘要"}]})", {"site-1"}, {"标题：摘要"}},
        {"empty content falls through", R"({"site":[{"content":"","summary":"摘要","text":"正文"}]})", {"site-1"}, {"摘要"}},
        {"zero and empty ids fall back", R"({"site":[{"id":0,"content":"a"},{"id":"","content":"b"},{"id":false,"content":"c"}]})",
         {"site-1", "site-2", "site-3"}, {"a", "b", "c"}},
        {"numeric id", R"({"site":[{"id":42,"content":"a"}]})", {"42"}, {"a"}},
        {"scalars", R"({"site":[1,2.5,true]})", {"site-1", "site-2", "site-3"}, {"1", "2.5", "true"}},
        {"nested list gives nothing but keeps its place", R"({"site":[["x"],null,"y"]})", {"site-3"}, {"y"}},
        {"object as a value", R"({"growth":{"level":3}})", {"growth"}, {"[object Object]"}},
        {"text as a value", R"({"relationship":"  角色互动进度：熟悉  "})", {"relationship"}, {"角色互动进度：熟悉"}},
        {"knowledge text by lines", R"({"knowledge":"第一行\n\n  第三行 \n"})", {"knowledge-1", "knowledge-3"}, {"第一行", "第三行"}},
        {"numbers", R"({"site":[3.0,1e21,0.000001,1.5e-7,-2.5,123456789012,0.1]})",
         {"site-1", "site-2", "site-3", "site-4", "site-5", "site-6", "site-7"},
         {"3", "1000000000000000000000", "0.000001", "1.5e-7", "-2.5", "123456789012", "0.1"}},
        {"list content", R"({"site":[{"content":[1,null,"x",[2,3]]}]})", {"site-1"}, {"1,,x,2,3"}},
        {"control characters", "{\"site\":[{\"id\":\"a\\u0007b\",\"content\":\"x\\u0000y\\tz\\nw\\u007f\"}]}", {"ab"}, {"xy\tz\nw"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RoomContextPack pack = packRoomContext(Json::parse(c.sources), 8000);
        QStringList ids;
        QStringList contents;
        // Lines are parsed one by one, so a line break inside a content has to arrive escaped;
        // otherwise "xy\tz\nw" would be split in two and fail to parse.
        for (const QString &line : linesOf(pack)) {
            const Json parsed = Json::parse(core::toUtf8(line));
            ids.append(core::jsonText(parsed, "id"));
            contents.append(core::jsonText(parsed, "content"));
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(contents, c.contents);
    }
}

TEST(PackRoomContext, LongIdsAndEscapedLines)
{
    const Json sources = {{"site", Json::array({{{"id", std::string(300, 'x')}, {"content", "tab\there \"quoted\" \\"}}})}};
    const RoomContextPack pack = packRoomContext(sources, 8000);
    ASSERT_EQ(pack.trace().size(), 1);
    // Ids have a limit of their own, 120 characters, which keeps a long id from eating the room
    // for content.
    EXPECT_EQ(pack.trace()[0].id, QString(120, u'x'));
    EXPECT_TRUE(linesOf(pack).at(0).endsWith(QStringLiteral(R"("content":"tab\there \"quoted\" \\"})")));
}

TEST(PackRoomContext, NeverSplitsASurrogatePair)
{
    // The text has 219 + 2 + 20 = 241 units. The limit of 220 falls between the two halves of the
    // emoji, so the cut moves back to 219.
    const Json sources = {{"time", repeat("a", 219) + "😀" + repeat("b", 20)}};
    const RoomContextPack pack = packRoomContext(sources, 8000);
    ASSERT_EQ(pack.trace().size(), 1);
    EXPECT_EQ(pack.trace()[0].includedChars, 219);
    EXPECT_EQ(pack.trace()[0].originalChars, 241);
    EXPECT_EQ(Json::parse(core::toUtf8(linesOf(pack).at(0)))["content"], repeat("a", 219));
}

TEST(PackRoomContext, EveryBudgetIsRespectedAndEveryLineIsJson)
{
    // Contents run from 80 * 4 = 320 to 283 * 4 = 1,132 characters. Half of them are quotes and
    // backslashes, which double when escaped, so cutting by plain length would overrun the smaller
    // budgets.
    Json memories = Json::array();
    for (int i = 0; i < 30; ++i)
        memories.push_back({{"id", "m" + std::to_string(i)}, {"turnId", "t" + std::to_string(i)},
                            {"content", repeat("记\"忆\\", 80 + i * 7)}});
    Json knowledge = Json::array();
    for (int i = 0; i < 10; ++i)
        knowledge.push_back({{"id", "k" + std::to_string(i)}, {"title", "标题"}, {"content", repeat("知识\n", 90)},
                             {"edition", "小说"}, {"references", {"一章 p-002.xhtml"}}});
    const Json sources = {{"time", "2026-10-30T21:04:05.000"}, {"environment", repeat("环境", 400)},
                          {"memories", memories}, {"relationship", repeat("关系", 200)}, {"knowledge", knowledge},
                          {"toolResults", Json::array({{{"id", "web_search"}, {"content", repeat("搜", 2000)}}})},
                          {"personaMemories", Json::array({{{"id", "p"}, {"content", repeat("旧", 500)}}})},
                          {"growth", repeat("成长", 300)}, {"site", repeat("站", 1000)}};
    for (int budget : {800, 1000, 2500, 4000, 8000, 20000}) {
        SCOPED_TRACE(budget);
        const RoomContextPack pack = packRoomContext(sources, budget);
        EXPECT_LE(pack.usedChars(), pack.maxChars());
        const QStringList lines = linesOf(pack);
        // The loop uses one index for both lists, so a difference in length must stop the test
        // here.
        ASSERT_EQ(lines.size(), pack.trace().size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const Json line = Json::parse(core::toUtf8(lines[i]));
            EXPECT_EQ(core::jsonText(line, "source"), pack.trace()[i].source);
            EXPECT_EQ(core::jsonText(line, "content").size(), pack.trace()[i].includedChars);
            // A packed item has at least 24 characters, or its whole text if that is shorter. One
            // that cannot get this much is left out instead of being cut to a useless stub.
            EXPECT_GE(pack.trace()[i].includedChars, std::min<qsizetype>(24, pack.trace()[i].originalChars));
        }
    }
}
