/*
 * Tests NativeRichText as a reader uses it: jumping to anchors, opening links, selecting and
 * copying, scrolling a long article, tables, spoilers and the outline card. The RichTextView
 * fixture puts the view in a scroll area and OutlinedWindow puts it in a window with the outline
 * on; each has a show that must run before its view pointer is used. Layout, jumps and shaping
 * finish through the event loop, so many checks follow processEvents or qWaitFor. WholeArticle
 * lays out the same long text in full, which gives the exact numbers that the gradually shaped
 * view must reach.
 */
#include "articles/article_clipboard.h"
#include "articles/article_body.h"
#include "articles/native_rich_text.h"
#include "core/app_context.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

#include <gtest/gtest.h>

using articles::NativeRichText;
using articles::NativeRichTextConfig;

namespace {

const QString kSite = QStringLiteral("https://site.example");

NativeRichTextConfig markdown(const QString &source)
{
    NativeRichTextConfig config;
    config.source = source;
    config.format = QStringLiteral("markdown");
    config.siteUrl = kSite;
    return config;
}

// The view inside a 600 x 400 scroll area, shown, with the links it hands out recorded.
class RichTextView : public ::testing::Test
{
protected:
    // Call this once, before anything that uses view. It replaces the caller's onLink with one
    // that records into links. Setting the content on the area and the view in its layout hands
    // ownership along, so the area deletes both.
    NativeRichText &show(NativeRichTextConfig config)
    {
        config.onLink = [this](const QString &link) { links.append(link); };
        area.setWidgetResizable(true);
        area.resize(600, 400);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        view = new NativeRichText(std::move(config));
        column->addWidget(view);
        column->addStretch();
        area.setWidget(content);
        area.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        QCoreApplication::processEvents();
        return *view;
    }

