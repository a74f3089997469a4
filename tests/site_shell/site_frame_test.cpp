#include "core/appearance/site_text_scale.h"
#include "loopback_http_server.h"
#include "site_shell/frame/native_site_feedback.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/frame/site_archive.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/site_image_loader.h"
#include "site_shell/site_label.h"
#include "site_shell_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace site_shell_test {
namespace {

using site_shell::SiteArchive;
using site_shell::SiteResponsiveGrid;

TEST(SiteArchiveTest, WikiPicturePathsNameTheirAssets)
{
    const struct
    {
        const char *path;
        const char *asset;
    } cases[] = {
        {"/assets/images/wiki/venloe.webp", "assets/images/wiki_venloe.webp"},
        {"/assets/images/wiki/people/venloe-2.PNG", "assets/images/wiki_people_venloe-2.PNG"},
        {"/ASSETS/IMAGES/WIKI/a_b/c.d.jpeg", "assets/images/WIKI_a_b_c.d.jpeg"},
        {"/assets/images/wiki/x.gif", "assets/images/wiki_x.gif"},
        {"/assets/images/wiki/../secret.png", nullptr},
        {"/assets/images/wiki/a..png", nullptr},
        {"/assets/images/wiki/x.svg", nullptr},
        {"/assets/images/other/x.png", nullptr},
        {"/assets/images/wiki/a b.png", nullptr},
        {"https://site/assets/images/wiki/x.png", nullptr},
        {"/assets/images/wiki/x.png?v=1", nullptr},
        {"", nullptr},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.path);
        const std::optional<QString> asset = SiteArchive::imageAsset(QString::fromUtf8(row.path));
        if (row.asset)
            EXPECT_EQ(asset, QString::fromUtf8(row.asset));
        else
            EXPECT_EQ(asset, std::nullopt);
    }
}

TEST(SiteResponsiveGridTest, ColumnsFollowWidthAndTextScale)
{
    EXPECT_EQ(SiteResponsiveGrid::columnsFor(1000, 280, 1, 3), 3);
    EXPECT_NEAR(SiteResponsiveGrid::itemWidthFor(1000, 3, 16), 322.67, 0.01);
    EXPECT_EQ(SiteResponsiveGrid::columnsFor(200, 280, 1, 3), 1);
    EXPECT_EQ(SiteResponsiveGrid::itemWidthFor(200, 1, 16), 200);
    EXPECT_EQ(SiteResponsiveGrid::columnsFor(1000, 280, 2, 3), 1);
    EXPECT_EQ(SiteResponsiveGrid::columnsFor(2000, 130, 1, 9), 9);

    // Laid out: the body font size sets the scale the widget reads.
    SiteResponsiveGrid grid(280, 16, 3);
    QList<QWidget *> items;
    for (int index = 0; index < 4; ++index) {
        auto *item = new QWidget;
        item->setFixedHeight(50);
        grid.addItem(item);
        items.append(item);
    }
    grid.resize(1000, grid.heightForWidth(1000));
    grid.show();
    EXPECT_EQ(grid.columns(), 3);
    EXPECT_EQ(items[0]->geometry(), QRect(0, 0, 323, 50));
    EXPECT_EQ(items[2]->geometry().right(), 999);
    EXPECT_EQ(items[3]->geometry().topLeft(), QPoint(0, 66));
    EXPECT_EQ(grid.heightForWidth(1000), 116);
    core::setSiteBodyFontSize(28);
    EXPECT_EQ(grid.columns(), 1);
    EXPECT_EQ(grid.heightForWidth(1000), 4 * 50 + 3 * 16);
    core::setSiteBodyFontSize(14);
}

TEST(SitePageHeroTest, LeavesOutWhatIsNotGiven)
{
    site_shell::SitePageHero bare(u8("中枢大厅"));
    EXPECT_EQ(bare.eyebrowLabel(), nullptr);
    EXPECT_EQ(bare.subtitleLabel(), nullptr);
    EXPECT_EQ(bare.actionRow(), nullptr);
    EXPECT_TRUE(bare.card()->clipsContent());

    site_shell::SitePageHero full(u8("中枢大厅"), QStringLiteral("HUB"), u8("副标题"), {new QPushButton("go")});
    ASSERT_NE(full.eyebrowLabel(), nullptr);
    EXPECT_EQ(full.eyebrowLabel()->tone(), site_shell::SiteLabel::Tone::Accent);
    EXPECT_EQ(full.subtitleLabel()->tone(), site_shell::SiteLabel::Tone::Muted);
    EXPECT_NE(full.actionRow(), nullptr);
}

