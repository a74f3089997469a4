/*
 * Checks how a question finds the knowledge entries that go with it. roomKnowledgeEntries brings
 * the user's saved list up to date with the built-in one, roomKnowledgeQuery joins a short
 * follow-up to the question before it, and selectRoomKnowledge scores entries on folded text and
 * tops the result up with persona core entries. The last tests cover whether persona material
 * should be retrieved as well and how many memories to fetch. Built-in, previous and legacy lists
 * come from RoomReference, so a change to that data can shift counts such as 101, 82 and 18.
 */
#include "printers.h"
#include "room_context/context/room_knowledge.h"
#include "room_context/reference/room_reference.h"

#include <QHash>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using core::ChatTurn;
using core::Json;
using core::RoomSettings;
using namespace room_context;

namespace {

RoomSettings withOptions(Json options)
{
    RoomSettings settings;
    settings.setOptions(std::move(options));
    return settings;
}

// A list the user saved under the current built-in version, so nothing is merged into it.
RoomSettings withList(Json list)
{
    return withOptions({{"knowledge", std::move(list)},
                        {"knowledgeBuiltinVersion", core::toUtf8(RoomReference::text("knowledgeVersion"))}});
}

// Sets no edition, references or spoiler flag. Such an entry reads as the user's own, even where a
// test gives it a built-in id.
Json entry(const char *id, const char *title, const char *content, const char *tags = "")
{
    return {{"id", id}, {"title", title}, {"content", content}, {"tags", tags}, {"enabled", true}};
}

QStringList idsOf(const Json &entries)
{
    // The entries need an id: a lookup in a const JSON object does not add a missing key.
    QStringList ids;
    for (const Json &e : entries)
        ids.append(core::jsonScalarText(e["id"]));
    return ids;
}

// Default settings carry no list, so a question without settings is put to the built-in entries.
QStringList select(const char *question, const RoomSettings &settings = RoomSettings(),
                   const QList<ChatTurn> &history = {})
{
    return idsOf(selectRoomKnowledge(QString::fromUtf8(question), settings, history));
}

// The answer is the same in each turn; what the tests vary is the user's side, from which
// follow-ups take their context.
ChatTurn turn(const QString &user)
{
    return ChatTurn(ChatTurn::Fields{.id = QStringLiteral("t"), .user = user, .assistant = QStringLiteral("好")});
}

QHash<QString, Json> builtInById()
{
    QHash<QString, Json> map;
    for (const Json &e : RoomReference::rows("knowledge"))
        map.insert(core::jsonScalarText(e["id"]), e);
    return map;
}

// The list as a user of the previous built-in version saved it.
Json previousList()
{
    const QHash<QString, Json> current = builtInById();
    const Json overrides = RoomReference::map("previousKnowledgeOverrides");
    Json list = Json::array();
    // The ids give the order of the old list. Entries whose text was different then come from the
    // overrides, the others from the current list.
    for (const Json &id : RoomReference::part("previousKnowledgeIds"))
        list.push_back(overrides.contains(id.get<std::string>()) ? overrides[id.get<std::string>()]
                                                                 : current.value(core::fromUtf8(id.get<std::string>())));
    return list;
}

size_t indexOf(const Json &entries, const char *id)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]["id"] == id)
            return i;
    }
    // One past the end stands for "not found". Tests compare it with size() to show that an entry
    // is gone; it must not be used as an index.
    return entries.size();
}

} // namespace

TEST(KnowledgeSearchText, FoldsWidthCaseAndNames)
{
    // Full-width letters, digits, punctuation and the wide space become ASCII, then lower case.
    // Variant and Japanese spellings of a name fold to one form, so either spelling finds the same
    // entries, while other kana such as の stay as they are.
    const std::pair<const char *, const char *> cases[] = {
        {"ＶＯＲＤＡＬ　１２３！", "vordal 123!"},
        {"Remember", "remember"},
        {"緋棠と琥音", "绯棠と珀音"},
        {"霽嵐ヴェンロ", "霁岚绮沙罗"},
        {"みられんの歌", "珀音の歌"},
    };
    for (const auto &[text, folded] : cases)
        EXPECT_EQ(knowledgeSearchText(QString::fromUtf8(text)), QString::fromUtf8(folded)) << text;
}

