/*
 * Renders small HTML articles in a real window and checks the widgets built for pictures,
 * galleries, media, attachments and embeds. Loopback servers deliver the pictures and record the
 * requests, so a test can see both what is displayed and which headers went to which origin.
 * Loading is asynchronous, so picture tests wait for a view to reach its shown or failed state
 * before they look further. One test calls the element builders directly, to see how they handle
 * addresses they refuse.
 */
#include "articles/article_element_builders.h"
#include "articles/article_image_view.h"
#include "articles/html_fragment.h"
#include "articles/article_media_widgets.h"
#include "articles/native_article_embed.h"
#include "articles/native_media_view.h"
#include "articles/native_rich_text.h"
#include "loopback_http_server.h"

#include <QAccessible>
#include <QBuffer>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using articles::ArticleImageView;
using articles::NativeRichText;
using test_support::LoopbackHttpServer;
using test_support::ScriptedResponse;

namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has undefined contents, so it is filled before encoding.
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An article in a window of width, for the site at siteUrl with the site's cookie.
struct ArticleWindow
{
    // Meant to be called once per ArticleWindow, since it installs the window's layout. It returns
    // after the window is exposed, so sizes and clicks then apply to a visible article.
    NativeRichText &show(const QString &html, const QString &siteUrl, int width = 800)
    {
        articles::NativeRichTextConfig config;
        config.source = html;
        config.format = QStringLiteral("html");
        config.siteUrl = siteUrl;
        config.headers = QMap<QString, QString>{{QStringLiteral("Cookie"), QStringLiteral("session=s1")}};
        // Records activated links instead of opening them. The callback holds this object's
        // address, so the object must stay where it is while the view lives.
        config.onLink = [this](const QString &link) { links.append(link); };
        auto *column = new QVBoxLayout(&window);
        view = new NativeRichText(config);
        column->addWidget(view);
        // Takes up the spare height, so the article is not stretched to fill the window.
        column->addStretch();
        window.resize(width, 900);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return *view;
    }

    QWidget window;
    // Owned by the window through its layout; the pointer is for access.
    NativeRichText *view = nullptr;
    QStringList links;
};

TEST(ArticleImages, TheCookieGoesOnlyToTheSiteOriginAndNeverWithDataAddresses)
{
    LoopbackHttpServer site;
    LoopbackHttpServer other;
    site.respond("GET", "/a.png", ScriptedResponse::text(200, png(40, 30), "image/png"));
    other.respond("GET", "/b.png", ScriptedResponse::text(200, png(40, 30), "image/png"));
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(20, 10).toBase64());
    ArticleWindow shown;
    // One picture for each kind of address: relative to the site, absolute on another origin, and
    // embedded as data. The first shares its paragraph with text, to show what happens to the
    // words around it.
    shown.show(QStringLiteral("<p>before <img src=\"/a.png\" alt=\"here\"> after</p><p><img src=\"%1\"></p>"
                              "<p><img src=\"%2\" alt=\"inline\"></p>")
                   .arg(other.url(QStringLiteral("/b.png")).toString(), data),
               site.origin());
    const auto images = shown.view->findChildren<ArticleImageView *>();
    ASSERT_EQ(images.size(), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(images.begin(), images.end(), [](auto *image) { return image->state() == ArticleImageView::State::Shown; });
        },
        5000));
    // A single request here also shows that the data picture did not turn into a request to the
    // site.
    ASSERT_EQ(site.requests().size(), 1);
    EXPECT_EQ(site.requests().front().header("Cookie"), QByteArray("session=s1"));
    ASSERT_EQ(other.requests().size(), 1);
    // The request without a cookie reads as an empty value.
    EXPECT_EQ(other.requests().front().header("Cookie"), QByteArray());
    // Accessible names: "查看" and the alternative text, "图片" without one.
    QStringList names;
    for (auto *image : images)
        names.append(image->accessibleName());
    EXPECT_EQ(names, (QStringList{QStringLiteral("查看here"), QStringLiteral("查看图片"), QStringLiteral("查看inline")}));
    // The text around a picture stays, on lines of its own.
    shown.view->selectAll();
    EXPECT_EQ(shown.view->selectedText(), QStringLiteral("before\nafter"));
}

