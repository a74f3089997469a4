#include "printers.h"
#include "room_context/policy/room_conversation.h"

#include <gtest/gtest.h>

using core::Json;
using room_context::selectRecentRoomConversation;

namespace {

const QString kMarker = QStringLiteral("\n[较早内容省略]\n");

Json message(const char *role, const QString &content, const char *turnId = nullptr, bool opener = false)
{
    Json m{{"role", role}, {"content", core::toUtf8(content)}};
    if (turnId)
        m["turnId"] = turnId;
    if (opener)
        m["opener"] = "true";
    return m;
}

// One stored turn as the callers build it: the question, then the answer, both with the turn id.
void addTurn(Json &history, const std::string &id, const QString &user, const QString &assistant)
{
    history.push_back(message("user", user, id.c_str()));
    history.push_back(message("assistant", assistant, id.c_str()));
}

QStringList contents(const Json &selected)
{
    QStringList out;
    for (const Json &m : selected)
        out.append(core::jsonText(m, "content"));
    return out;
}

} // namespace

TEST(RecentConversation, NothingUsableGivesNothing)
{
    EXPECT_TRUE(selectRecentRoomConversation(Json::array()).empty());
    Json history = Json::array({message("system", "rules"), message("user", ""), message("assistant", "")});
    EXPECT_TRUE(selectRecentRoomConversation(history).empty());
    EXPECT_TRUE(selectRecentRoomConversation(Json::object()).empty());
}

TEST(RecentConversation, OutputHasExactlyRoleContentAndTurnId)
{
    Json history = Json::array({message("assistant", "你好呀", "t0", true), message("user", "嗨"),
                                message("assistant", "今天过得怎样？")});
    const Json selected = selectRecentRoomConversation(history);
    ASSERT_EQ(selected.size(), 3u);
    for (const Json &m : selected) {
        std::vector<std::string> keys;
        for (auto it = m.begin(); it != m.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"role", "content", "turnId"}));
    }
    EXPECT_EQ(selected[0]["turnId"], "t0");
    EXPECT_EQ(selected[1]["turnId"], "");
    EXPECT_EQ(contents(selected), (QStringList{"你好呀", "嗨", "今天过得怎样？"}));
}

TEST(RecentConversation, LoneAnswersAreDroppedUnlessOpenerOrAlone)
{
    // The only message: kept even without the opener mark.
    EXPECT_EQ(contents(selectRecentRoomConversation(Json::array({message("assistant", "早上好")}))),
              QStringList{"早上好"});

    // An opener (a turn without user text) stays; a stray answer is skipped and the walk goes on.
    Json history = Json::array({message("assistant", "我是开场白", "t0", true)});
    addTurn(history, "t1", "问一", "答一");
    history.push_back(message("assistant", "多余的回答", "t2"));
    EXPECT_EQ(contents(selectRecentRoomConversation(history)), (QStringList{"我是开场白", "问一", "答一"}));

    // An answer under another turn id than the question before it is alone: dropped; the
    // question is then taken alone.
    Json mismatched = Json::array({message("user", "问题", "a"), message("assistant", "别处的回答", "b")});
    EXPECT_EQ(contents(selectRecentRoomConversation(mismatched)), QStringList{"问题"});
}

TEST(RecentConversation, StopsAtTwelveWithoutSplittingAnExchange)
{
    Json history = Json::array();
    addTurn(history, "old", "最早的问题", "最早的回答");
    history.push_back(message("user", "单独的问题", "lone"));
    for (int i = 0; i < 5; ++i)
        addTurn(history, "t" + std::to_string(i), QStringLiteral("问%1").arg(i), QStringLiteral("答%1").arg(i));
    // 10 messages of five exchanges, then the lone question makes 11; the exchange before it
    // would make 13.
    const Json selected = selectRecentRoomConversation(history);
    ASSERT_EQ(selected.size(), 11u);
    EXPECT_EQ(selected[0]["content"], "单独的问题");

    // With one more exchange in front of the lone question, the limit leaves it out too.
    Json longer = Json::array();
    addTurn(longer, "x", "x问", "x答");
    for (int i = 0; i < 6; ++i)
        addTurn(longer, "t" + std::to_string(i), QStringLiteral("问%1").arg(i), QStringLiteral("答%1").arg(i));
    EXPECT_EQ(selectRecentRoomConversation(longer).size(), 12u);
    EXPECT_EQ(selectRecentRoomConversation(longer)[0]["content"], "问0");
}

