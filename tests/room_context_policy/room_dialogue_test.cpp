#include "fake_clock.h"
#include "printers.h"
#include "room_context/policy/room_dialogue.h"

#include <gtest/gtest.h>

using core::Json;
using room_context::RoomDialogue;

namespace {

// Messages as the chat-model client builds them from stored turns.
struct Turn
{
    std::string id;
    QString user;
    QString assistant;
    std::string createdAt;
};

Json historyOf(const std::vector<Turn> &turns)
{
    Json history = Json::array();
    for (const Turn &t : turns) {
        if (!t.user.isEmpty())
            history.push_back({{"role", "user"}, {"content", core::toUtf8(t.user)}, {"turnId", t.id}});
        Json answer{{"role", "assistant"}, {"content", core::toUtf8(t.assistant)}, {"turnId", t.id},
                    {"createdAt", t.createdAt}};
        if (t.user.isEmpty())
            answer["opener"] = true;
        history.push_back(answer);
    }
    return history;
}

QString policyText(const char *group, const char *name)
{
    return core::jsonText(RoomDialogue::policy()[group], name);
}

QString promptOf(const char *act, const std::vector<const char *> &notes)
{
    QStringList lines{policyText("notes", "intro"), policyText("acts", act)};
    for (const char *note : notes)
        lines.append(policyText("notes", note));
    return lines.join(u'\n');
}

std::vector<std::string> turnIds(const Json &turns)
{
    std::vector<std::string> ids;
    for (const Json &t : turns)
        ids.push_back(t["id"].get<std::string>());
    return ids;
}

} // namespace

TEST(DialoguePolicy, EmptyHistoryGivesTheStartingStateAndAPlainPlan)
{
    const Json expectedState = Json::parse(R"({"version":"2026-10-23-v2.1","completedTurns":0,"lastAct":"natural",
        "questionStreak":0,"tone":"neutral","topic":"","advice":"unknown","noQuestions":false,"noBanter":false,
        "recentOpenings":[],"repeatedOpening":false,"recentPatterns":[],"pendingTopics":[]})");
    EXPECT_EQ(RoomDialogue::deriveState(Json::array()).dump(), expectedState.dump());

    const Json plan = RoomDialogue::plan(Json::array(), QStringLiteral("你好"));
    std::vector<std::string> keys;
    for (auto it = plan.begin(); it != plan.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "act", "tone", "advice", "noQuestions", "noBanter", "topic",
                                              "state", "prompt"}));
    EXPECT_EQ(plan["act"], "natural");
    EXPECT_EQ(plan["tone"], "neutral");
    EXPECT_EQ(plan["advice"], "unknown");
    EXPECT_EQ(plan["state"], expectedState);
    EXPECT_EQ(core::jsonText(plan, "prompt"), promptOf("natural", {}));
}

TEST(DialoguePolicy, SignalsOfAMessage)
{
    const Json quoted = RoomDialogue::signalsOf(QStringLiteral("帮我看看这段报错为什么？\n```\nerror: 我好累\n```"));
    EXPECT_TRUE(quoted["quoted"].get<bool>());
    for (auto it = quoted.begin(); it != quoted.end(); ++it) {
        if (it.key() != "quoted" && it.key() != "topic") {
            EXPECT_FALSE(it.value().get<bool>()) << it.key();
        }
    }
    EXPECT_EQ(quoted["topic"], "");
    EXPECT_EQ(RoomDialogue::act(quoted), "natural");

    // A statement without a question mark is no question; with one it still is.
    EXPECT_FALSE(RoomDialogue::signalsOf(QStringLiteral("没什么，就是随便说说"))["question"].get<bool>());
    EXPECT_TRUE(RoomDialogue::signalsOf(QStringLiteral("没什么？"))["question"].get<bool>());

    // The first matching topic wins; the object ends with "topic".
    const Json both = RoomDialogue::signalsOf(QStringLiteral("加班写代码"));
    EXPECT_EQ(both["topic"], "debug");
    EXPECT_EQ(both.size(), 25u);
    EXPECT_EQ((--both.end()).key(), "topic");

    // Only the first 2,000 characters are looked at.
    const QString late = QString(2500, u'啊') + QStringLiteral("别再问了");
    EXPECT_FALSE(RoomDialogue::signalsOf(late)["noQuestions"].get<bool>());
    EXPECT_EQ(RoomDialogue::bounded(core::toUtf8(QString(5000, u'啊'))).size(), 2000);
    EXPECT_EQ(RoomDialogue::bounded(Json("\x01 a\tb \x7f")), QStringLiteral("a b"));
    EXPECT_EQ(RoomDialogue::bounded(Json()), QString());
    EXPECT_EQ(RoomDialogue::bounded(Json(42)), QStringLiteral("42"));
}