    // Turns the callback of the view's jump into a return value: true if it scrolled, false if it
    // did not, and nothing if no answer came within two seconds.
    std::optional<bool> jump(const QString &target)
    {
        std::optional<bool> result;
        view->jump(target, [&result](bool scrolled) { result = scrolled; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
        return result;
    }

    // How far below the viewport's top the element with id sits, as a share of its height.
    double viewportShare(const QString &id)
    {
        // anchorTop is relative to the view, so it is mapped to the scrolled content first and
        // then moved by the bar's value. With a viewport 400 pixels high, an element 20 pixels
        // below its top gives 0.05.
        const double top = view->mapTo(area.widget(), QPoint(0, int(view->anchorTop(id)))).y();
        return (top - area.verticalScrollBar()->value()) / area.viewport()->height();
    }

    QScrollArea area;
    NativeRichText *view = nullptr;
    QStringList links;
};

QString longArticle(const QString &tail)
{
    QString source;
    for (int i = 0; i < 40; ++i)
        source += QStringLiteral("Paragraph %1 with enough words to take a line of its own.\n\n").arg(i);
    return source + tail;
}

TEST_F(RichTextView, AnchorsAreDecodedAndMalformedOnesGiveFalse)
{
    // The heading has forty paragraphs on either side, so it can be brought to 5 percent below the
    // top without the bar reaching its end.
    show(markdown(longArticle(QStringLiteral("## 目标 heading\n\n")) + longArticle(QString())));
    const QString id = view->document()->headings.front().id;
    // %61 is the letter a, so the target must be decoded before the lookup. The three targets
    // below fail for different reasons: a cut-off escape, one without hex digits, and an id that
    // does not exist.
    EXPECT_EQ(jump(QStringLiteral("#%61rticle-section-1")), true);
    EXPECT_EQ(view->activeHeading(), id);
    EXPECT_NEAR(viewportShare(id), 0.05, 0.01);
    EXPECT_EQ(jump(QStringLiteral("#article-section-%E")), false);
    EXPECT_EQ(jump(QStringLiteral("#%ZZ")), false);
    EXPECT_EQ(jump(QStringLiteral("#no-such-id")), false);
}

TEST_F(RichTextView, JumpIntoNestedClosedDetailsOpensBothAndScrolls)
{
    const QString html = longArticle(QString()).replace(QStringLiteral("\n\n"), QStringLiteral("<br>"))
                         + QStringLiteral("<details><summary>outer</summary><p>a</p><details><summary>inner</summary>"
                                          "<p id=\"deep\">deep text</p></details></details>")
                         + longArticle(QString()).replace(QStringLiteral("\n\n"), QStringLiteral("<br>"));
    NativeRichTextConfig config = markdown(html);
    config.format = QStringLiteral("html");
    show(std::move(config));
    EXPECT_TRUE(view->openDetails().isEmpty());
    // The ids number the blocks from the outside in, while the enclosing ones are listed from the
    // inside out.
    EXPECT_EQ(view->enclosingDetails(QStringLiteral("deep")),
              (QStringList{QStringLiteral("details-2"), QStringLiteral("details-1")}));
    // A negative top means that the element is not laid out, here because it sits in closed
    // details.
    EXPECT_LT(view->anchorTop(QStringLiteral("deep")), 0);
    EXPECT_EQ(jump(QStringLiteral("deep")), true);
    EXPECT_EQ(view->openDetails(), (QSet<QString>{QStringLiteral("details-1"), QStringLiteral("details-2")}));
    EXPECT_NEAR(viewportShare(QStringLiteral("deep")), 0.05, 0.01);
}

TEST_F(RichTextView, LinksReachTheOwnerAsWrittenOnlyForHttp)
{
    show(markdown(QStringLiteral("[gone](#missing) [mail](mailto:a@b.c) [rel](/articles/2) [web](https://x.example/p) "
                                 "[top](#article-section-1)\n\n## Heading")));
    // A fragment without a matching heading still goes to the owner and counts as handled. The
    // existing heading's fragment is dealt with by the view itself, which is why it is missing
    // from the recorded links.
    EXPECT_TRUE(view->open(QStringLiteral("#missing")));
    EXPECT_FALSE(view->open(QStringLiteral("mailto:a@b.c")));
    EXPECT_FALSE(view->open(QStringLiteral("javascript:alert(1)")));
    EXPECT_TRUE(view->open(QStringLiteral("/articles/2")));
    EXPECT_TRUE(view->open(QStringLiteral("https://x.example/p")));
    EXPECT_TRUE(view->open(QStringLiteral("#article-section-1")));
    EXPECT_EQ(links, (QStringList{QStringLiteral("#missing"), QStringLiteral("/articles/2"),
                                  QStringLiteral("https://x.example/p")}));
}

TEST_F(RichTextView, HeadersOnlyForTheSiteOrigin)
{
    NativeRichTextConfig config = markdown(QStringLiteral("x"));
    config.headers = QMap<QString, QString>{{QStringLiteral("Cookie"), QStringLiteral("s=1")}};
    show(std::move(config));
    // An origin is scheme, host and port together. Port 443 is the default for https and so still
    // matches, while http on the same host does not; nullopt marks an address that gets none of
    // the headers.
    EXPECT_EQ(view->imageHeaders(view->target(QStringLiteral("/a.png"), true)), view->config().headers);
    EXPECT_EQ(view->imageHeaders(QUrl(QStringLiteral("https://site.example:443/b.png"))), view->config().headers);
    EXPECT_EQ(view->imageHeaders(QUrl(QStringLiteral("http://site.example/b.png"))), std::nullopt);
    EXPECT_EQ(view->imageHeaders(QUrl(QStringLiteral("https://cdn.example/b.png"))), std::nullopt);
    EXPECT_FALSE(view->target(QStringLiteral("javascript:x")).isValid());
}

TEST_F(RichTextView, AnAnchorChangeScrollsWithoutParsingAndHeadersParseAndCloseDetails)
{
    NativeRichTextConfig config = markdown(longArticle(QStringLiteral(":::details More\nbody\n:::\n\n## End")));
    // show takes a copy and sets onLink on that copy, so the callback has to be set again on
    // config before it goes to setConfig.
    show(config);
    // Stands for the last parse: it must stay the same after the anchor change and rise after the
    // header change.
    const quint64 generation = view->generation();
    config.onLink = [this](const QString &link) { links.append(link); };
    config.anchor = QStringLiteral("article-section-1");
    view->setConfig(config);
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.verticalScrollBar()->value() > 0; }, 2000));
    EXPECT_EQ(view->generation(), generation);
    view->jump(QStringLiteral("article-section-1"));
    ASSERT_TRUE(view->openDetails().isEmpty());

    // The user opens the details block by tapping its title, just above the heading.
    for (int y = int(view->anchorTop(QStringLiteral("article-section-1"))) - 1; y > 0 && view->openDetails().isEmpty(); y -= 4) {
        // Going up 4 pixels at a time finds the title without knowing its height, and the loop
        // ends with the first click that opens something, so a later click cannot close it again.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(30, y));
    }
    ASSERT_EQ(view->openDetails(), QSet<QString>{QStringLiteral("details-1")});
    config.headers = QMap<QString, QString>{{QStringLiteral("Cookie"), QStringLiteral("s=2")}};
    view->setConfig(config);
    EXPECT_GT(view->generation(), generation);
    EXPECT_TRUE(view->openDetails().isEmpty());
}

