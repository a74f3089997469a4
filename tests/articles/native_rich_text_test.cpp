#include "articles/article_clipboard.h"
#include "articles/native_rich_text.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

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
    show(markdown(longArticle(QStringLiteral("## 目标 heading\n\n")) + longArticle(QString())));
    const QString id = view->document()->headings.front().id;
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
    EXPECT_EQ(view->enclosingDetails(QStringLiteral("deep")),
              (QStringList{QStringLiteral("details-2"), QStringLiteral("details-1")}));
    EXPECT_LT(view->anchorTop(QStringLiteral("deep")), 0);
    EXPECT_EQ(jump(QStringLiteral("deep")), true);
    EXPECT_EQ(view->openDetails(), (QSet<QString>{QStringLiteral("details-1"), QStringLiteral("details-2")}));
    EXPECT_NEAR(viewportShare(QStringLiteral("deep")), 0.05, 0.01);
}

TEST_F(RichTextView, LinksReachTheOwnerAsWrittenOnlyForHttp)
{
    show(markdown(QStringLiteral("[gone](#missing) [mail](mailto:a@b.c) [rel](/articles/2) [web](https://x.example/p) "
                                 "[top](#article-section-1)\n\n## Heading")));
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
    EXPECT_EQ(view->imageHeaders(view->target(QStringLiteral("/a.png"), true)), view->config().headers);
    EXPECT_EQ(view->imageHeaders(QUrl(QStringLiteral("https://site.example:443/b.png"))), view->config().headers);
    EXPECT_EQ(view->imageHeaders(QUrl(QStringLiteral("http://site.example/b.png"))), std::nullopt);
    EXPECT_EQ(view->imageHeaders(QUrl(QStringLiteral("https://cdn.example/b.png"))), std::nullopt);
    EXPECT_FALSE(view->target(QStringLiteral("javascript:x")).isValid());
}

TEST_F(RichTextView, AnAnchorChangeScrollsWithoutParsingAndHeadersParseAndCloseDetails)
{
    NativeRichTextConfig config = markdown(longArticle(QStringLiteral(":::details More\nbody\n:::\n\n## End")));
    show(config);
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
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1, 12));
    QTest::mouseMove(view, QPoint(view->width() - 2, int(view->anchorTop(QStringLiteral("article-section-1"))) + 70));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(view->width() - 2, view->anchorTop(QStringLiteral("article-section-1")) + 70),
                        view->mapToGlobal(QPointF(view->width() - 2, 70)), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(view, &release);
    EXPECT_TRUE(view->selectedText().startsWith(QStringLiteral("Title\nFirst"))) << view->selectedText().toStdString();
}

TEST_F(RichTextView, WideTablesScrollSidewaysUpTo122PixelsAColumn)
{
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
    view->resize(600, view->heightForWidth(600));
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
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("隐藏: secret words"));
    // Tapping again, here through the button's action, hides it.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(view->spoilerRevealed(0));
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("防剧透"));
}

} // namespace