TEST(RoomKnowledgeEntries, WithoutAListTheBuiltInsStand)
{
    const Json builtIn = RoomReference::rows("knowledge");
    EXPECT_EQ(roomKnowledgeEntries(RoomSettings()), builtIn);
    // A null list counts as no list.
    EXPECT_EQ(roomKnowledgeEntries(withOptions({{"knowledge", nullptr}})), builtIn);
}

TEST(RoomKnowledgeEntries, PreviousVersionGetsTheNewEntries)
{
    const QHash<QString, Json> current = builtInById();
    Json list = previousList();
    // Two kinds of change: here just the switch, which leaves the entry recognisable as untouched,
    // and on the next line the text, which makes it the user's own.
    list[indexOf(list, "venloe_stage_001")]["enabled"] = false;
    list[indexOf(list, "venloe_canon_world")]["content"] = "我改过的汐澜珀介绍。";

    for (const bool saveVersion : {true, false}) {
        SCOPED_TRACE(saveVersion);
        Json options = {{"knowledge", list}};
        // Without the version, the editions the entries carry tell the form.
        if (saveVersion)
            options["knowledgeBuiltinVersion"] = core::toUtf8(RoomReference::text("previousKnowledgeVersion"));
        const Json result = roomKnowledgeEntries(withOptions(options));
        // 81 saved entries and 20 added ones. The ids are compared in order, so the new entries
        // have to land in their built-in places.
        ASSERT_EQ(result.size(), 101u);
        EXPECT_EQ(idsOf(result), idsOf(RoomReference::rows("knowledge")));

        // An untouched older text comes back as the current one, keeping the user's switch.
        Json stage = current.value(QStringLiteral("venloe_stage_001"));
        stage["enabled"] = false;
        EXPECT_EQ(result[indexOf(result, "venloe_stage_001")], stage);
        EXPECT_EQ(result[indexOf(result, "venloe_revealed_past_001")], current.value(QStringLiteral("venloe_revealed_past_001")));
        EXPECT_EQ(result[indexOf(result, "venloe_canon_ending_boundary")],
                  current.value(QStringLiteral("venloe_canon_ending_boundary")));

        // An edited one is the user's own now.
        const Json &world = result[indexOf(result, "venloe_canon_world")];
        EXPECT_EQ(world["content"], "我改过的汐澜珀介绍。");
        EXPECT_TRUE(world["edition"].is_null());
        EXPECT_EQ(world["references"], Json::array());
        EXPECT_EQ(world["spoiler"], false);
    }
}