TEST_F(RichTextView, HeightFollowsTheWidth)
{
    show(markdown(longArticle(QString())));
    const int wide = view->heightForWidth(800);
    const int narrow = view->heightForWidth(300);
    EXPECT_GT(wide, 0);
    EXPECT_GT(narrow, wide * 3 / 2);
    EXPECT_EQ(view->heightForWidth(800), wide);
}

TEST_F(RichTextView, OneSelectionAcrossTheArticleAndCopy)
{
    show(markdown(QStringLiteral("## Title\n\nFirst **bold** line\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nLast")));
    EXPECT_EQ(view->selectedText(), QString());
    EXPECT_FALSE(view->copy());
    view->selectAll();
    // Blocks and table rows are joined by one newline and cells by a tab; the marks for heading
    // and bold are gone.
    EXPECT_EQ(view->selectedText(), QStringLiteral("Title\nFirst bold line\na\tb\n1\t2\nLast"));
    QString copied;
    articles::setArticleClipboardWriter([&copied](const QString &text) {
        copied = text;
        return true;
    });
    QTest::keySequence(view, QKeySequence::Copy);
    EXPECT_EQ(copied, view->selectedText());
    articles::setArticleClipboardWriter([](const QString &) { return false; });
    EXPECT_FALSE(view->copy());
    articles::setArticleClipboardWriter({});

    // A drag from the title into the paragraph selects across both blocks.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(view->selectedText(), QString());
    // The press lands in the title's line, and 70 pixels below the heading's top the pointer is
    // over the paragraph.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1, 12));
    QTest::mouseMove(view, QPoint(view->width() - 2, int(view->anchorTop(QStringLiteral("article-section-1"))) + 70));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(view->width() - 2, view->anchorTop(QStringLiteral("article-section-1")) + 70),
                        view->mapToGlobal(QPointF(view->width() - 2, 70)), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(view, &release);
    EXPECT_TRUE(view->selectedText().startsWith(QStringLiteral("Title\nFirst"))) << view->selectedText().toStdString();
}

// Far more article than the viewport shows: the view shapes only around the viewport.
QString farArticle()
{
    QString source;
    // The factor i % 7 * 4 runs from 0 to 24: paragraph 8 gets 4 copies of the wide text and
    // paragraph 13 gets 24.
    for (int i = 0; i < 300; ++i) {
        // Lengths that vary, and wide glyphs, so that estimated heights are off.
        source += QStringLiteral("Paragraph %1 with enough words to wrap onto a second line when the article is "
                                 "laid out at six hundred pixels wide,%2 and `code` too.\n\n")
                      .arg(i)
                      .arg(QStringLiteral(" Wm 寬字").repeated(i % 7 * 4));
        // The heading comes late, with 49 paragraphs after it, so it is far outside the first
        // viewport yet can still scroll to its place near the top.
        if (i == 250)
            source += QStringLiteral("## Far heading\n\n```cpp\nint a;\nint b;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n");
    }
    return source;
}

// The same article shaped whole at width, for the exact positions.
struct WholeArticle
{
    explicit WholeArticle(int width)
        : view(markdown(farArticle()))
    {
        view.resize(width, 100);
        height = view.heightForWidth(width);
    }
    NativeRichText view;
    int height = 0;
};

TEST_F(RichTextView, AJumpFarBelowLandsOnTheExactPositionAndSelectAllCopiesEverything)
{
    show(markdown(farArticle()));
    const auto unshaped = [this] {
        return std::count_if(view->blocks().begin(), view->blocks().end(), [](const auto &block) { return !articles::isShaped(block); });
    };
    // Makes sure the test means something: if the view had shaped all of it already, the jump
    // would have no estimates to correct.
    EXPECT_GT(unshaped(), 100);
    // Built after show with the view's real width, because a scroll bar or frame may take some of
    // the 600 pixels, and other wrapping would give other positions.
    WholeArticle whole(view->width());
    const QString id = view->document()->headings.front().id;

    EXPECT_EQ(jump(QLatin1Char('#') + id), true);
    // Equal and not just near, so the jump has to replace the estimated heights above the heading
    // with shaped ones.
    EXPECT_EQ(view->anchorTop(id), whole.view.anchorTop(id));
    EXPECT_NEAR(viewportShare(id), 0.05, 0.01);

    view->selectAll();
    whole.view.selectAll();
    const QString text = view->selectedText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Paragraph 0 "))) << text.left(40).toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("and code too."))) << text.right(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("int a;\nint b;\na\tb\n1\t2")));
    // The selection covers blocks that may not be shaped yet, so its text must not depend on what
    // has been shaped.
    EXPECT_EQ(text, whole.view.selectedText());
    QString copied;
    articles::setArticleClipboardWriter([&copied](const QString &written) {
        copied = written;
        return true;
    });
    EXPECT_TRUE(view->copy());
    articles::setArticleClipboardWriter({});
    EXPECT_EQ(copied, text);
}

