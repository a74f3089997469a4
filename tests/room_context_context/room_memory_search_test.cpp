#include "printers.h"
#include "room_context/context/room_memory_search.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace room_context;

namespace {

QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *word : list)
        out.append(QString::fromUtf8(word));
    return out;
}

// The excerpt as the rule reads: every candidate window cut out and scored on its own. A window
// edge inside a surrogate pair moves inward.
QString excerptByDefinition(const QString &text, const QString &question)
{
    if (text.size() <= 760)
        return text;
    const auto window = [&](qsizetype start) {
        qsizetype from = start;
        qsizetype end = start + 760;
        if (from > 0 && text.at(from).isLowSurrogate())
            ++from;
        if (end < text.size() && text.at(end).isLowSurrogate())
            --end;
        return text.mid(from, end - from);
    };
    const QString lowered = text.toLower();
    QList<qsizetype> candidates{0};
    for (const QString &term : roomSearchTerms(question)) {
        qsizetype from = 0;
        for (int n = 0; n < 40; ++n) {
            const qsizetype at = lowered.indexOf(term, from);
            if (at < 0)
                break;
            candidates.append(at);
            from = at + term.size();
        }
    }
    qsizetype best = 0;
    double bestScore = -1;
    for (qsizetype p : candidates) {
        const qsizetype start = std::clamp<qsizetype>(p - 190, 0, text.size() - 760);
        const double score = roomMemoryScore(question, window(start));
        if (score > bestScore) {
            bestScore = score;
            best = start;
        }
    }
    return (best > 0 ? QStringLiteral("…") : QString()) + window(best)
           + (best + 760 < text.size() ? QStringLiteral("…") : QString());
}

} // namespace

TEST(RoomSearchTerms, Questions)
{
    const std::pair<const char *, QStringList> cases[] = {
        {"", {}},
        {"I like my cat",
         words({"like", "my", "cat", "喜欢", "偏好", "讨厌", "爱喝", "favorite", "prefer", "宠物", "猫", "狗", "pet", "dog"})},
        {"你还记得我的名字吗", words({"名字吗", "名字", "字吗", "我叫", "叫我", "称呼", "name"})},
        // Stop words go; "remember" never searches, "do" does.
        {"What do you REMEMBER", words({"do"})},
        // A run of four ideographs gives itself and its three pairs; the topic word comes after.
        {"周末计划", words({"周末计划", "周末", "末计", "计划", "约定", "安排", "答应", "plan", "promise"})},
        // Fillers become blanks and split the runs around them.
        {"之前我们说的生日", words({"说的生日", "说的", "的生", "生日", "纪念日", "birthday", "anniversary"})},
    };
    for (const auto &[question, expected] : cases)
        EXPECT_EQ(roomSearchTerms(QString::fromUtf8(question)), expected) << question;
}

TEST(RoomMemoryScore, WeightedShareOfTerms)
{
    const auto score = [](const char *question, const char *text) {
        return roomMemoryScore(QString::fromUtf8(question), QString::fromUtf8(text));
    };
    EXPECT_DOUBLE_EQ(score("I like my cat", "My cat is called Momo"), 5.0 / 35.0);
    EXPECT_DOUBLE_EQ(score("", "anything at all"), 0.0);
    // 猫 weighs 1 of 宠物 2 + 猫 1 + 狗 1 + pet 3 + cat 3 + dog 3.
    EXPECT_DOUBLE_EQ(score("猫", "我家有只猫"), 1.0 / 13.0);
    // anniversary is capped at 4; 纪念日 weighs 3 of 生日 2 + 纪念日 3 + birthday 4 + anniversary 4.
    EXPECT_DOUBLE_EQ(score("anniversary", "纪念日快到了"), 3.0 / 13.0);
    EXPECT_DOUBLE_EQ(score("anniversary", "Our ANNIVERSARY and birthday, 生日和纪念日"), 1.0);
    EXPECT_DOUBLE_EQ(score("周末计划", "没有关系的内容"), 0.0);
}

// Memory texts of CJK and full-width punctuation skip lower-casing, which changes none of those
// characters.
TEST(RoomMemoryScore, CjkHasNoCase)
{
    for (const auto &[from, to] : {std::pair{0x3000, 0xA000}, std::pair{0xFF00, 0xFF21}, std::pair{0xFF3B, 0xFFF0}}) {
        for (int unit = from; unit < to; ++unit) {
            const QString text(QChar{char16_t(unit)});
            ASSERT_EQ(text.toLower(), text) << unit;
        }
    }
    EXPECT_DOUBLE_EQ(roomMemoryScore(QStringLiteral("cat"), QStringLiteral("我的CAT")), 3.0 / 13.0);
    EXPECT_DOUBLE_EQ(roomMemoryScore(QStringLiteral("cat"), QStringLiteral("我的ＣＡＴ")), 0.0);
}

TEST(RoomMemoryExcerpt, WindowAroundTheBestHit)
{
    const QString question = QStringLiteral("cat");
    EXPECT_EQ(roomMemoryExcerpt(QString(760, u'x'), question), QString(760, u'x'));
    EXPECT_EQ(roomMemoryExcerpt(QString(761, u'x'), question), QString(760, u'x') + QStringLiteral("…"));
    EXPECT_EQ(roomMemoryExcerpt(QString(3000, u'x'), QString()), QString(760, u'x') + QStringLiteral("…"));

    const auto withHitAt = [](qsizetype position) {
        QString text(3000, u'x');
        text.replace(position, 3, QStringLiteral("CAT"));
        return text;
    };
    struct Case
    {
        qsizetype hit;
        qsizetype start;
        bool before;
        bool after;
    };
    for (const Case &c : {Case{1000, 810, true, true}, Case{100, 0, false, true}, Case{2950, 2240, true, false}}) {
        SCOPED_TRACE(c.hit);
        const QString text = withHitAt(c.hit);
        const QString expected = (c.before ? QStringLiteral("…") : QString()) + text.mid(c.start, 760)
                                 + (c.after ? QStringLiteral("…") : QString());
        EXPECT_EQ(roomMemoryExcerpt(text, question), expected);
    }
}