TEST(NativeSiteFeedbackTest, RetryButtonOnlyWithRetryAndInTheCurrentLanguage)
{
    SiteScopes scopes;
    QWidget host;
    scopes.installOn(&host);
    scopes.setLanguage("en");
    int retries = 0;
    auto *card = site_shell::nativeSiteFeedback(u8("加载失败"), true, [&] { ++retries; });
    card->setParent(&host);
    host.show();
    ASSERT_NE(card->retryButton(), nullptr);
    EXPECT_EQ(card->retryButton()->text(), QStringLiteral("Try again"));
    EXPECT_EQ(card->messageLabel()->text(), u8("加载失败"));
    card->retryButton()->click();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(site_shell::nativeSiteFeedback(QStringLiteral("ok"))->retryButton(), nullptr);
}

QByteArray pngBytes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(NativeSiteImageTest, RefusedAddressesShowTheFallbackWithoutAsking)
{
    test_support::LoopbackHttpServer site;
    const QString siteUrl = site.origin();
    const char *refused[] = {"mailto:someone@example.com", "https://user@example.com/a.png",
                             "https://user:pw@example.com/a.png", "", "ftp://example.com/a.png", "javascript:alert(1)"};
    for (const char *path : refused) {
        SCOPED_TRACE(path);
        auto *fallback = new QWidget;
        site_shell::NativeSiteImage image(siteUrl, QString::fromUtf8(path), {.fallback = fallback, .height = 80});
        image.resize(200, 80);
        image.show();
        EXPECT_TRUE(image.showsFallback());
        EXPECT_EQ(image.fallback(), fallback);
        EXPECT_TRUE(image.address().isEmpty());
    }
    // A site address the settings refuse refuses every path.
    site_shell::NativeSiteImage unsafe(QStringLiteral("http://example.com"), QStringLiteral("/a.png"));
    EXPECT_TRUE(unsafe.address().isEmpty());
    EXPECT_TRUE(site.requests().isEmpty());
}

TEST(NativeSiteImageTest, KnownWikiPictureComesFromTheAssetsWithoutDownload)
{
    QTemporaryDir assets;
    QDir(assets.path()).mkpath(QStringLiteral("images"));
    QFile file(assets.filePath(QStringLiteral("images/wiki_people_venloe.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngBytes(QSize(400, 300)));
    file.close();
    const QByteArray previous = qgetenv("ORVESSA_ASSET_ROOT");
    qputenv("ORVESSA_ASSET_ROOT", assets.path().toUtf8());

    test_support::LoopbackHttpServer site;
    site_shell::NativeSiteImage image(site.origin(), QStringLiteral("/assets/images/wiki/people/venloe.png"),
                                      {.width = 100, .height = 60});
    image.show();
    EXPECT_EQ(image.assetPath(), QStringLiteral("assets/images/wiki_people_venloe.png"));
    EXPECT_TRUE(image.showsPicture());
    EXPECT_TRUE(site.requests().isEmpty());
    qputenv("ORVESSA_ASSET_ROOT", previous);
}

TEST(NativeSiteImageTest, DownloadsPlainlyAtTheShownSizeAndFallsBackOnFailure)
{
    test_support::LoopbackHttpServer site;
    site.setHandler([](const test_support::RecordedRequest &request) {
        if (request.path() == "/pictures/a.png")
            return test_support::ScriptedResponse::text(200, pngBytes(QSize(3000, 1500)), "image/png");
        return test_support::ScriptedResponse::text(404, "none");
    });
    site_shell::SiteImageLoader loader;
    site_shell::NativeSiteImage image(site.origin(), QStringLiteral("/pictures/a.png"), {.width = 300, .height = 100});
    image.setLoader(&loader);
    QSignalSpy settled(&image, &site_shell::NativeSiteImage::pictureSettled);
    image.show();
    ASSERT_TRUE(settled.wait(5000));
    EXPECT_TRUE(image.showsPicture());
    EXPECT_EQ(image.decodeBound(), QSize(300, 100));
    ASSERT_EQ(site.requests().size(), 1);
    EXPECT_TRUE(site.requests().first().header("Cookie").isNull());

    site_shell::NativeSiteImage missing(site.origin(), QStringLiteral("/pictures/none.png"), {.height = 100});
    missing.setLoader(&loader);
    QSignalSpy failed(&missing, &site_shell::NativeSiteImage::pictureSettled);
    missing.show();
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_TRUE(missing.showsFallback());
    EXPECT_TRUE(missing.fallback()->isVisible());
}

} // namespace
} // namespace site_shell_test