TEST_F(RichTextView, ScrollingThroughKeepsTheViewportStillAndEndsAtTheExactHeight)
{
    show(markdown(farArticle()));
    QScrollBar &bar = *area.verticalScrollBar();
    WholeArticle whole(view->width());
    EXPECT_NE(view->height(), whole.height);
    // The real end: idle slices may not have built that far yet on a busy machine.
    ASSERT_FALSE(view->blocks().empty());
    QCoreApplication::processEvents();
    // From the bottom upwards: every step shapes blocks above the viewport, which must not move
    // the block at its top.
    bar.setValue(bar.maximum());
    QCoreApplication::processEvents();
    int corrected = 0;
    while (bar.value() > 0) {
        const int target = std::max(0, bar.value() - area.viewport()->height());
        const auto &blocks = view->blocks();
        // Finds the first block whose bottom lies below the new position, which is the one at the
        // viewport's top, perhaps cut off: with y at 950 and target 1000, onScreen becomes -50.
        const auto top = std::find_if(blocks.begin(), blocks.end(), [target](const auto &block) { return block.y + block.height > target; });
        ASSERT_NE(top, blocks.end());
        // An index stays usable when processEvents changes the blocks, where an iterator might
        // not.
        const std::ptrdiff_t index = top - blocks.begin();
        const double onScreen = top->y - target;
        bar.setValue(target);
        QCoreApplication::processEvents();
        // If the blocks above grow by 30 pixels, the bar must grow by 30 as well, so that y minus
        // the bar's value stays at onScreen.
        corrected += bar.value() != target;
        if (target > 0)
            EXPECT_NEAR(view->blocks()[index].y - bar.value(), onScreen, 1.0) << "block " << index;
        else
            break;
    }
    EXPECT_GT(corrected, 0);
    for (const auto &block : view->blocks())
        EXPECT_TRUE(articles::isShaped(block));
    EXPECT_EQ(view->height(), whole.height);
    EXPECT_EQ(view->heightForWidth(view->width()), whole.height);
}

// Scrolled to the end at once, before the view built that far: the end shows in the viewport at
// the next pass of the event loop, and spoilers count across the whole article.
TEST_F(RichTextView, ScrolledToTheEndAtOnceShowsTheEndAndCountsSpoilersAcrossTheArticle)
{
    show(markdown(QStringLiteral("Opening :spoiler[first secret] words.\n\n") + farArticle().repeated(3)
                  + QStringLiteral("The last :spoiler[last secret] words.\n\n")));
    QScrollBar &bar = *area.verticalScrollBar();
    bar.setValue(bar.maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), bar.maximum());
    // Draws just the part in the viewport, in view coordinates. A dark pixel that is more than
    // half opaque counts as ink, so an area left blank would stay near 0 and fail.
    const QImage seen = view->grab(QRect(0, bar.value(), view->width(), area.viewport()->height())).toImage();
    int inked = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            inked += qAlpha(seen.pixel(x, y)) > 128 && qGray(seen.pixel(x, y)) < 110;
    EXPECT_GT(inked, 300);

    const auto &toggles = view->spoilerToggles();
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0]->text(), QStringLiteral("first secret"));
    EXPECT_EQ(toggles[1]->text(), QStringLiteral("last secret"));
    EXPECT_EQ(toggles[1]->index(), 1);
}