TEST(ArticleImages, BrokenPicturesShowTheirAltTextAsUnavailable)
{
    LoopbackHttpServer site;
    // Status and content type are those of a good picture, so the failure has to come from
    // decoding the bytes.
    site.respond("GET", "/broken.png", ScriptedResponse::text(200, "not a picture", "image/png"));
    ArticleWindow shown;
    shown.show(QStringLiteral("<p><img src=\"/broken.png\" alt=\"cat\"></p>"), site.origin());
    const auto images = shown.view->findChildren<ArticleImageView *>();
    ASSERT_EQ(images.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return images.front()->state() == ArticleImageView::State::Failed; }, 5000));
    EXPECT_EQ(images.front()->unavailableText(), QStringLiteral("cat（图片暂不可用）"));
}

// The sanitiser removes elements whose address it refuses; the builders still degrade on their own.
TEST(ArticleBuilders, RefusedAddressesDegradeWithoutTheSanitiser)
{
    ArticleWindow shown;
    // The article itself does not matter; the view gives the builders their context, such as the
    // site address.
    shown.show(QStringLiteral("<p>x</p>"), QStringLiteral("https://site.example"));
    // The fragment is parsed directly and its children are handed to the builders one by one. The
    // data address has an equals sign in the middle, which is not valid base64.
    const auto fragment = articles::parseHtmlFragment(QStringLiteral(
        "<img src=\"javascript:alert(1)\"><video src=\"javascript:x\"></video><img src=\"data:image/png;base64,A=B=\" alt=\"bad\">"));
    const auto &children = fragment->children();
    // A refused picture: no view, so its (empty) alt text is laid out instead.
    EXPECT_FALSE(articles::articleElementWidget(*shown.view, *children.at(0)).make);
    const articles::RichTextReplacement video = articles::articleElementWidget(*shown.view, *children.at(1));
    ASSERT_TRUE(video.make);
    // Built without a parent, so the test owns the widget and has to delete it.
    std::unique_ptr<QWidget> box(video.make(nullptr));
    // A refused video still yields a widget, but one that takes up no height in the article.
    EXPECT_EQ(box->maximumHeight(), 0);
    const articles::RichTextReplacement data = articles::articleElementWidget(*shown.view, *children.at(2));
    ASSERT_TRUE(data.make);
    std::unique_ptr<QWidget> text(data.make(nullptr));
    // Undecodable picture data gives a plain label with the alternative text, unlike the refused
    // script address above, which gives no widget.
    ASSERT_NE(qobject_cast<QLabel *>(text.get()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel *>(text.get())->text(), QStringLiteral("bad"));
}

TEST(ArticleImages, ATapOpensTheViewerWhoseButtonCloses)
{
    LoopbackHttpServer site;
    // Answers each request with the same picture, whatever its path and however often it is asked
    // for.
    site.setHandler([](const test_support::RecordedRequest &) { return ScriptedResponse::text(200, png(400, 300), "image/png"); });
    ArticleWindow shown;
    shown.show(QStringLiteral("<p><img src=\"/a.png\" alt=\"x\"></p>"), site.origin());
    auto *image = shown.view->findChild<ArticleImageView *>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->state() == ArticleImageView::State::Shown; }, 5000));
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(image->viewer(), nullptr);
    auto *viewer = static_cast<articles::ArticleImageViewer *>(image->viewer());
    // The zoom factor multiplies the scale, which is held between 0.5 and 8: a factor of 100 stops
    // at 8, and 8 * 0.001 = 0.008 is raised to 0.5.
    viewer->zoomBy(100, QPointF(10, 10));
    EXPECT_EQ(viewer->scale(), 8);
    viewer->zoomBy(0.001, QPointF(10, 10));
    EXPECT_EQ(viewer->scale(), 0.5);
    auto *close = viewer->findChild<QToolButton *>(QStringLiteral("article-image-close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("关闭图片"));
    close->click();
    // The viewer may go away only after the event loop has run, so its disappearance is awaited
    // rather than checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->viewer() == nullptr; }, 2000));
}

TEST(ArticleGalleries, TwoTilesARowAbove560PixelsCroppedTo4By3)
{
    // Both sides of the boundary, given as window widths: 560 still gives one column and 561 gives
    // two.
    for (const auto &[width, columns] : {std::pair{560, 1}, std::pair{561, 2}}) {
        ArticleWindow shown;
        shown.show(QStringLiteral("<div class=\"markdown-gallery\"><p><img src=\"https://x.example/a.png\"></p>"
                                  "<p><img src=\"https://x.example/b.png\"></p><p><img src=\"https://x.example/c.png\"></p></div>"),
                   QStringLiteral("https://site.example"), width);
        auto *gallery = shown.view->findChild<articles::ArticleGallery *>();
        ASSERT_NE(gallery, nullptr);
        EXPECT_EQ(gallery->columns(), columns) << width;
        ASSERT_EQ(gallery->tiles().size(), 3u);
        // Lets pending layout work finish, since the tile geometry is read next.
        QCoreApplication::processEvents();
        const QWidget *tile = gallery->tiles().front();
        // Integer arithmetic, rounded down: a tile 275 wide is 206 high.
        EXPECT_EQ(tile->height(), tile->width() * 3 / 4);
        if (columns == 2)
            EXPECT_EQ(gallery->tiles().at(1)->x(), tile->width() + 12);
        else
            EXPECT_GT(gallery->tiles().at(1)->y(), tile->height());
    }
}

TEST(ArticleMedia, SourcesCaptionsCardsAndRefusedAddresses)
{
    ArticleWindow shown;
    // Covers a source given by a child element, a title attribute, a file attachment and an embed.
    // The video address is relative and must be resolved against the site.
    shown.show(QStringLiteral("<video><source src=\"/v.mp4\"></video>"
                              "<audio src=\"https://cdn.example/a.mp3\" title=\"Song\"></audio>"
                              "<ov-media src=\"https://files.example/doc.pdf\" data-kind=\"file\"></ov-media>"
                              "<iframe src=\"https://video.example/e\" height=\"300\"></iframe>"),
               QStringLiteral("https://site.example"));
    const auto blocks = shown.view->findChildren<articles::ArticleMediaBlock *>();
    // The video and the audio become media blocks; the file and the iframe get widgets of their
    // own kinds, looked up separately below.
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks.at(0)->media()->src(), QStringLiteral("https://site.example/v.mp4"));
    // Without a title the caption falls back to the host of the resolved address, while the audio
    // keeps its own title.
    EXPECT_EQ(blocks.at(0)->caption(), QStringLiteral("site.example"));
    EXPECT_EQ(blocks.at(1)->caption(), QStringLiteral("Song"));
    auto *card = shown.view->findChild<articles::ArticleAttachmentCard *>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->title(), QStringLiteral("files.example"));
    EXPECT_EQ(card->subtitle(), QStringLiteral("files.example"));
    // A click on the card hands the address to the article's link callback, the same path that
    // ordinary links take.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(shown.links, QStringList{QStringLiteral("https://files.example/doc.pdf")});
    auto *embed = shown.view->findChild<articles::NativeArticleEmbed *>();
    ASSERT_NE(embed, nullptr);
    // The iframe has no title, so the card shows its general wording.
    EXPECT_EQ(embed->cardTitle(), QStringLiteral("Embedded content"));
}

} // namespace
