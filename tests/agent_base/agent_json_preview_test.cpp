/*
 * Checks a reader that shows fields of a JSON object while its text is still arriving. Every case
 * is fed in two pieces cut at each possible place and again one code unit at a time, and must end
 * in the same state each time. A second test looks at the state between pieces, where a value may
 * be partly there or an escape half read.
 */
#include "agent/structured/agent_json_preview.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <map>

namespace agent {
namespace {

using Fields = std::map<QString, QString>;

// "fields" holds the values that must be visible once the input is used up, and a name absent from
// it must have no value. "completed" lists the names whose string has been closed, so an
// unfinished value is in the first but not in the second.
struct PreviewCase
{
    const char *name;
    QString input;
    Fields fields;
    QStringList completed;
};

// Looks at the three names one by one, including those the case does not mention, so a field that
// appears by mistake is caught as well.
void expectOutputs(const AgentJsonPreview &preview, const PreviewCase &c)
{
    for (const char16_t *name : {u"type", u"commentary", u"text"}) {
        const QString key = QString::fromUtf16(name);
        auto expected = c.fields.find(key);
        if (expected == c.fields.end())
            EXPECT_FALSE(preview.field(key)) << key.toStdString();
        else
            EXPECT_EQ(preview.field(key).value_or(QStringLiteral("<none>")), expected->second) << key.toStdString();
        EXPECT_EQ(preview.isCompleted(key), c.completed.contains(key)) << key.toStdString();
    }
}

TEST(AgentJsonPreview, EdgeCasesAtEverySplit)
{
    const QString emoji = QString::fromUtf8("😀");
    const PreviewCase cases[] = {
        {"a tool action with commentary",
         QStringLiteral(R"({"type":"tool","commentary":"Saving the file.","name":"fs_write","arguments":{"path":"a"}})"),
         {{QStringLiteral("type"), QStringLiteral("tool")}, {QStringLiteral("commentary"), QStringLiteral("Saving the file.")}},
         {QStringLiteral("type"), QStringLiteral("commentary")}},
        {"escapes", QStringLiteral(R"({"type":"final","text":"a\nb \u00e9 \"q\" \\ \/ \t\b\f\r"})"),
         {{QStringLiteral("type"), QStringLiteral("final")}, {QStringLiteral("text"), QStringLiteral("a\nb é \"q\" \\ / \t\b\f\r")}},
         {QStringLiteral("type"), QStringLiteral("text")}},
        {"an escaped surrogate pair", QStringLiteral(R"({"text":"\ud83d\ude00!"})"), {{QStringLiteral("text"), emoji + QStringLiteral("!")}},
         {QStringLiteral("text")}},
        {"a raw surrogate pair", QStringLiteral(R"({"text":")") + emoji + QStringLiteral(R"("})"), {{QStringLiteral("text"), emoji}},
         {QStringLiteral("text")}},
        {"a lone high surrogate", QStringLiteral(R"({"text":"\ud83dx"})"), {{QStringLiteral("text"), QStringLiteral("\uFFFDx")}},
         {QStringLiteral("text")}},
        {"a high surrogate dropped at the end", QStringLiteral(R"({"text":"a\ud83d"})"), {{QStringLiteral("text"), QStringLiteral("a")}},
         {QStringLiteral("text")}},
        {"a lone low surrogate", QStringLiteral(R"({"text":"\ude00"})"), {{QStringLiteral("text"), QString(QChar(0xDE00))}},
         {QStringLiteral("text")}},
        {"a bad escape", QStringLiteral(R"({"text":"x\u00zzy"})"), {{QStringLiteral("text"), QStringLiteral("xy")}}, {QStringLiteral("text")}},
        {"a quote inside a unicode escape", QStringLiteral(R"({"text":"x\u0"zz","type":"final"})"),
         {{QStringLiteral("text"), QStringLiteral("x")}, {QStringLiteral("type"), QStringLiteral("final")}},
         {QStringLiteral("text"), QStringLiteral("type")}},
        {"nested keys never count",
         QStringLiteral(R"({"type":"tool","arguments":{"text":"inner","type":"x","list":[{"commentary":"no"}]},"name":"n"})"),
         {{QStringLiteral("type"), QStringLiteral("tool")}}, {QStringLiteral("type")}},
        {"a number as type", QStringLiteral(R"({"type":5,"text":"t"})"), {{QStringLiteral("text"), QStringLiteral("t")}}, {QStringLiteral("text")}},
        {"a key written twice", QStringLiteral(R"({"text":"first","text":"se)"), {{QStringLiteral("text"), QStringLiteral("se")}},
         {QStringLiteral("text")}},
        {"a top-level array", QStringLiteral(R"([{"type":"final","text":"x"}])"), {}, {}},
        {"an unfinished value", QStringLiteral(R"(  {"commentary" : "Wor)"), {{QStringLiteral("commentary"), QStringLiteral("Wor")}}, {}},
        {"a value that is a key lookalike", QStringLiteral(R"({"name":"text","x":"type"})"), {}, {}},
    };
    for (const PreviewCase &c : cases) {
        // The bounds are inclusive, so the first or the second piece may be empty. Cuts also fall
        // inside escapes and between the two halves of the raw emoji.
        for (qsizetype split = 0; split <= c.input.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
            AgentJsonPreview preview;
            preview.add(QStringView(c.input).left(split));
            preview.add(QStringView(c.input).mid(split));
            expectOutputs(preview, c);
        }
        // One code unit at a time.
        AgentJsonPreview preview;
        // The view points at the loop's own copy of the unit, which is gone after the pass, so the
        // preview must take what it needs during add().
        for (QChar unit : c.input)
            preview.add(QStringView(&unit, 1));
        SCOPED_TRACE(std::string(c.name) + " unit by unit");
        expectOutputs(preview, c);
    }
}

TEST(AgentJsonPreview, ShowsWhatHasArrivedSoFar)
{
    // Stops in the middle of a word: "type" is already closed, while "commentary" shows its
    // beginning without counting as completed.
    const QString first = QStringLiteral(R"({"type":"tool","commentary":"Saving the fi)");
    AgentJsonPreview preview;
    preview.add(first);
    EXPECT_EQ(preview.text(u"type"), QStringLiteral("tool"));
    EXPECT_EQ(preview.text(u"commentary"), QStringLiteral("Saving the fi"));
    EXPECT_TRUE(preview.isCompleted(u"type"));
    EXPECT_FALSE(preview.isCompleted(u"commentary"));
    // Continues the open string and closes it. The text is the whole value so far, not just the
    // latest piece.
    preview.add(QStringLiteral(R"(le.","name":"fs_write")"));
    EXPECT_EQ(preview.text(u"commentary"), QStringLiteral("Saving the file."));
    EXPECT_TRUE(preview.isCompleted(u"commentary"));

    AgentJsonPreview escape;
    // The input ends inside the escape for "é". The unfinished part must stay hidden, so the text
    // is "caf" until the remaining digits "0e9" arrive.
    escape.add(QStringLiteral(R"({"text":"caf\u0)"));
    EXPECT_EQ(escape.text(u"text"), QStringLiteral("caf"));
    escape.add(QStringLiteral(R"(0e9")"));
    EXPECT_EQ(escape.text(u"text"), QStringLiteral("café"));
}

} // namespace
} // namespace agent