TEST(RecentConversation, NewestExchangeSharesASmallBudget)
{
    Json history = Json::array();
    addTurn(history, "old", "早先的问题", "早先的回答");
    addTurn(history, "new", QString(3000, u'问'), QString(3000, u'答'));
    const Json selected = selectRecentRoomConversation(history, 4000);
    ASSERT_EQ(selected.size(), 2u);
    const QString user = core::jsonText(selected[0], "content");
    const QString assistant = core::jsonText(selected[1], "content");
    EXPECT_EQ(user, QString(995, u'问') + kMarker + QString(995, u'问'));
    EXPECT_EQ(assistant, QString(995, u'答') + kMarker + QString(995, u'答'));
}

TEST(RecentConversation, QuestionTakesBackWhatAShortAnswerLeaves)
{
    Json history = Json::array();
    addTurn(history, "new", QString(5000, u'q'), QString(100, u'a'));
    // 2,500 + 100 exceed 2,000: the question is offered half, and takes back what the answer
    // does not need, beyond its usual 2,500 when the budget allows.
    const Json selected = selectRecentRoomConversation(history, 2000);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(core::jsonText(selected[0], "content").size(), 1900);
    EXPECT_EQ(core::jsonText(selected[1], "content"), QString(100, u'a'));
}

TEST(RecentConversation, LongAnswerIsCutToItsAllowanceAndOlderTurnsFillTheRest)
{
    Json history = Json::array();
    for (int i = 0; i < 4; ++i)
        addTurn(history, "t" + std::to_string(i), QString(500, u'问'), QString(1000, u'答'));
    addTurn(history, "new", QString(100, u'新'), QString(5000, u'长'));
    const Json selected = selectRecentRoomConversation(history, 6000);
    // 100 + 2,500 used; the 3,400 left hold two older exchanges of 1,500 each, not a third.
    ASSERT_EQ(selected.size(), 6u);
    EXPECT_EQ(core::jsonText(selected[4], "content"), QString(100, u'新'));
    const QString answer = core::jsonText(selected[5], "content");
    EXPECT_EQ(answer.size(), 2500);
    EXPECT_EQ(answer, QString(1245, u'长') + kMarker + QString(1245, u'长'));
    EXPECT_EQ(selected[0]["turnId"], "t2");
}

TEST(RecentConversation, BudgetIsClamped)
{
    const auto selectedLength = [](int budget) {
        Json history = Json::array({message("user", QString(40000, u'x'))});
        return core::jsonText(selectRecentRoomConversation(history, budget)[0], "content").size();
    };
    // Below 500 the budget is 500, and the newest message is fitted into it.
    EXPECT_EQ(selectedLength(100), 500);
    EXPECT_EQ(selectedLength(0), 2500);
    EXPECT_EQ(selectedLength(100000), 2500);

    Json history = Json::array();
    for (int i = 0; i < 6; ++i)
        addTurn(history, "t" + std::to_string(i), QString(2500, u'q'), QString(2500, u'a'));
    const auto total = [&](int budget) {
        qsizetype sum = 0;
        for (const Json &m : selectRecentRoomConversation(history, budget))
            sum += core::jsonText(m, "content").size();
        return sum;
    };
    // 0 means 6,000: one exchange of 5,000 fits, the next does not.
    EXPECT_EQ(total(0), 5000);
    EXPECT_EQ(total(11000), 10000);
}

TEST(RecentConversation, ControlCharactersAndBlankTextCostNothing)
{
    Json history = Json::array();
    addTurn(history, "blank", QStringLiteral(" ") + QChar(0x01) + QStringLiteral("\t "), QStringLiteral("回答"));
    const QString noisyText = QStringLiteral("a") + QChar(0x00) + u'b' + QChar(0x07) + QStringLiteral("c\td\ne") + QChar(0x7F);
    addTurn(history, "ctl", noisyText, QStringLiteral("\uFEFF好\u3000"));
    const Json selected = selectRecentRoomConversation(history);
    ASSERT_EQ(selected.size(), 4u);
    EXPECT_EQ(selected[0]["content"], "");
    EXPECT_EQ(core::jsonText(selected[2], "content"), QStringLiteral("abc\td\ne"));
    EXPECT_EQ(core::jsonText(selected[3], "content"), QStringLiteral("好"));

    // Removed characters do not count against the allowance.
    Json noisy = Json::array({message("user", QString(2500, u'x') + QString(100, QChar(0x01)))});
    EXPECT_EQ(core::jsonText(selectRecentRoomConversation(noisy)[0], "content"), QString(2500, u'x'));
}
