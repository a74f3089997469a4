#include "live2d_stage/director/live2d_stream_decoder.h"
#include "live2d_stage/semantics/live2d_semantics.h"

#include "printers.h"

#include <gtest/gtest.h>

using core::Json;
using live2d_stage::Live2DSemantics;
using live2d_stage::Live2DSpeechLine;
using live2d_stage::Live2DStreamDecoder;

namespace {

QStringList textsOf(const QList<Live2DSpeechLine> &lines)
{
    QStringList texts;
    for (const Live2DSpeechLine &line : lines)
        texts.append(line.text);
    return texts;
}

// Pushes the first cuts[i] units of text for each cut, then flushes the whole text; gives the
// lines of each push, the flush's last.
QList<QStringList> streamed(const QString &text, const QList<int> &cuts)
{
    Live2DStreamDecoder decoder;
    QList<QStringList> pushes;
    for (int cut : cuts)
        pushes.append(textsOf(decoder.push(text.left(cut))));
    pushes.append(textsOf(decoder.push(text, true)));
    return pushes;
}

QString repeated(const QString &unit, int count)
{
    return unit.repeated(count);
}

} // namespace

TEST(Live2DStreamDecoder, CutsLinesAsTheTextGrows)
{
    const QString first = QStringLiteral("你好呀，今天天气真不错吗？");
    const QString second = QStringLiteral("第二句话要长一些才行，凑够二十个计数字符就会切开吧。");
    const QString v = QStringLiteral("VOICE: ");
    constexpr int all = 10000;
    const struct
    {
        const char *name;
        QString text;
        QList<int> cuts;
        QList<QStringList> expected;
    } rows[] = {
        // The comma comes after 3 counted characters, the question mark after 10: one line, once
        // the question mark has arrived.
        {"first line waits for its break", v + first, {int(v.size()) + 4, int(v.size()) + 11, all},
         {{}, {}, {first}, {}}},
        // At the flush every break cuts, whatever the count.
        {"flush", v + first, {}, {{QStringLiteral("你好呀，"), QStringLiteral("今天天气真不错吗？")}}},
        // Full-width and ASCII labels and colons, blanks around them, a second VOICE line.
        {"labels", QStringLiteral("say ：你好呀，今天天气真不错吗？\n  Line: ") + second + QStringLiteral("\n"), {all},
         {{first, second}, {}}},
        // No punctuation: 16 counted characters for the first line, then 42; at the flush only a
        // break character cuts and the rest is the last line, however long.
        {"long text", v + repeated(QStringLiteral("字"), 58) + repeated(QStringLiteral("长"), 50) + QStringLiteral("，")
                          + repeated(QStringLiteral("尾"), 50),
         {int(v.size()) + 58},
         {{repeated(QStringLiteral("字"), 16), repeated(QStringLiteral("字"), 42)},
          {repeated(QStringLiteral("长"), 50) + QStringLiteral("，"), repeated(QStringLiteral("尾"), 50)}}},
        // A count cut never splits a surrogate pair.
        {"surrogate pair at the cut", v + repeated(QStringLiteral("字"), 15) + QStringLiteral("😀字字"), {all},
         {{repeated(QStringLiteral("字"), 15) + QStringLiteral("😀")}, {QStringLiteral("字字")}}},
        // What follows the control label is never spoken, even its "reply".
        {"control part", v + first + QStringLiteral("\nCONTROL: {\"reply\": \"这一句绝对不应该被念出来的，因为它在控制里。\"}"), {all},
         {{first}, {}}},
        // Without VOICE lines the "reply" member streams, escapes decoded.
        {"partial reply", QStringLiteral(R"({"reply": "你好呀\uff0c今天天气\"真\"不错吗\uff1f还有\n下一句)"),
         {13, 28, all},
         {{}, {}, {QStringLiteral("你好呀，今天天气\"真\"不错吗？")}, {QStringLiteral("还有"), QStringLiteral("下一句")}}},
        // An unclosed thought hides the rest; a closed one between lines changes nothing.
        {"thoughts", v + first + QStringLiteral("\n<think>VOICE: 想法不出声</think>\n") + v
                         + second + QStringLiteral("\n<THINK>VOICE: 没有结束的想法也不出声，真的不出声。"),
         {all},
         {{first, second}, {}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(streamed(row.text, row.cuts), row.expected);
    }
}

TEST(Live2DStreamDecoder, BeatsPairWithLinesInOrder)
{
    const QString first = QStringLiteral("你好呀，今天天气真不错吗？");
    const QString second = QStringLiteral("第二句话要长一些才行，凑够二十个计数字符就会切开吧。");
    const Json smile{{"expression", "smile"}, {"bodyPose", "nod"}};
    const Json sad{{"expression", "sad"}};

    // An array queues an empty control (the line's own reading stands in); text that is no JSON
    // is skipped, so the next BEAT pairs with that line.
    Live2DStreamDecoder decoder;
    const QString text = QStringLiteral("BEAT: [1, 2]\nVOICE: ") + first + QStringLiteral("\nBEAT: {broken}\nbeat：")
                         + QString::fromStdString(sad.dump()) + QStringLiteral("  \nVOICE: ") + second
                         + QStringLiteral("\nCONTROL: {}");
    QList<Live2DSpeechLine> lines = decoder.push(text);
    lines += decoder.push(text, true);
    ASSERT_EQ(textsOf(lines), (QStringList{first, second}));
    EXPECT_EQ(lines[0].control, Live2DSemantics::infer(first));
    EXPECT_EQ(lines[1].control, *Live2DSemantics::step(sad));
    EXPECT_EQ(decoder.linesReturned(), 2);

    // One phrase cut in two takes two BEATs.
    Live2DStreamDecoder cut;
    const QString phrase = QStringLiteral("BEAT: ") + QString::fromStdString(smile.dump()) + QStringLiteral("\nBEAT: ")
                           + QString::fromStdString(sad.dump()) + QStringLiteral("\nVOICE: ") + first + second;
    lines = cut.push(phrase);
    ASSERT_EQ(textsOf(lines), (QStringList{first, second}));
    EXPECT_EQ(lines[0].control, *Live2DSemantics::step(smile));
    EXPECT_EQ(lines[1].control, *Live2DSemantics::step(sad));

    // A BEAT still streaming whose text so far ends in "}" waits for its line to close.
    Live2DStreamDecoder growing;
    const QString nested = QStringLiteral(R"(BEAT: {"expression": "sad", "actions": [{"type": "nod"}]})");
    EXPECT_TRUE(growing.push(nested.left(nested.size() - 2)).isEmpty());
    lines = growing.push(nested + QStringLiteral("\nVOICE: ") + first);
    ASSERT_EQ(textsOf(lines), QStringList{first});
    EXPECT_EQ(lines[0].control, *Live2DSemantics::step(Json::parse(nested.mid(6).toStdString())));
}

TEST(Live2DStreamDecoder, ParseReadsTheControlOrFallsBackToTheLines)
{
    const Json control{{"reply", "动作：点头\n你好"}, {"expression", "smile"}, {"bodyPose", "nod"}};
    const QString controlText = QString::fromStdString(control.dump());
    const struct
    {
        const char *name;
        QString text;
        Json expected;
    } rows[] = {
        {"control form", QStringLiteral("<think>{\"reply\": \"x\"}</think>") + controlText,
         Json{{"reply", "你好"}, {"intent", Live2DSemantics::sequence(control)}, {"raw", control}}},
        {"label at the start", QStringLiteral("CONTROL : ") + controlText,
         Json{{"reply", "你好"}, {"intent", Live2DSemantics::sequence(control)}, {"raw", control}}},
        {"text member, a number", QStringLiteral("VOICE: 不算\nLIVE2D_CONTROL：{\"text\": 5}"),
         Json{{"reply", "5"}, {"intent", Live2DSemantics::sequence(Json{{"text", 5}})}, {"raw", {{"text", 5}}}}},
        {"broken control", QStringLiteral("VOICE: 你好\nSAY: 再见\nCONTROL: {\"reply\": }"),
         Json{{"reply", "你好\n再见"}, {"intent", Json::array({Live2DSemantics::infer(QStringLiteral("你好\n再见"))})},
              {"raw", "VOICE: 你好\nSAY: 再见\nCONTROL: {\"reply\": }"}}},
        {"plain text", QStringLiteral("表情：开心\n\n\n\n你好\nAction: wave\n再见"),
         Json{{"reply", "你好\n\n再见"}, {"intent", Json::array({Live2DSemantics::infer(QStringLiteral("你好\n\n再见"))})},
              {"raw", "表情：开心\n\n\n\n你好\nAction: wave\n再见"}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Live2DStreamDecoder::parse(row.text), row.expected);
    }
}

TEST(Live2DStreamDecoder, TextHelpers)
{
    EXPECT_EQ(Live2DStreamDecoder::withoutThoughts(QStringLiteral("a<think>x</think>b<Think>\ny</THINK>c<think>z")),
              QStringLiteral("abc"));
    const struct
    {
        QString text;
        QString expected;
    } replies[] = {
        {QStringLiteral(R"({"reply": "a\nb\tc\u0041\"d\/"})"), QStringLiteral("a\nb\tcA\"d/")},
        {QStringLiteral(R"({"text":"x\u00)"), QStringLiteral("x")},
        {QStringLiteral(R"({"text":"x\u00zz")"), QStringLiteral("x")},
        {QStringLiteral(R"({"message" : "end\)"), QStringLiteral("end")},
        {QStringLiteral(R"({"Reply": "x"})"), QString()},
        {QStringLiteral(R"({"text": "t", "reply": "r"})"), QStringLiteral("t")},
    };
    for (const auto &row : replies)
        EXPECT_EQ(Live2DStreamDecoder::partialReply(row.text), row.expected) << row.text.toStdString();
}