TEST_F(RichTextView, WideTablesScrollSidewaysUpTo122PixelsAColumn)
{
    // Builds a header row, a separator and one body row. The blank line at the end keeps two
    // joined tables apart.
    const auto table = [](int columns, const QString &cell) {
        QString source = QStringLiteral("|");
        for (int c = 0; c < columns; ++c)
            source += QStringLiteral(" h%1 |").arg(c);
        source += QStringLiteral("\n|") + QStringLiteral("---|").repeated(columns) + QStringLiteral("\n|");
        for (int c = 0; c < columns; ++c)
            source += QLatin1Char(' ') + cell + QStringLiteral(" |");
        return source + QStringLiteral("\n\n");
    };
    show(markdown(table(10, QStringLiteral("a rather long cell text here")) + table(3, QStringLiteral("x"))));
    // Set by hand to exactly 600, whatever width the scroll area had left.
    view->resize(600, view->heightForWidth(600));
    // Ten columns at 122 pixels make 1220, which scrolls within 600. Three would need at most 366,
    // so that table is stretched to the article's width instead.
    EXPECT_EQ(view->tableWidths(0), (std::pair<double, double>{1220, 600}));
    EXPECT_EQ(view->tableWidths(1), (std::pair<double, double>{600, 600}));
}

TEST_F(RichTextView, SpoilersToggleWhereTheyAreKeepTheirSizeAndNameTheirButton)
{
    show(markdown(QStringLiteral(":spoiler[secret words] and more")));
    const auto toggles = view->findChildren<articles::ArticleSpoilerToggle *>(QStringLiteral("article-spoiler-toggle"));
    ASSERT_EQ(toggles.size(), 1);
    articles::ArticleSpoilerToggle &toggle = *toggles.front();
    const QRectF hidden = toggle.rect();
    EXPECT_GT(hidden.width(), 40);
    EXPECT_FALSE(view->spoilerRevealed(0));

    QAccessibleInterface *article = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(article, nullptr);
    ASSERT_EQ(article->childCount(), 1);
    QAccessibleInterface *button = article->child(0);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("防剧透"));
    // The hidden text is in no accessible name.
    EXPECT_FALSE(article->text(QAccessible::Name).contains(QStringLiteral("secret")));

    QTest::mouseClick(view, Qt::LeftButton, {}, hidden.center().toPoint());
    EXPECT_TRUE(view->spoilerRevealed(0));
    EXPECT_EQ(toggle.rect(), hidden);
    // Once revealed, the text may be read out, and the name now tells what a press would do.
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("隐藏: secret words"));
    // Tapping again, here through the button's action, hides it.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(view->spoilerRevealed(0));
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("防剧透"));
}

// The view with the outline in a scroll area filling a window of width x height.
struct OutlinedWindow
{
    // Call this once for each OutlinedWindow, since it gives the window its layout. The window
    // owns area and view through their parents, so neither is deleted by hand.
    NativeRichText &show(const QString &source, int width, int height = 700)
    {
        NativeRichTextConfig config = markdown(source);
        config.showOutline = true;
        window.resize(width, height);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        column->addWidget(area);
        auto *content = new QWidget;
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        view = new NativeRichText(std::move(config));
        inner->addWidget(view);
        inner->addStretch();
        area->setWidget(content);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        return *view;
    }