TEST(RoomMemoryExcerpt, FirstOfEqualWindowsWinsAndBetterOnesReplaceIt)
{
    QString text(4000, u'x');
    text.replace(1000, 3, QStringLiteral("cat"));
    text.replace(3000, 3, QStringLiteral("cat"));
    EXPECT_EQ(roomMemoryExcerpt(text, QStringLiteral("cat")), QStringLiteral("…") + text.mid(810, 760) + QStringLiteral("…"));
    // A later window that holds two different terms beats the first.
    text.replace(3100, 3, QStringLiteral("dog"));
    EXPECT_EQ(roomMemoryExcerpt(text, QStringLiteral("cat")), QStringLiteral("…") + text.mid(2810, 760) + QStringLiteral("…"));

    // A term that ends on the window's last character still counts, so the first window ties
    // with the later one and is kept.
    QString edge(3000, u'x');
    edge.replace(1000, 3, QStringLiteral("cat"));
    edge.replace(1567, 3, QStringLiteral("dog"));
    edge.replace(2000, 3, QStringLiteral("cat"));
    edge.replace(2100, 3, QStringLiteral("dog"));
    EXPECT_EQ(roomMemoryExcerpt(edge, QStringLiteral("cat")), QStringLiteral("…") + edge.mid(810, 760) + QStringLiteral("…"));
}

namespace {

// Random texts of pieces amid runs of filler (long runs keep hits apart so that windows differ):
// every excerpt must equal the window-by-window definition's.
struct RandomExcerpts
{
    QStringList pieces;
    QStringList questions;
    quint32 seed;
    int rounds;
    int extraLength; // texts are 700 characters long and up to this many more
    int pieceOdds;   // one draw in this many is a piece, the others filler
    int fillerRun;   // filler runs are shorter than this
};

void expectExcerptsByDefinition(const RandomExcerpts &c)
{
    QRandomGenerator random(c.seed);
    for (int round = 0; round < c.rounds; ++round) {
        QString text;
        const int length = 700 + int(random.bounded(c.extraLength));
        while (text.size() < length) {
            text += random.bounded(c.pieceOdds) == 0 ? c.pieces[int(random.bounded(qsizetype(c.pieces.size())))]
                                                     : QString(int(random.bounded(c.fillerRun)), u'x');
        }
        for (const QString &question : c.questions) {
            SCOPED_TRACE(round);
            EXPECT_EQ(roomMemoryExcerpt(text, question), excerptByDefinition(text, question)) << question.toStdString();
        }
    }
}

} // namespace

TEST(RoomMemoryExcerpt, AgreesWithTheWindowByWindowDefinition)
{
    expectExcerptsByDefinition({.pieces = {QStringLiteral("cat"), QStringLiteral("Dog"), QStringLiteral("猫"),
                                           QStringLiteral("喜欢"), QStringLiteral("周末计划"), QStringLiteral("x"),
                                           QStringLiteral("yy "), QStringLiteral("。"),
                                           // Lower-cases to two characters, so the text and its lower case differ in length.
                                           QStringLiteral("İ")},
                                .questions = {QStringLiteral("I like my cat"), QStringLiteral("周末计划和狗"),
                                              QStringLiteral("喜欢什么"), QStringLiteral("")},
                                .seed = 20261030,
                                .rounds = 60,
                                .extraLength = 2400,
                                .pieceOdds = 4,
                                .fillerRun = 40});
}

// The same with characters beyond U+FFFF, upper case and windows cut at surrogate pairs.
TEST(RoomMemoryExcerpt, AgreesWithTheDefinitionAroundSurrogatePairs)
{
    expectExcerptsByDefinition({.pieces = {QStringLiteral("cat"), QStringLiteral("CAT"), QStringLiteral("猫"),
                                           QStringLiteral("😀"), QStringLiteral("猫😀猫"), QStringLiteral("x"),
                                           QStringLiteral("周末计划")},
                                .questions = {QStringLiteral("my cat"), QStringLiteral("周末计划和猫")},
                                .seed = 20261031,
                                .rounds = 80,
                                .extraLength = 1600,
                                .pieceOdds = 3,
                                .fillerRun = 30});
}

TEST(RoomMemoryExcerpt, NeverCutsASurrogatePairInHalf)
{
    QString text = QString(759, u'x') + QStringLiteral("😀") + QString(100, u'y');
    const QString excerpt = roomMemoryExcerpt(text, QString());
    EXPECT_EQ(excerpt, QString(759, u'x') + QStringLiteral("…"));
}

TEST(SensitiveRoomMemory, Matches)
{
    for (const char *text : {"My API-Key is", "Bearer abc.def", "sk-abc", "token", "密码", "the Password", "client_secret",
                             "apikey=1", "你的身份证号", "我的令牌"})
        EXPECT_TRUE(sensitiveRoomMemory().test(QString::fromUtf8(text))) << text;
    for (const char *text : {"tokens", "Bearer", "skate", "api key", "我喜欢猫"})
        EXPECT_FALSE(sensitiveRoomMemory().test(QString::fromUtf8(text))) << text;
}