// A list saved under the movie-subtitles edition, when the built-ins still described the older
// look: its untouched copies take the look the stage shows, edited ones stay the user's.
TEST(RoomKnowledgeEntries, SavedCopiesOfTheOlderLookFollow)
{
    const Json builtIn = RoomReference::rows("knowledge");
    Json list = builtIn;
    Json appearance = entry("venloe_appearance_001", "绮沙罗的外貌",
                            "绮沙罗有及腰的银蓝长发，礼帽上缝着两只布耳，帽下还有一对会随心情抖动的狐耳。"
                            "舞台服是深蓝立领短旗袍，背后两片发光的小翼只是装饰，不能真的飞。"
                            "被人盯着看时，她会下意识地压一压帽檐，把脸藏进阴影里。",
                            "外貌, 长发, 狐耳, 礼帽, 旗袍, 小翼");
    appearance["enabled"] = false;
    appearance["edition"] = "对话适配";
    list[indexOf(list, "venloe_appearance_001")] = appearance;
    Json identity = list[indexOf(list, "venloe_identity_001")];
    // The new text still names the silver-blue hair of the older look, so sharing words with an
    // old copy is not enough to be replaced.
    identity["content"] = "绮沙罗有银蓝长发，这是我自己的设定。";
    list[indexOf(list, "venloe_identity_001")] = identity;
    list.erase(list.begin() + std::ptrdiff_t(indexOf(list, "venloe_canon_wings")));

    const Json result = roomKnowledgeEntries(
        withOptions({{"knowledge", list}, {"knowledgeBuiltinVersion", "2026-10-09-movie-subtitles"}}));

    ASSERT_EQ(result.size(), builtIn.size() - 1);
    // The expected entry is the current built-in with the switch as saved: the text follows, the
    // user's choice stays.
    Json followed = builtIn[indexOf(builtIn, "venloe_appearance_001")];
    followed["enabled"] = false;
    EXPECT_EQ(result[indexOf(result, "venloe_appearance_001")], followed);
    // Gives the comparison above its meaning: the current text really does describe the newer
    // look.
    EXPECT_TRUE(core::jsonScalarText(followed["content"]).contains(QStringLiteral("蝴蝶结")));
    const Json &own = result[indexOf(result, "venloe_identity_001")];
    EXPECT_EQ(own["content"], "绮沙罗有银蓝长发，这是我自己的设定。");
    EXPECT_TRUE(own["edition"].is_null());
    // Deleted before the new edition: it stays deleted.
    EXPECT_EQ(indexOf(result, "venloe_canon_wings"), result.size());

    // No built-in entry keeps the older look.
    for (const Json &e : builtIn) {
        const QString text = core::jsonScalarText(e["title"]) + core::jsonScalarText(e["content"]) + core::jsonScalarText(e["tags"]);
        for (const char *word : {"银蓝", "礼帽", "狐耳", "小翼", "旗袍"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << e["id"] << " " << word;
    }
}

TEST(RoomKnowledgeEntries, LegacyListGetsTheStoryEntriesOnlyWhenComplete)
{
    // No version is stored with this list. It is recognised by its entries, and being complete it
    // grows to the full built-in list.
    Json legacy = RoomReference::rows("legacyKnowledge");
    const Json builtIn = RoomReference::rows("knowledge");
    EXPECT_EQ(roomKnowledgeEntries(withOptions({{"knowledge", legacy}})), builtIn);

    // Legacy entries stand at the same index as their current versions, so the switch set at 2 is
    // expected at 2.
    legacy[2]["enabled"] = false;
    Json expected = builtIn;
    expected[2]["enabled"] = false;
    EXPECT_EQ(roomKnowledgeEntries(withOptions({{"knowledge", legacy}})), expected);

    // One deleted: nothing is appended, the rest still read as their current text.
    legacy.erase(legacy.begin() + 4);
    const Json result = roomKnowledgeEntries(withOptions({{"knowledge", legacy}}));
    // 19 legacy entries less the deleted one. Index 4 was removed, so result[4] matches built-in
    // 5: the order is kept and the gap is not filled.
    ASSERT_EQ(result.size(), 18u);
    EXPECT_EQ(result[0], builtIn[0]);
    EXPECT_EQ(result[4], builtIn[5]);
}

TEST(RoomKnowledgeEntries, CurrentListsGetNothingAppended)
{
    const Json builtIn = RoomReference::rows("knowledge");
    // Ten entries are far fewer than the built-ins, but withList stores the current version, so
    // the missing ones count as deleted by the user and are not brought back.
    const Json firstTen(builtIn.begin(), builtIn.begin() + 10);
    EXPECT_EQ(roomKnowledgeEntries(withList(firstTen)), firstTen);

    // A current-only entry marks the list as current even without a version.
    Json list = previousList();
    list.push_back(builtIn[100]);
    // The 81 previous entries and the one pushed. Taken for the previous version, the list would
    // have grown to 101.
    EXPECT_EQ(roomKnowledgeEntries(withOptions({{"knowledge", list}})).size(), 82u);
}

TEST(RoomKnowledgeEntries, UserEntriesLoseBuiltInProvenance)
{
    // Edition, references and spoiler flag are claims about the source that belong to built-in
    // entries. On an entry of the user's they are overwritten, whatever was saved.
    Json own = entry("mine", "我的条目", "内容");
    own["edition"] = "小说";
    own["references"] = {"假的出处"};
    own["spoiler"] = true;
    const Json list = Json::array({own, Json{{"content", "只有内容"}}, "not an object"});
    const Json result = roomKnowledgeEntries(withList(list));
    // The bare string is dropped. The object with nothing but content stays, and its missing id,
    // title and tags are not filled in.
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], Json::parse(R"({"id":"mine","title":"我的条目","content":"内容","tags":"","enabled":true,
                                          "edition":null,"references":[],"spoiler":false})"));
    EXPECT_EQ(result[1], Json::parse(R"({"content":"只有内容","edition":null,"references":[],"spoiler":false})"));
}