TEST(DialoguePolicy, ActRulesInOrder)
{
    const std::pair<const char *, const char *> cases[] = {
        {"算了，帮我看看这个报错", "answer"},
        {"算了，不聊了", "close"},
        {"晚安，还记得我们的约定吗", "close"},
        {"你说错了，我不是这个意思", "repair"},
        {"这个报错是什么", "answer"},
        {"外婆去世了", "acknowledge"},
        {"今天好累", "acknowledge"},
        {"还记得我们去海边吗", "recall"},
        {"我想你了", "affection"},
        {"你唱得真好听", "receivePraise"},
        {"你觉得这首歌怎么样", "opinion"},
        {"为什么天是蓝的", "answer"},
        {"终于考上了", "celebrate"},
        {"哈哈", "banter"},
        {"今天下雨", "natural"},
    };
    for (const auto &[message, act] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(RoomDialogue::act(RoomDialogue::signalsOf(QString::fromUtf8(message))), act);
    }
    const Json closeWithHelp = RoomDialogue::plan(Json::array(), QStringLiteral("算了，帮我看看这个报错"));
    EXPECT_EQ(closeWithHelp["act"], "answer");
    EXPECT_EQ(closeWithHelp["topic"], "debug");
    EXPECT_EQ(closeWithHelp["advice"], "yes");
}

TEST(DialoguePolicy, ToneAndAdviceRules)
{
    const auto tone = [](const char *text, const char *previous) {
        return RoomDialogue::tone(RoomDialogue::signalsOf(QString::fromUtf8(text)), QString::fromUtf8(previous));
    };
    EXPECT_EQ(tone("哈哈，好难过", "light"), "quiet");
    EXPECT_EQ(tone("认真点，哈哈", "light"), "serious");
    EXPECT_EQ(tone("哈哈", "quiet"), "light");
    EXPECT_EQ(tone("今天下雨", "quiet"), "quiet");

    const auto adviceAfter = [](std::vector<Turn> turns) {
        return RoomDialogue::deriveState(historyOf(turns))["advice"].get<std::string>();
    };
    // A refusal of advice lasts until the user asks for help; a wish for advice lasts one turn.
    EXPECT_EQ(adviceAfter({{"1", "别给我建议", "好"}, {"2", "嗯", "嗯"}}), "no");
    EXPECT_EQ(adviceAfter({{"1", "别给我建议", "好"}, {"2", "嗯", "嗯"}, {"3", "帮我看看", "好"}}), "yes");
    EXPECT_EQ(adviceAfter({{"1", "别给我建议", "好"}, {"2", "帮我看看", "好"}, {"3", "嗯", "嗯"}}), "unknown");
    EXPECT_EQ(adviceAfter({{"1", "给我点建议", "好"}}), "yes");
    EXPECT_EQ(adviceAfter({{"1", "给我点建议", "好"}, {"2", "嗯", "嗯"}}), "unknown");
}

