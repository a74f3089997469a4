/*
 * Photographs the asset library pages in the real window, once per theme and at two widths each.
 * The test fills the fake site with pictures and files, then for each theme opens the gallery, its
 * viewer, the manage page and the attachments, saving images as it goes. The upload pictures
 * depend on a scripted delay that holds one part back, followed by a pause. The two rounds share
 * the window, the site and the upload counter, so each closes its pages before switching the
 * theme. Beyond a few state checks, nothing judges how the images look.
 */
#include "../articles_editor_page/editor_page_fixture.h"
#include "asset_library/gallery/native_gallery_viewer.h"
#include "asset_library/page/asset_library_page.h"
#include "failure_text.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace asset_library_page_test {
namespace {

using articles_editor_page_test::EditorApp;
using asset_library::AssetLibraryPage;
using core::Json;
using test_support::FakeSite;

// A small landscape with a gradient sky, so that cropping and scaling show.
QByteArray scenery(int index)
{
    // 480 by 300 keeps the ratio of 1.6.
    QImage picture(480, 300, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 300);
    // The hue advances 37 degrees per index, so neighbouring pictures differ clearly. The
    // remainder keeps it within the 0 to 359 that fromHsv accepts: index 10 gives 370, which
    // becomes 10.
    sky.setColorAt(0, QColor::fromHsv((index * 37) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((index * 37 + 40) % 360, 160, 90));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(250, 240, 200));
    painter.setPen(Qt::NoPen);
    // The disc moves right with the index. At index 11, the highest used, its centre is at 340 and
    // its edge at 376, still inside the picture.
    painter.drawEllipse(QPoint(120 + index * 20, 90), 36, 36);
    // Painting has to end before the image is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// "/gallery" with twelve pictures, "/gallery/manage", "/attachments" during an upload and with
// interrupted uploads listed, and the viewer; wide and narrow, light and dark, in the real window
// on a virtual X server. The PNGs stay in the build folder.
TEST(AssetLibraryScreenshots, GalleryAttachmentsAndViewer)
{
    // Checked before the application is built, so a run on another platform opens no window.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the asset_library_screenshots entry, under xvfb-run";
    EditorApp app;
    app.signIn();
    const char *titles[] = {"湖畔的月光", "Night train", "星空下的小屋", "Venloe at dawn", "雨后的街角", "Harbour lights",
                            "森林小径", "Moon over hills", "窗边的猫", "Lanterns", "海边日落", "Snowy roofs"};
    for (int i = 0; i < 12; ++i) {
        Json tags = Json::array({i % 2 ? "Moon" : "夜景", "壁纸"});
        // Indexes 0, 3, 6 and 9 belong to user 7 and the other eight to 42, so the gallery shows
        // pictures of both.
        app.site.assetSite().addAsset(i % 3 ? QStringLiteral("42") : QStringLiteral("7"),
                                      Json{{"mime_type", "image/png"},
                                           {"collection", "gallery"},
                                           {"owner_username", i % 3 ? "user42" : "user7"},
                                           {"created_at", "2024-05-01T10:00:00Z"},
                                           {"metadata", Json{{"title", std::string(titles[i]) + ".png"}, {"tags", tags}}}},
                                      scenery(i));
    }
    // These have no collection. All three share the same image bytes; only the declared type and
    // the title differ.
    for (const auto &[name, mime] : {std::pair{"notes.md", "text/markdown"}, std::pair{"diagram.png", "image/png"},
                                     std::pair{"report.pdf", "application/pdf"}})
        app.site.assetSite().addAsset(QStringLiteral("42"), Json{{"mime_type", mime}, {"metadata", Json{{"title", name}}}},
                                      scenery(3));
    // Holds the films on disk and removes them when the test ends, so it has to outlive both
    // uploads.
    QTemporaryDir dir;
    // One film per theme: the second would otherwise continue the first one's interrupted upload.
    const auto film = [&dir](const QString &theme) {
        const QString path = dir.filePath(QStringLiteral("holiday-film-%1.mp4").arg(theme));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Exactly three parts long, so with the first part sent and the second held the upload is
        // one third done.
        file.write(QByteArray(3 * asset_library::NativeAssetService::kPartBytes, 'f'));
        return path;
    };
    // Mirrors the numbers the fake site gives its uploads: the light round expects up-1 and the
    // dark one up-2. Another upload started in between would put the two out of step.
    int uploads = 0;

    // Saves one image per width, for example gallery-light-1280.png and gallery-light-600.png. The
    // pause after resizing lets the layout settle before the window is grabbed.
    const auto shoot = [&](const QString &name) {
        for (const int width : {1280, 600}) {
            app.window->resize(width, 820);
            QTest::qWait(700);
            const QImage image = app.window->grab().toImage();
            const QString file = QStringLiteral(ASSET_SCREENSHOT_DIR "/%1-%2.png").arg(name).arg(width);
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
        // Goes back to the wide size so that the next step does not start in the narrow layout.
        app.window->resize(1280, 820);
        QTest::qWait(300);
    };
    // Returns the page once it has stopped loading, or possibly null after a timeout, with extra
    // time for pictures to be drawn.
    const auto open = [&](const QString &route) {
        app.context().navigate(route);
        AssetLibraryPage *page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                page = qobject_cast<AssetLibraryPage *>(app.navigator()->currentPage());
                return page && !page->state().loading;
            },
            5000));
        QTest::qWait(600);
        return page;
    };