TEST(RoomKnowledgeQuery, FollowUpsCarryThePreviousQuestion)
{
    const QString longPrevious = QString(300, u'问');
    // 2 + 48 = 50 characters is the longest question still treated as a follow-up; with one more
    // it stands alone.
    const QString fifty = QStringLiteral("然后") + QString(48, u'呢');
    const QString fiftyOne = QStringLiteral("然后") + QString(49, u'呢');
    // The latest turn has no user text, so the search for a previous question has to step back to
    // the one before it.
    const QList<ChatTurn> history = {turn(QStringLiteral("灯塔在哪里")), turn(QString())};
    struct Case
    {
        QString question;
        QList<ChatTurn> history;
        QString expected;
    };
    // A follow-up is told by how the question opens, which is why "说说然后" gets no context. Blanks
    // around the question are trimmed, the previous question is cut to 180 characters, and the two
    // are joined with a space.
    const Case cases[] = {
        {QStringLiteral("  然后呢 "), history, QStringLiteral("灯塔在哪里 然后呢")},
        {QStringLiteral("为什么"), history, QStringLiteral("灯塔在哪里 为什么")},
        {fifty, history, QStringLiteral("灯塔在哪里 ") + fifty},
        {fiftyOne, history, fiftyOne},
        {QStringLiteral("然后呢"), {turn(longPrevious)}, longPrevious.left(180) + QStringLiteral(" 然后呢")},
        {QStringLiteral("然后呢"), {}, QStringLiteral("然后呢")},
        {QStringLiteral("说说然后"), history, QStringLiteral("说说然后")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roomKnowledgeQuery(c.question, c.history), c.expected) << c.question.toStdString();
}

TEST(SelectRoomKnowledge, SwitchedOffGivesNothing)
{
    EXPECT_TRUE(select("绮沙罗喜欢什么", withOptions({{"knowledgeEnabled", false}})).isEmpty());
}

TEST(SelectRoomKnowledge, BuiltInSelection)
{
    // No usable term: the first three persona core entries.
    const QStringList core3 = {QStringLiteral("venloe_identity_001"), QStringLiteral("venloe_personality_001"),
                               QStringLiteral("venloe_speech_001")};
    EXPECT_EQ(select("你好"), core3);
    EXPECT_EQ(select("？！"), core3);

    const QStringList vordal = select("ＶＯＲＤＡＬ怎么玩");
    // Full-width and plain spelling must give the same ids in the same order, so folding applies
    // to the question and not just to the entries.
    EXPECT_EQ(vordal, select("vordal怎么玩"));
    ASSERT_FALSE(vordal.isEmpty());
    EXPECT_EQ(vordal.front(), QStringLiteral("venloe_canon_vordal"));
    // Something was found, so exactly one core entry is added at the end.
    EXPECT_EQ(vordal.back(), QStringLiteral("venloe_identity_001"));

    EXPECT_EQ(select("みられん"), select("珀音"));
    EXPECT_EQ(select("珀音的奶奶").front(), QStringLiteral("venloe_canon_poyin_family"));
    // Ten is the most a selection holds; a name that occurs in so many entries fills it.
    EXPECT_EQ(select("珀音").size(), 10);
}

TEST(SelectRoomKnowledge, SpoilersNeedToBeAskedFor)
{
    const QHash<QString, Json> current = builtInById();
    // Expects ids of built-in entries: an unknown id gives a null value, from which the flag
    // cannot be read.
    const auto spoilers = [&](const QStringList &ids) {
        int count = 0;
        for (const QString &id : ids)
            count += current.value(id).value("spoiler", false) ? 1 : 0;
        return count;
    };
    const QStringList ending = select("绮沙罗的结局是什么");
    EXPECT_EQ(ending.front(), QStringLiteral("venloe_canon_ending"));
    EXPECT_GT(spoilers(ending), 0);
    // The refusal wins over "结局", which without it lets spoilers in, as the lines above show.
    EXPECT_EQ(spoilers(select("绮沙罗的结局是什么，不要剧透")), 0);
    EXPECT_EQ(spoilers(select("珀音的奶奶")), 0);
    // A follow-up inherits the previous question's request.
    EXPECT_GT(spoilers(select("然后呢", RoomSettings(), {turn(QStringLiteral("小说的结局是什么"))})), 0);
}

TEST(SelectRoomKnowledge, FewShotsOnlyWhenExamplesAreAsked)
{
    // Its content quotes "今天好累", yet it stays out unless the question asks about tone.
    EXPECT_FALSE(select("今天好累").contains(QStringLiteral("venloe_few_shots_001")));
    EXPECT_EQ(select("绮沙罗说话的口吻示例").front(), QStringLiteral("venloe_few_shots_001"));
    // With another edition it is an ordinary entry.
    const Json list = Json::array({entry("venloe_few_shots_001", "今天好累的回法", "先陪着"), entry("x", "别的", "无关")});
    // entry() sets no edition, so the restriction on the built-in examples does not apply and the
    // title is scored as usual.
    EXPECT_EQ(select("今天好累", withList(list)), QStringList{"venloe_few_shots_001"});
}

TEST(SelectRoomKnowledge, ScoresFavourTitlesAndRareTerms)
{
    // N = 3, df(灯塔) = 2: a title hit scores 5 ln 2, a content hit ln 2, which is not above 1.
    const Json list = Json::array({entry("a", "灯塔", "在坡顶"), entry("b", "市场", "潮汐市场的灯塔摊"),
                                   entry("c", "舞台", "夜里亮灯")});
    // A term weighs ln(N / (df + 1) + 1), here ln(3 / 3 + 1) = ln 2. That gives a 3.47 and b 0.69,
    // and b falls under the threshold of 1.
    EXPECT_EQ(select("灯塔", withList(list)), QStringList{"a"});
    // Tags count as part of the heading.
    const Json tagged = Json::array({entry("a", "坡顶", "无", "灯塔, 长坡"), entry("b", "市场", "潮汐市场的灯塔摊"),
                                     entry("c", "舞台", "夜里亮灯")});
    EXPECT_EQ(select("灯塔", withList(tagged)), QStringList{"a"});
    // Disabled, empty and non-object entries are never candidates.
    Json disabled = list;
    disabled[0]["enabled"] = false;
    disabled.push_back(entry("d", "", ""));
    // With a switched off, b's content is the one place left that names 灯塔, and a single content
    // hit does not reach the threshold in so short a list.
    EXPECT_TRUE(select("灯塔", withList(disabled)).isEmpty());
}

TEST(SelectRoomKnowledge, TitleHitsWeighFiveTimesContentHits)
{
    // N = 4. p: 5 ln(4/3 + 1) = 4.24 from its title; q: ln(4/3 + 1) + 3 ln(4/2 + 1) = 4.14 from
    // four terms in its content. A smaller title weight would put q first.
    const Json list = Json::array({entry("q", "杂项", "灯塔星星潮汐纸鸢"), entry("p", "灯塔", "无"),
                                   entry("f1", "甲", "乙"), entry("f2", "丙", "丁")});
    // With a title weight of 4, p would score 3.39 and fall behind q. f1 and f2 share no term with
    // the question; they bring N to 4.
    EXPECT_EQ(select("灯塔 星星 潮汐 纸鸢", withList(list)), (QStringList{"p", "q"}));
}

TEST(SelectRoomKnowledge, EqualScoresKeepListOrder)
{
    // d and e both score 5 ln(4 / 3 + 1) = 4.24, so ranking must keep the order of equal entries.
    // The reversed list below rules out a tie-break by id.
    const Json list = Json::array({entry("d", "灯塔", "甲"), entry("e", "灯塔", "乙"), entry("f", "舞台", "丙"),
                                   entry("g", "市场", "丁")});
    EXPECT_EQ(select("灯塔", withList(list)), (QStringList{"d", "e"}));
    const Json reversed = Json::array({list[1], list[0], list[2], list[3]});
    EXPECT_EQ(select("灯塔", withList(reversed)), (QStringList{"e", "d"}));
}

// The folded list is kept between questions; each question still sees the list its settings
// carry, from any thread.
TEST(SelectRoomKnowledge, EachQuestionSeesItsOwnSettingsList)
{
    // This list and the next have the same length but hold 灯塔 in different titles, so a folded
    // list kept from the wrong settings shows up as a wrong id.
    const RoomSettings lighthouse = withList(Json::array({entry("a", "灯塔", "在坡顶"), entry("b", "市场", "无"),
                                                          entry("c", "舞台", "无")}));
    const RoomSettings market = withList(Json::array({entry("x", "市场", "灯塔"), entry("y", "灯塔", "无"),
                                                      entry("z", "舞台", "无")}));
    // Equal lists in settings of their own.
    const RoomSettings again = withList(lighthouse.options()["knowledge"]);
    // The second round asks again after other lists have been in use, so returning to an earlier
    // list is covered too.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(select("灯塔", lighthouse), QStringList{"a"});
        EXPECT_EQ(select("灯塔", market), QStringList{"y"});
        EXPECT_EQ(select("灯塔", again), QStringList{"a"});
        EXPECT_EQ(select("灯塔"), select("灯塔", RoomSettings()));
    }

    // Threads count mismatches in an atomic, and the result is checked after the joins, when
    // nothing writes to it any more.
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Threads with odd and even t start on different lists and swap at each step, so
                // both lists are in demand at the same time.
                const bool first = (i + t) % 2 == 0;
                if (select("灯塔", first ? lighthouse : market) != QStringList{first ? "a" : "y"})
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(SelectRoomKnowledge, EditionBonusFollowsTheQuestion)
{
    // Untouched built-ins keep their editions; both score the same on 雨灯 and 灯节.
    const QHash<QString, Json> current = builtInById();
    const Json novel = current.value(QStringLiteral("venloe_canon_rain_festival"));
    const Json film = current.value(QStringLiteral("venloe_canon_movie_rain_festival"));
    const RoomSettings novelFirst = withList(Json::array({novel, film}));
    const RoomSettings filmFirst = withList(Json::array({film, novel}));
    const QStringList novelThenFilm = {QStringLiteral("venloe_canon_rain_festival"), QStringLiteral("venloe_canon_movie_rain_festival")};
    const QStringList filmThenNovel = {novelThenFilm[1], novelThenFilm[0]};
    // Nothing here points to an edition, so the tie is settled by list order. "片中" favours the
    // film entry and "书中" the novel one; both are tried on the list that has the other first, so
    // order alone cannot produce the result.
    EXPECT_EQ(select("雨灯节", novelFirst), novelThenFilm);
    EXPECT_EQ(select("雨灯节片中", novelFirst), filmThenNovel);
    EXPECT_EQ(select("雨灯节书中", filmFirst), novelThenFilm);
}

TEST(SelectRoomKnowledge, PersonaCoreTopUp)
{
    const Json core4 = Json::array({entry("venloe_identity_001", "身份", "歌手"), entry("venloe_personality_001", "性格", "温和"),
                                    entry("venloe_speech_001", "说话", "简短"), entry("venloe_rules_001", "规则", "不剧透")});
    Json list = core4;
    list.push_back(entry("x", "灯塔", "旧"));
    list.push_back(entry("y", "市场", "摊"));
    // A hit brings one core entry along, placed last; without a hit, as in the next check, the
    // first three core entries stand in.
    EXPECT_EQ(select("灯塔", withList(list)), (QStringList{"x", "venloe_identity_001"}));
    EXPECT_EQ(select("你好", withList(list)),
              (QStringList{"venloe_identity_001", "venloe_personality_001", "venloe_speech_001"}));
    // A disabled core entry does not use up a place: the fourth one moves up, so there are still
    // three.
    list[0]["enabled"] = false;
    EXPECT_EQ(select("你好", withList(list)),
              (QStringList{"venloe_personality_001", "venloe_speech_001", "venloe_rules_001"}));
    // A core entry that scored is not added twice.
    EXPECT_EQ(select("性格", withList(list)), (QStringList{"venloe_personality_001"}));

    // Ten hits leave no room for the core entry.
    Json many = core4;
    // Eleven equal hits for ten places, so h10 is left out. The temporary id string lives until
    // push_back returns, and entry copies it before that.
    for (int i = 0; i < 11; ++i)
        many.push_back(entry(("h" + std::to_string(i)).c_str(), "灯塔", "旧"));
    // Filler without the term brings the list to 35 entries, which keeps 灯塔 rare enough: the
    // titles score 5 ln(35 / 12 + 1) = 6.83.
    for (int i = 0; i < 20; ++i)
        many.push_back(entry(("z" + std::to_string(i)).c_str(), "市场", "摊"));
    const QStringList ten = select("灯塔", withList(many));
    ASSERT_EQ(ten.size(), 10);
    EXPECT_EQ(ten.front(), QStringLiteral("h0"));
    EXPECT_EQ(ten.back(), QStringLiteral("h9"));
}

TEST(ShouldRetrieveRoomPersona, OnlyForSourceQuestionsNotYetCovered)
{
    // Four selections that differ in id and edition: a canon entry with its edition, one with a
    // mixed edition, one the user rewrote and so without edition, and a persona entry that is not
    // canon.
    const Json canonNovel = Json::array({{{"id", "venloe_canon_world"}, {"edition", "小说"}}});
    const Json canonMixed = Json::array({{{"id", "venloe_canon_x"}, {"edition", "电影字幕 / 小说"}}});
    const Json canonOwn = Json::array({{{"id", "venloe_canon_world"}, {"edition", nullptr}}});
    const Json persona = Json::array({{{"id", "venloe_identity_001"}, {"edition", "电影官方资料"}}});
    struct Case
    {
        const char *search;
        Json selected;
        bool expected;
    };
    // In these cases a canon entry that still has its edition covers the question; the rewritten
    // copy and the identity entry do not, so retrieval goes ahead. A request for no spoilers stops
    // it even though the name is one that otherwise triggers it. Full-width and variant spellings
    // are recognised here as well.
    const Case cases[] = {
        {"珀音是谁", Json::array(), true},
        {"珀音是谁", canonNovel, false},
        {"珀音是谁", canonMixed, false},
        {"珀音是谁", canonOwn, true},
        {"珀音是谁", persona, true},
        {"ＲＥＭＥＭＢＥＲ这首歌", Json::array(), true},
        {"琥音のこと", Json::array(), true},
        {"今天天气怎么样", Json::array(), false},
        {"珀音是谁，不要剧透", Json::array(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shouldRetrieveRoomPersona(QString::fromUtf8(c.search), c.selected), c.expected) << c.search;
}

TEST(MemoryRetrievalLimit, WholeNumberFromOneToThirty)
{
    EXPECT_EQ(memoryRetrievalLimit(RoomSettings()), 12);
    // Zero, negative and non-finite values give the default 12, so infinity does not end up at the
    // cap of 30. 0.5 is above zero and keeps its meaning: its whole part 0 is raised to 1. 12.9
    // loses its fraction, and 45 is held to 30.
    const std::pair<double, int> cases[] = {{0, 12}, {-3, 12}, {0.5, 1}, {12.9, 12}, {45, 30}, {30, 30}, {1, 1},
                                            {std::numeric_limits<double>::infinity(), 12},
                                            {std::numeric_limits<double>::quiet_NaN(), 12}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(memoryRetrievalLimit(withOptions({{"memoryRetrievalLimit", value}})), expected) << value;
}