TEST(DialoguePolicy, WishesLastUntilTakenBack)
{
    std::vector<Turn> turns{{"1", "别再问了", "好的。"}, {"2", "今天下雨", "嗯。"}, {"3", "哈哈", "嘿。"}};
    EXPECT_TRUE(RoomDialogue::deriveState(historyOf(turns))["noQuestions"].get<bool>());
    const Json plan = RoomDialogue::plan(historyOf(turns), QStringLiteral("嗯"));
    EXPECT_TRUE(plan["noQuestions"].get<bool>());
    EXPECT_FALSE(RoomDialogue::plan(historyOf(turns), QStringLiteral("你问吧"))["noQuestions"].get<bool>());
    turns.push_back({"4", "你可以问我", "那我问啦。"});
    EXPECT_FALSE(RoomDialogue::deriveState(historyOf(turns))["noQuestions"].get<bool>());

    // No banter: a joke becomes a natural answer in a serious tone.
    const Json serious = RoomDialogue::plan(historyOf({{"1", "别开玩笑了", "好。"}}), QStringLiteral("哈哈"));
    EXPECT_EQ(serious["act"], "natural");
    EXPECT_EQ(serious["tone"], "serious");
    EXPECT_EQ(core::jsonText(serious, "prompt"), promptOf("natural", {"noBanter", "serious", "continuity"}));
}

TEST(DialoguePolicy, QuestionStreakAsksForACooldown)
{
    const Json history = historyOf({{"1", "今天去散步了", "去哪里散步了？"}, {"2", "河边", "河边风大吗？"}});
    const Json state = RoomDialogue::deriveState(history);
    EXPECT_EQ(state["questionStreak"], 2);
    EXPECT_EQ(state["lastAct"], "ask");
    const Json plan = RoomDialogue::plan(history, QStringLiteral("还好"));
    EXPECT_EQ(core::jsonText(plan, "prompt"), promptOf("natural", {"questionCooldown", "continuity"}));
    // A refusal of questions takes the cooldown's place.
    EXPECT_EQ(core::jsonText(RoomDialogue::plan(history, QStringLiteral("别问了")), "prompt"),
              promptOf("natural", {"noQuestions", "continuity"}));
    // A reply without a question ends the streak.
    const Json ended = historyOf({{"1", "a", "嗯？"}, {"2", "b", "好。"}});
    EXPECT_EQ(RoomDialogue::deriveState(ended)["questionStreak"], 0);
}

