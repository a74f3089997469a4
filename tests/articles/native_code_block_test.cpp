/*
 * Tests code blocks at two levels: a NativeCodeBlock on its own, and a fence painted inside a
 * NativeRichText article. Highlighting finishes after construction, so tests poll before they look
 * at colours, and collect flattens the run tree into pairs that are easy to search. Copying goes
 * through the writer set with setArticleClipboardWriter, which tests share, so a test that sets
 * one clears it again before it ends.
 */
#include "articles/article_clipboard.h"
#include "articles/article_element_builders.h"
#include "articles/html_fragment.h"
#include "articles/native_code_block.h"
#include "articles/native_rich_text.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using articles::HighlightRun;
using articles::NativeCodeBlock;

namespace {

// Joins the run's own text and then that of its children, depth first, so a token split into
// nested runs reads as one string.
QString textOf(const HighlightRun &run)
{
    QString text = run.text;
    for (const HighlightRun &child : run.children)
        text += textOf(child);
    return text;
}

// Every coloured run's text with its colour, in order.
void collect(const std::vector<HighlightRun> &runs, QList<std::pair<QString, QRgb>> &out)
{
    for (const HighlightRun &run : runs) {
        if (run.color)
            out.append({textOf(run), run.color->rgba()});
        // Descends even when the run itself has a colour, so coloured text inside a coloured run
        // is listed twice: within its parent's text and by itself.
        collect(run.children, out);
    }
}

bool waitHighlighted(NativeCodeBlock &block)
{
    return QTest::qWaitFor([&block] { return block.highlighted(); }, 20000);
}

TEST(CodeBlockLanguages, AliasesAfterLowerCasingAndOnlyTheThirteen)
{
    // An empty second value means that no highlighter language matches the name, as for rust and
    // text.
    const std::pair<const char *, const char *> cases[] = {
        {"JS", "javascript"}, {"C++", "cpp"},     {"ts", "typescript"}, {"Shell", "bash"}, {"html", "xml"},
        {"yml", "yaml"},      {"md", "markdown"}, {"diff", "diff"},     {"rust", ""},      {"", ""},
        {"text", ""}};
    for (const auto &[given, expected] : cases)
        EXPECT_EQ(articles::highlightLanguage(QString::fromUtf8(given)), QString::fromUtf8(expected)) << given;
}

TEST(CodeBlock, CppIsHighlightedForCPlusPlusWithTheTokenColours)
{
    NativeCodeBlock block(QStringLiteral("int main() { return 0; } // done"), QStringLiteral("C++"), QString());
    EXPECT_EQ(block.caption(), QStringLiteral("C++"));
    ASSERT_TRUE(waitHighlighted(block));
    QList<std::pair<QString, QRgb>> coloured;
    collect(block.runs(), coloured);
    EXPECT_TRUE(coloured.contains(std::pair<QString, QRgb>{QStringLiteral("int"), 0xFFC5AFFF}));
    EXPECT_TRUE(coloured.contains(std::pair<QString, QRgb>{QStringLiteral("0"), 0xFFF0BAA6}));
    EXPECT_TRUE(coloured.contains(std::pair<QString, QRgb>{QStringLiteral("// done"), 0xFFA0ADC0}));
    // A second block of the same code takes the cached runs at once.
    NativeCodeBlock again(QStringLiteral("int main() { return 0; } // done"), QStringLiteral("cpp"), QString());
    EXPECT_TRUE(again.highlighted());
}

TEST(CodeBlock, TwentyThousandCharactersAreTheLimit)
{
    const QString line = QStringLiteral("x = 1  # c\n");
    // The line has 11 characters, so 20000 / 11 gives 1818 copies, or 19998 characters, and the
    // next statement adds two more to land on the limit exactly.
    QString code = line.repeated(20000 / line.size());
    code += QString(20000 - code.size(), QLatin1Char('y'));
    ASSERT_EQ(code.size(), 20000);
    NativeCodeBlock limit(code, QStringLiteral("python"), QString());
    EXPECT_TRUE(waitHighlighted(limit));
    NativeCodeBlock over(code + QLatin1Char('y'), QStringLiteral("python"), QString());
    EXPECT_FALSE(over.highlighted());
    EXPECT_EQ(over.runs(), articles::plainRuns(code + QLatin1Char('y')));
}

TEST(CodeBlock, UnknownLanguagesAndNoneStayPlainWithTheirCaption)
{
    // With neither language nor title the caption falls back to text; in the next block the title
    // wins over the language.
    NativeCodeBlock none(QStringLiteral("a < b"), QString(), QString());
    EXPECT_EQ(none.caption(), QStringLiteral("text"));
    EXPECT_EQ(none.runs(), articles::plainRuns(QStringLiteral("a < b")));
    NativeCodeBlock text(QStringLiteral("fn x"), QStringLiteral("text"), QStringLiteral("main.rs"));
    EXPECT_EQ(text.caption(), QStringLiteral("main.rs"));
    EXPECT_FALSE(text.highlighted());
}

TEST(CodeBlock, CopyMarksTheButtonUntilNewCodeAndARefusingClipboardShowsTheNotice)
{
    NativeCodeBlock block(QStringLiteral("echo hi"), QStringLiteral("sh"), QString());
    QString copied;
    // The writer holds a reference to the local copied, so it must be replaced before this test
    // returns.
    articles::setArticleClipboardWriter([&copied](const QString &text) {
        copied = text;
        return true;
    });
    EXPECT_EQ(block.buttonText(), QStringLiteral("复制代码"));
    block.copy();
    EXPECT_EQ(copied, QStringLiteral("echo hi"));
    EXPECT_TRUE(block.copied());
    EXPECT_EQ(block.buttonText(), QStringLiteral("已复制"));
    // Just the title differs here, which leaves the copied mark alone; the new code set two lines
    // later clears it.
    block.setCode(QStringLiteral("echo hi"), QStringLiteral("sh"), QStringLiteral("run.sh"));
    EXPECT_TRUE(block.copied());
    block.setCode(QStringLiteral("echo bye"), QStringLiteral("sh"), QString());
    EXPECT_FALSE(block.copied());

    articles::setArticleClipboardWriter([](const QString &) { return false; });
    block.copy();
    articles::setArticleClipboardWriter({});
    EXPECT_FALSE(block.copied());
    EXPECT_EQ(block.buttonText(), QStringLiteral("复制代码"));
    EXPECT_EQ(block.notice(), QStringLiteral("复制失败，请重试"));
}

TEST(CodeBlockElement, LanguageAndTitleComeFromTheElement)
{
    const auto fragment = articles::parseHtmlFragment(
        QStringLiteral("<pre data-metadata='x=1 title=\"a.cpp\" title=\"b\"'><code class=\"language-c++ extra\">int</code></pre>"
                       "<pre><code>plain</code></pre>"));
    const auto &first = *fragment->children().at(0);
    const auto &second = *fragment->children().at(1);
    // The language is what follows language- in the class, up to the next class name. Of the two
    // titles in the metadata the first one counts.
    EXPECT_EQ(articles::codeBlockLanguage(first), QStringLiteral("c++"));
    EXPECT_EQ(articles::codeBlockTitle(first), QStringLiteral("a.cpp"));
    EXPECT_EQ(articles::codeBlockLanguage(second), QString());
    EXPECT_EQ(articles::codeBlockTitle(second), QString());
}

TEST(CodeBlockElement, TheArticlePaintsFencesAsCodeBlocksWhoseButtonCopiesTheirCode)
{
    articles::NativeRichTextConfig config;
    config.source = QStringLiteral("Before\n\n```cpp\nint x = 1;\n```\n\nAfter");
    config.siteUrl = QStringLiteral("https://site.example");
    articles::NativeRichText view(config);
    view.resize(600, view.heightForWidth(600));
    // The view has no child widgets: it paints the code block and its button itself, so the clicks
    // below go to the view.
    EXPECT_TRUE(view.findChildren<QWidget *>().isEmpty());
    // Searches the blocks anew on each call, because a rebuild for the highlighter's colours could
    // leave a stored reference dangling. Throwing makes the test fail when there is no code block,
    // as a reference cannot be null.
    const auto codeBlock = [&view]() -> const articles::RichTextBlock & {
        for (const articles::RichTextBlock &block : view.blocks())
            if (block.kind == articles::RichTextBlock::Kind::Code)
                return block;
        throw std::runtime_error("no code block");
    };
    EXPECT_EQ(codeBlock().code, QStringLiteral("int x = 1;\n"));
    EXPECT_EQ(codeBlock().caption, QStringLiteral("cpp"));
    EXPECT_GT(codeBlock().height, 40);
    // The highlighter's colours arrive in a later rebuild.
    EXPECT_TRUE(QTest::qWaitFor([&] { return codeBlock().formats.size() > 1; }, 20000));
    view.selectAll();
    // The code's closing newline does not add a blank line here, while the copy button further
    // down hands the code over with that newline.
    EXPECT_EQ(view.selectedText(), QStringLiteral("Before\nint x = 1;\nAfter"));

    QString copied;
    articles::setArticleClipboardWriter([&copied](const QString &text) {
        copied = text;
        return true;
    });
    // Taken once after highlighting and used for both clicks, so the button has to stay in place
    // when its label changes.
    const QPoint button = articles::codeCopyButton(view.codeFrame(codeBlock())).center().toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, {}, button);
    EXPECT_EQ(copied, QStringLiteral("int x = 1;\n"));
    EXPECT_EQ(view.codeFrame(codeBlock()).button, QStringLiteral("已复制"));

    articles::setArticleClipboardWriter([](const QString &) { return false; });
    QTest::mouseClick(&view, Qt::LeftButton, {}, button);
    articles::setArticleClipboardWriter({});
    EXPECT_EQ(view.codeFrame(codeBlock()).button, QStringLiteral("复制代码"));
    EXPECT_EQ(view.codeFrame(codeBlock()).notice, QStringLiteral("复制失败，请重试"));
}

} // namespace