    void scrollTo(int value)
    {
        area->verticalScrollBar()->setValue(value);
        // Two passes, so that work queued while the first one runs is done as well.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QWidget window;
    QScrollArea *area = nullptr;
    NativeRichText *view = nullptr;
};

TEST(OutlinedView, TheCardNeedsTwoHeadingsAndOpensAtFirstFrom1100PixelsWide)
{
    const struct
    {
        QString source;
        int width;
        bool card;
        bool expanded;
    } cases[] = {
        {QStringLiteral("## Only\n\ntext"), 1200, false, false},
        {QStringLiteral("## One\n\ntext\n\n### Two\n\nmore"), 1100, true, true},
        {QStringLiteral("## One\n\ntext\n\n### Two\n\nmore"), 1099, true, false},
    };
    for (const auto &row : cases) {
        // A fresh window for each row, because show runs once per window and the card's first
        // state depends on the width it starts with.
        OutlinedWindow fresh;
        NativeRichText &shown = fresh.show(row.source, row.width);
        ASSERT_EQ(shown.outline() != nullptr, row.card) << row.width;
        if (!row.card)
            continue;
        EXPECT_EQ(shown.outline()->expanded(), row.expanded) << row.width;
        EXPECT_EQ(shown.outline()->title(), QStringLiteral("文章目录"));
        // The article starts below the card.
        EXPECT_GT(shown.anchorTop(QStringLiteral("article-section-1")), shown.outline()->height());
    }
}

TEST(OutlinedView, ScrollingMovesTheProgressAndTheActiveHeadingAndRowsJump)
{
    OutlinedWindow shown;
    // These names refer to the members of shown, so view is null at this point and becomes valid
    // once show has set it.
    auto &[window, area, view] = shown;
    QString source;
    for (int h = 1; h <= 4; ++h) {
        source += QStringLiteral("## Part %1\n\n").arg(h);
        for (int i = 0; i < 12; ++i)
            source += QStringLiteral("Paragraph %1 of part %2 with enough words to fill a line.\n\n").arg(i).arg(h);
    }
    shown.show(source, 1200, 600);
    ASSERT_NE(view->outline(), nullptr);
    ASSERT_TRUE(view->outline()->expanded());
    EXPECT_EQ(view->readingProgress(), 0);
    EXPECT_EQ(view->activeHeading(), QStringLiteral("article-section-1"));

    // The third heading just above the line 150 pixels below the window's top.
    const int third = int(view->anchorTop(QStringLiteral("article-section-3")));
    // Puts the heading 140 pixels below the top, just inside the 150 pixel line that makes a
    // heading active.
    shown.scrollTo(third - 140);
    EXPECT_EQ(view->activeHeading(), QStringLiteral("article-section-3"));
    const double span = view->height() - window.height() + 160;
    // For a view 3000 pixels high in this 600 pixel window, span is 2560, and a bar at 860 gives
    // 972 / 2560, about 0.38.
    EXPECT_NEAR(view->readingProgress(), std::clamp((112.0 + area->verticalScrollBar()->value()) / span, 0.0, 1.0), 0.006);
    EXPECT_EQ(view->outline()->activeHeading(), QStringLiteral("article-section-3"));
    shown.scrollTo(area->verticalScrollBar()->maximum());
    EXPECT_EQ(view->activeHeading(), QStringLiteral("article-section-4"));

    // A row's tap jumps and makes its heading active at once.
    QTest::mouseClick(view->outline(), Qt::LeftButton, {}, view->outline()->rowRect(1).center().toPoint());
    EXPECT_EQ(view->activeHeading(), QStringLiteral("article-section-2"));
    EXPECT_EQ(view->outline()->activeHeading(), QStringLiteral("article-section-2"));
    // The title folds the card.
    QTest::mouseClick(view->outline(), Qt::LeftButton, {}, view->outline()->titleRect().center().toPoint());
    EXPECT_FALSE(view->outline()->expanded());
}

TEST(OutlinedView, AShortArticleIsReadWhenItsBottomIsInTheWindow)
{
    OutlinedWindow shown;
    auto &[window, area, view] = shown;
    shown.show(QStringLiteral("## A\n\nshort\n\n## B\n\ntext"), 1200, 900);
    // The case needs an article with room to spare: its bottom has to lie more than 160 pixels
    // above that of the window.
    ASSERT_LT(view->height(), 900 - 160);
    view->measure();
    EXPECT_EQ(view->readingProgress(), 1);
    // Pushed down until its bottom leaves the window.
    view->parentWidget()->layout()->setContentsMargins(0, 900 - view->height() / 2, 0, 0);
    // The margin and the view together take 900 plus half the view's height, under 1270 here, so
    // 2000 leaves room for both and the view's lower half falls below the window.
    area->widget()->resize(area->widget()->width(), 2000);
    QCoreApplication::processEvents();
    // Layout has to run first, since measure works from the view's new position.
    view->measure();
    EXPECT_EQ(view->readingProgress(), 0);
}

TEST(ArticleBodyHook, TheContextBuildsTheRichTextViewWithItsOutline)
{
    core::AppContext context;
    articles::installArticleBody(context);
    ASSERT_TRUE(context.articleBody);
    core::ArticleBodyConfig body;
    body.source = QStringLiteral("## One\n\n[x](https://a.example)\n\n## Two");
    body.format = QStringLiteral("markdown");
    body.siteUrl = kSite;
    // Declared before parent, so it is still there when parent deletes the view whose callback
    // refers to it.
    QStringList links;
    body.onLink = [&links](const QString &link) { links.append(link); };
    QWidget parent;
    auto *view = qobject_cast<NativeRichText *>(context.articleBody(body, &parent));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), &parent);
    // The caller's config says nothing about an outline; the hook turns it on.
    EXPECT_TRUE(view->config().showOutline);
    EXPECT_NE(view->outline(), nullptr);
    EXPECT_TRUE(view->open(QStringLiteral("https://a.example")));
    EXPECT_EQ(links, QStringList{QStringLiteral("https://a.example")});
}

} // namespace
