/*
 * Drives the insertion functions as plain transformations of a value, without a page or a widget.
 * A value of text and two selection offsets goes into blockInsertion, formatInsertion or
 * snippetInsertion; what comes back goes through applyInsertion with that same value, and the
 * tests compare the resulting text and, in some cases, its selection. Both calls must get the same
 * value, because the insertion is worked out for its selection. The last test covers
 * embedDirective, which builds its text from an address, a title and a height and takes no
 * selection.
 */
#include "articles/editor/editor_insertions.h"

#include "printers.h"

#include <gtest/gtest.h>

namespace {

using articles::BodyInsertion;
using articles::TextEditingValue;

// Offsets count QString's UTF-16 units, and the extent lies one past the last selected unit: 4 and
// 6 in "say hi" pick "hi". Equal offsets stand for a cursor.
TextEditingValue selecting(const QString &text, int base, int extent)
{
    TextEditingValue value;
    value.text = text;
    value.selectionBase = base;
    value.selectionExtent = extent;
    return value;
}

// Reads the selection back as text, so that a test need not spell out offsets that the added
// markers have moved.
QString selected(const TextEditingValue &value)
{
    const auto [start, end] = articles::selectionRange(value);
    return value.text.mid(start, end - start);
}

// The text callback that formatInsertion asks for; it changes nothing, so the expected strings
// hold the selected text as it was.
QString asIs(const QString &text)
{
    return text;
}

TEST(EditorInsertions, BlockOverTwoLinesStartedMidLine)
{
    // "ab|cd\nef|gh": the selection "cd\nef" starts and ends inside lines.
    const TextEditingValue body = selecting("abcd\nefgh", 2, 7);
    const TextEditingValue result =
        articles::applyInsertion(body, articles::blockInsertion(body, "- ", "列表项"));
    EXPECT_EQ(result.text, "ab\n- cd\n- ef\ngh");
    // The selection now runs from 5 to 12: it skips the first line's marker but takes in the
    // second's, which lies between the two selected lines.
    EXPECT_EQ(selected(result), "cd\n- ef");

    // At the start of the text and before a line break: no extra line breaks.
    const TextEditingValue line = selecting("one\ntwo", 0, 3);
    EXPECT_EQ(articles::applyInsertion(line, articles::blockInsertion(line, "> ", "引用内容")).text, "> one\ntwo");

    // Nothing selected: the placeholder is the line, and stays selected.
    const TextEditingValue empty = selecting("text", 4, 4);
    const TextEditingValue placeholder = articles::applyInsertion(empty, articles::blockInsertion(empty, "1. ", "列表项"));
    // The cursor stands behind "text", so a line break comes before the marker, and another closes
    // the new line at the end of the body.
    EXPECT_EQ(placeholder.text, "text\n1. 列表项\n");
    EXPECT_EQ(selected(placeholder), "列表项");

    // Ordered lists are not numbered up.
    const TextEditingValue two = selecting("a\nb", 0, 3);
    // The selection reaches the end of the text, where no line break follows, so one is added;
    // "one" above already had its own.
    EXPECT_EQ(articles::applyInsertion(two, articles::blockInsertion(two, "1. ", "列表项")).text, "1. a\n1. b\n");
}

TEST(EditorInsertions, CodeOverSeveralLinesFencesLongerThanAnyRunInside)
{
    const TextEditingValue body = selecting("x = `a`\n````y````", 0, 17);
    const std::optional<BodyInsertion> code = articles::formatInsertion(body, "代码", "markdown", asIs);
    ASSERT_TRUE(code);
    // The longest run inside is four backticks, so the fence takes five. A shorter fence could be
    // closed by the second line of the code itself.
    EXPECT_EQ(articles::applyInsertion(body, *code).text, "`````text\nx = `a`\n````y````\n`````\n\n");

    // A selection within one line is wrapped in backticks.
    const TextEditingValue word = selecting("say hi", 4, 6);
    const TextEditingValue wrapped = articles::applyInsertion(word, *articles::formatInsertion(word, "代码", "markdown", asIs));
    EXPECT_EQ(wrapped.text, "say `hi`");
    EXPECT_EQ(selected(wrapped), "hi");

    // Few backticks inside: the fence stays at three.
    const TextEditingValue plain = selecting("a\nb", 0, 3);
    EXPECT_EQ(articles::applyInsertion(plain, *articles::formatInsertion(plain, "代码", "markdown", asIs)).text,
              "```text\na\nb\n```\n\n");
}

TEST(EditorInsertions, ContentBlocksOverASelectionAndInHtml)
{
    const TextEditingValue body = selecting("intro\nwarn me", 6, 13);
    // The block brings two line breaks of its own, which follow the one already behind "intro":
    // three in a row.
    EXPECT_EQ(articles::applyInsertion(body, *articles::snippetInsertion(body, "提示框", "markdown")).text,
              "intro\n\n\n::: tip 小提示\nwarn me\n:::\n\n");
    EXPECT_EQ(articles::applyInsertion(body, *articles::snippetInsertion(body, "折叠内容", "markdown")).text,
              "intro\n\n\n::: details 点击展开\nwarn me\n:::\n\n");
    // Other blocks replace the selection with their own text.
    EXPECT_EQ(articles::applyInsertion(body, *articles::snippetInsertion(body, "下标", "markdown")).text,
              "intro\n\n\nH~2~O\n\n");
    // An unknown label gives an empty optional, so a caller has to check before dereferencing.
    EXPECT_FALSE(articles::snippetInsertion(body, "不存在", "markdown"));

    // In HTML the block arrives as sanitised HTML, not as Markdown.
    const TextEditingValue empty;
    const QString table = articles::applyInsertion(empty, *articles::snippetInsertion(empty, "表格", "html")).text;
    EXPECT_TRUE(table.startsWith("<")) << table.toStdString();
    EXPECT_TRUE(table.contains("<table")) << table.toStdString();
    EXPECT_TRUE(table.contains("汐珀空间"));
    // This is the start of Markdown's delimiter row; finding it would mean the table source had
    // been inserted unrendered.
    EXPECT_FALSE(table.contains("| :---"));
    EXPECT_TRUE(table.endsWith("\n\n"));
}

TEST(EditorInsertions, EmbedDirectives)
{
    // Heights are held between 220 and 900: 5000 becomes 900, 100 becomes 220, and " 640 " passes
    // once trimmed. Text that is no number gives 420. The address is trimmed and its host put in
    // lower case.
    const struct
    {
        bool iframe;
        const char *address;
        // A "]" would end the label early and a line break would split the directive, so "a]b\nc"
        // arrives as "a b c".
        const char *title;
        const char *height;
        // Empty where the address is refused: plain http, a user name and password, no host, or no
        // address at all.
        std::optional<QString> directive;
    } cases[] = {
        {true, " https://Video.example/play?id=1 ", "嵌入内容", "5000",
         QStringLiteral("\n::iframe[嵌入内容](https://video.example/play?id=1 \"900\")\n")},
        {true, "https://v.example/", "t", "abc", QStringLiteral("\n::iframe[t](https://v.example/ \"420\")\n")},
        {true, "https://v.example/", "t", "100", QStringLiteral("\n::iframe[t](https://v.example/ \"220\")\n")},
        {true, "https://v.example/", "t", " 640 ", QStringLiteral("\n::iframe[t](https://v.example/ \"640\")\n")},
        {false, "https://m.example/a.mp4", "a]b\nc", "", QStringLiteral("\n::media[a b c](https://m.example/a.mp4)\n")},
        {true, "http://v.example/", "t", "420", std::nullopt},
        {false, "https://user:pw@v.example/", "t", "", std::nullopt},
        {false, "https:///path", "t", "", std::nullopt},
        {false, "not an address", "t", "", std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(articles::embedDirective(row.iframe, QString::fromUtf8(row.address), QString::fromUtf8(row.title),
                                           QString::fromUtf8(row.height)),
                  row.directive);
    }
}

} // namespace