    // The names only label the files. The theme is toggled at the end of each round, so the first
    // round relies on the application starting in the light one.
    for (const char *theme : {"light", "dark"}) {
        const QString suffix = QString::fromLatin1(theme);
        AssetLibraryPage *gallery = open(QStringLiteral("/gallery"));
        ASSERT_NE(gallery, nullptr);
        ASSERT_EQ(gallery->state().assets.size(), 12);
        shoot(QStringLiteral("gallery-") + suffix);
        // Emits the signal directly in place of a click on the second card.
        emit gallery->state().previewRequested(gallery->state().assets.at(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->viewer() != nullptr; }, 3000));
        QTest::qWait(600);
        shoot(QStringLiteral("viewer-") + suffix);
        // The viewer is closed before the page that owns the preview is popped.
        gallery->viewer()->reject();
        app.navigator()->pop();

        ASSERT_NE(open(QStringLiteral("/gallery/manage")), nullptr);
        shoot(QStringLiteral("gallery-manage-") + suffix);
        app.navigator()->pop();

        AssetLibraryPage *attachments = open(QStringLiteral("/attachments"));
        ASSERT_NE(attachments, nullptr);
        // Replaces the file dialog. The film is written while the closure is being built, so it
        // exists before the upload asks for it.
        attachments->state().setPickFile([chosen = film(suffix)](platform::FileDialogOptions) -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = chosen;
            co_return answer;
        });
        // The second part hangs, so the upload stands at a third.
        const QByteArray held = "/api/assets/uploads/up-" + QByteArray::number(++uploads) + "/1";
        // Has to be scripted before the upload starts. The delay of a minute is far longer than
        // the screenshots take, so the part is still waiting when the pause comes.
        app.site.assetSite().misbehave("PUT", held, {FakeSite::ok().headDelay(60'000)});
        // Started without waiting, because the upload cannot finish while its part is held. An
        // exception that escapes it is reported as a test failure.
        core::runDetached(attachments->state().chooseAndUpload(), [](std::exception_ptr failure) {
            ADD_FAILURE() << test_support::failureText(failure).toStdString();
        });
        // Parts are numbered from 0, so a request ending in /1 shows that the upload has reached
        // its second part.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.site.requests(held).isEmpty(); }, 10000));
        shoot(QStringLiteral("attachments-uploading-") + suffix);
        attachments->state().pauseUpload();
        // Waits for both conditions, since the next picture needs the interrupted upload in the
        // list and not just the end of the running one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !attachments->state().uploading && !attachments->state().pendingUploads.isEmpty(); },
                                    5000));
        shoot(QStringLiteral("attachments-interrupted-") + suffix);
        app.navigator()->pop();

        app.context().toggleTheme();
        QTest::qWait(900);
    }
}

} // namespace
} // namespace asset_library_page_test