TEST(DialoguePolicy, ToneLapsesAfterHalfAnHour)
{
    const qint64 siteTime = QDateTime(QDate(2024, 5, 1), QTime(8, 30, 15), Qt::UTC).toMSecsSinceEpoch() * 1000;
    const Json siteForm = historyOf({{"1", "哈哈", "嘿嘿", "2024-05-01 08:30:15"}});
    test_support::FakeClock clock(siteTime + qint64(29) * 60'000'000);
    EXPECT_EQ(RoomDialogue::deriveState(siteForm, clock)["tone"], "light");
    clock.setMicroseconds(siteTime + qint64(31) * 60'000'000);
    EXPECT_EQ(RoomDialogue::deriveState(siteForm, clock)["tone"], "neutral");

    // Other forms are ISO-8601: local without an offset.
    const qint64 localTime = QDateTime(QDate(2024, 5, 1), QTime(8, 30, 15), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
    const Json local = historyOf({{"1", "哈哈", "嘿嘿", "2024-05-01T08:30:15"}});
    clock.setMicroseconds(localTime + qint64(29) * 60'000'000);
    EXPECT_EQ(RoomDialogue::deriveState(local, clock)["tone"], "light");
    clock.setMicroseconds(localTime + qint64(31) * 60'000'000);
    EXPECT_EQ(RoomDialogue::deriveState(local, clock)["tone"], "neutral");

    // A time that does not parse keeps the tone.
    const Json unknown = historyOf({{"1", "哈哈", "嘿嘿", "yesterday"}});
    EXPECT_EQ(RoomDialogue::deriveState(unknown, clock)["tone"], "light");
}

TEST(DialoguePolicy, RecentOpeningsAndStockPhrases)
{
    const Json repeated = RoomDialogue::deriveState(historyOf(
        {{"1", "a", "好，先这样"}, {"2", "b", "原来如此，懂了"}, {"3", "c", "嗯，好"}, {"4", "d", "今天"}, {"5", "e", "原来如此呀"}}));
    EXPECT_EQ(repeated["recentOpenings"], Json::parse(R"(["原来如此","嗯，","原来如此"])"));
    EXPECT_TRUE(repeated["repeatedOpening"].get<bool>());
    EXPECT_NE(core::jsonText(RoomDialogue::plan(historyOf({{"1", "a", "原来如此"}, {"2", "b", "原来如此"}}), QStringLiteral("嗯")), "prompt")
                  .indexOf(policyText("notes", "repeatOpening")),
              -1);

    // A repeat older than the last four replies no longer counts.
    const Json faded = RoomDialogue::deriveState(historyOf(
        {{"1", "a", "原来如此"}, {"2", "b", "好，"}, {"3", "c", "嗯，"}, {"4", "d", "确实"}, {"5", "e", "原来如此"}}));
    EXPECT_FALSE(faded["repeatedOpening"].get<bool>());

    const Json phrases = RoomDialogue::deriveState(historyOf(
        {{"1", "a", "这不仅是歌，更是回忆"}, {"2", "b", "I understand how you feel. Let me know if you need me"},
         {"3", "c", "需要我帮你吗"}, {"4", "d", "嗯"}, {"5", "e", "需要我陪你吗"}}));
    EXPECT_EQ(phrases["recentPatterns"], Json::parse(R"(["serviceOffer","genericEmpathy"])"));
    EXPECT_EQ(phrases["recentOpenings"], Json::parse(R"(["I understand"])"));
}

TEST(DialoguePolicy, EvaluateReplyIgnoresCodeAndLinks)
{
    const Json ev = RoomDialogue::evaluateReply(
        QStringLiteral("i understand. 看 `a?` 和 https://x.y/?q=1 还有\n```\nb？ 需要我帮你吗\n```\n好的"));
    EXPECT_FALSE(ev["question"].get<bool>());
    EXPECT_EQ(ev["opening"], "I understand");
    EXPECT_EQ(ev["patterns"], Json::array());
    EXPECT_TRUE(RoomDialogue::evaluateReply(QStringLiteral("好的？"))["question"].get<bool>());
    EXPECT_EQ(RoomDialogue::evaluateReply(QStringLiteral("这不是结束，而是开始。需要我帮你吗"))["patterns"],
              Json::parse(R"(["serviceOffer","grandConclusion"])"));
}

TEST(DialoguePolicy, PendingTopicsFollowTheConversation)
{
    std::vector<Turn> turns{{"t1", "明天准备考试", "加油"}, {"t2", "打算下周去旅行", "好啊"},
                            {"t3", "考试还没准备好", "慢慢来"}};
    EXPECT_EQ(RoomDialogue::deriveState(historyOf(turns))["pendingTopics"],
              Json::parse(R"([{"topic":"study","sourceTurnId":"t3"},{"topic":"travel","sourceTurnId":"t2"}])"));
    turns.push_back({"t4", "准备加班", "辛苦"});
    turns.push_back({"t5", "计划下周剪辑视频", "期待"});
    const Json four = RoomDialogue::deriveState(historyOf(turns));
    EXPECT_EQ(four["pendingTopics"], Json::parse(R"([{"topic":"travel","sourceTurnId":"t2"},
        {"topic":"work","sourceTurnId":"t4"},{"topic":"creative","sourceTurnId":"t5"}])"));
    EXPECT_EQ(four["topic"], "creative");

    turns.push_back({"t6", "视频剪辑完成了", "真棒"});
    EXPECT_EQ(RoomDialogue::deriveState(historyOf(turns))["pendingTopics"],
              Json::parse(R"([{"topic":"study","sourceTurnId":"t3"},{"topic":"travel","sourceTurnId":"t2"},
        {"topic":"work","sourceTurnId":"t4"}])"));

    turns.push_back({"t7", "算了，不聊了", "好"});
    const Json closed = RoomDialogue::deriveState(historyOf(turns));
    EXPECT_EQ(closed["pendingTopics"], Json::array());
    EXPECT_EQ(closed["topic"], "");
}

TEST(DialoguePolicy, PlanNotesComeInOrder)
{
    const Json history = historyOf({{"1", "别给我建议，别再问了，认真点", "原来如此，需要我帮你吗？"}, {"2", "嗯", "原来如此。"}});
    const Json plan = RoomDialogue::plan(history, QStringLiteral("简单说，我好累"));
    EXPECT_EQ(plan["act"], "acknowledge");
    EXPECT_EQ(plan["tone"], "serious");
    EXPECT_EQ(plan["advice"], "no");
    EXPECT_EQ(core::jsonText(plan, "prompt"),
              promptOf("acknowledge", {"noAdvice", "noQuestions", "noBanter", "serious", "brief", "repeatOpening",
                                       "repeatPattern", "continuity"}));

    // A change of topic starts the tone afresh; the same topic keeps it.
    const Json light = historyOf({{"1", "哈哈，今天加班", "辛苦啦"}});
    const Json otherTopic = RoomDialogue::plan(light, QStringLiteral("明天考试"));
    EXPECT_EQ(otherTopic["tone"], "neutral");
    EXPECT_EQ(otherTopic["topic"], "study");
    const Json sameTopic = RoomDialogue::plan(light, QStringLiteral("又加班"));
    EXPECT_EQ(sameTopic["tone"], "light");
    EXPECT_EQ(core::jsonText(sameTopic, "prompt"), promptOf("natural", {"light", "continuity"}));
    const Json close = RoomDialogue::plan(light, QStringLiteral("晚安"));
    EXPECT_EQ(close["tone"], "neutral");
    EXPECT_EQ(close["topic"], "");
    EXPECT_EQ(close["act"], "close");
    const Json detail = RoomDialogue::plan(Json::array(), QStringLiteral("请详细讲讲"));
    EXPECT_EQ(core::jsonText(detail, "prompt"), promptOf("natural", {"detail"}));
}

TEST(DialoguePolicy, CompletedTurns)
{
    // Two answers in a row after the first message: only an opener counts.
    Json history = Json::array({
        Json{{"role", "assistant"}, {"content", "开场"}, {"turnId", "o"}},
        Json{{"role", "assistant"}, {"content", "第二条"}, {"turnId", "x"}},
        Json{{"role", "assistant"}, {"content", "开场二"}, {"turnId", "o2"}, {"opener", true}},
        Json{{"role", "user"}, {"content", "问"}, {"turnId", "a"}},
        Json{{"role", "assistant"}, {"content", "别处的答"}, {"turnId", "b"}},
        Json{{"role", "user"}, {"content", "导入的问"}, {"turnId", "import-1"}},
        Json{{"role", "assistant"}, {"content", "导入的答"}, {"turnId", "import-2"}, {"createdAt", "2024-01-01"}},
        Json{{"role", "user"}, {"content", "没编号的问"}},
        Json{{"role", "assistant"}, {"content", "没编号的答"}},
        Json{{"role", "user"}, {"content", "等待中"}, {"turnId", "p"}, {"pending", true}},
        Json{{"role", "assistant"}, {"content", "失败"}, {"turnId", "f"}, {"failed", true}},
        Json{{"role", "assistant"}, {"content", "   "}, {"turnId", "blank"}},
    });
    const Json turns = RoomDialogue::completedTurns(history);
    EXPECT_EQ(turnIds(turns), (std::vector<std::string>{"o", "o2", "import-1", "row-7"}));
    EXPECT_EQ(turns[0]["user"], "");
    EXPECT_EQ(turns[2]["assistant"], "导入的答");
    EXPECT_EQ(turns[2]["createdAt"], "2024-01-01");
    EXPECT_EQ(turns[3]["createdAt"], "");

    // A later turn under the same id replaces the earlier one in its place; ids are cut to 160.
    const std::string longId(200, 'k');
    const Json replaced = RoomDialogue::completedTurns(historyOf(
        {{"a", "一", "1"}, {longId, "二", "2"}, {"a", "三", "3"}}));
    EXPECT_EQ(turnIds(replaced), (std::vector<std::string>{"a", std::string(160, 'k')}));
    EXPECT_EQ(replaced[0]["user"], "三");

    // Only the last 24 messages are looked at.
    std::vector<Turn> many{{"first", "别再问了", "好"}};
    for (int i = 0; i < 12; ++i)
        many.push_back({"t" + std::to_string(i), "嗯", "嗯"});
    EXPECT_EQ(RoomDialogue::completedTurns(historyOf(many)).size(), 12u);
    EXPECT_FALSE(RoomDialogue::deriveState(historyOf(many))["noQuestions"].get<bool>());
}
