/*
 * Opens the real viewer over a shown window, with scripted file dialogs, in-memory stores and a
 * loopback site that serves the pictures. The fixture installs the application context on the
 * window before any viewer is opened, and its open method builds the configuration, whose
 * callbacks report back into fixture fields. The tests then drive the viewer by keys, buttons and
 * direct calls, and find its parts by object name. Loading and downloading run through the event
 * loop, so their results are waited for.
 */
#include "asset_library/gallery/native_gallery_image.h"
#include "asset_library/gallery/native_gallery_viewer.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/device_room_storage.h"
#include "loopback_http_server.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "printers.h"
#include "scripted_file_dialogs.h"
#include "test_pictures.h"
#include "wait_for.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace asset_library_gallery_test {
namespace {

using asset_library::NativeGalleryViewer;
using core::Json;
using test_support::ScriptedResponse;

// Encodes a 40 by 30 picture in memory. The colour changes the bytes, which lets the download test
// tell the blue picture from the red ones served by default.
QByteArray pngBytes(QColor colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Order of the fields matters: storage refers to both stores and locale refers to storage, so each
// must be declared after what it uses. The dialogs are shared with the context, so a test can
// change the scripted answer after the context is installed.
struct ViewerTest : ::testing::Test
{
    ViewerTest()
    {
        window.resize(1280, 820);
        context.locale = &locale;
        context.services.fileDialogs = dialogs;
        core::AppContext::install(&window, &context);
        window.show();
        // Record n has id n, the path /files/n and the title "picture-n.png"; the viewer shows
        // that title without its extension.
        for (int id = 1; id <= 3; ++id) {
            const QByteArray path = "/files/" + QByteArray::number(id);
            site.respond("GET", path, ScriptedResponse(200).header("Content-Type", "image/png").body(pngBytes(Qt::red)));
            assets.append(Json{{"id", id},
                               {"access_url", path.toStdString()},
                               {"metadata", Json{{"title", "picture-" + std::to_string(id) + ".png"}}},
                               {"mime_type", "image/png"}});
        }
    }
    // Runs before any field is destroyed, so the window lets go of the context while both still
    // exist.
    ~ViewerTest() override { core::AppContext::install(&window, nullptr); }

    // The callbacks read fixture fields when they are called, so a test can set current to false
    // while a viewer is already open. Without canDelete an empty function is passed on. Events are
    // processed once before returning, so that queued work such as focus changes is done when the
    // caller checks.
    NativeGalleryViewer *open(const Json &asset, QList<Json> list, bool manage = false,
                              std::function<bool(const Json &)> canDelete = {})
    {
        NativeGalleryViewer::Config config{.asset = asset,
                                           .assets = std::move(list),
                                           .siteUrl = site.origin(),
                                           .cookie = QStringLiteral("orvessa_session=s"),
                                           .manage = manage,
                                           .levelOf = [](const Json &) { return 3; },
                                           .onUploader = {},
                                           .onCopy = {},
                                           .onDelete = [this](const Json &a) { deleted.append(a); },
                                           .canDelete = std::move(canDelete),
                                           .isCurrent = [this] { return current; },
                                           .downloadLimits = {}};
        NativeGalleryViewer *viewer = NativeGalleryViewer::open(&window, std::move(config));
        QCoreApplication::processEvents();
        return viewer;
    }
    // The viewer must contain its title label, since the result of the lookup is used without a
    // null check.
    static QString titleOf(const NativeGalleryViewer *viewer)
    {
        return viewer->findChild<QLabel *>(QStringLiteral("gallery-viewer-title"))->text();
    }

    QWidget window;
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    core::LocaleController locale{storage};
    std::shared_ptr<test_support::ScriptedFileDialogs> dialogs = std::make_shared<test_support::ScriptedFileDialogs>();
    core::AppContext context;
    test_support::LoopbackHttpServer site;
    QList<Json> assets;
    QList<Json> deleted;
    bool current = true;
};

// Begins on the last of three, so one step to the right must wrap to id 1 and one to the left must
// go back to id 3. The next button has to follow the same order as the keys.
TEST_F(ViewerTest, BrowsingWrapsAroundAmongThreeAndTheCloseButtonHasTheFocus)
{
    NativeGalleryViewer *viewer = open(assets.at(2), assets);
    EXPECT_EQ(viewer->objectName(), QStringLiteral("gallery-viewer"));
    EXPECT_TRUE(viewer->findChild<QToolButton *>(QStringLiteral("gallery-viewer-close"))->hasFocus());
    EXPECT_EQ(viewer->findChild<QLabel *>(QStringLiteral("gallery-viewer-position"))->text(), QStringLiteral("3 / 3"));
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->selected()["id"], 1);
    EXPECT_EQ(titleOf(viewer), QStringLiteral("picture-1"));
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(viewer->selected()["id"], 3);
    viewer->findChild<QToolButton *>(QStringLiteral("gallery-viewer-next"))->click();
    EXPECT_EQ(viewer->selected()["id"], 1);
    // The picture loads from the site, with the cookie.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->image()->state() != asset_library::NativeGalleryImage::State::Loading; }, 5000));
    EXPECT_EQ(viewer->image()->state(), asset_library::NativeGalleryImage::State::Shown);
    EXPECT_EQ(site.requests().last().header("Cookie"), "orvessa_session=s");
    // The source picture is only 30 pixels high, so this is about the room the widget takes and
    // not the size of the bitmap.
    EXPECT_GT(viewer->image()->height(), 120);

    // The pointer turns null when the viewer is deleted. Deletion may come only after the key
    // event has been handled, hence the wait; the plain viewer pointer must not be used after
    // this.
    QPointer<NativeGalleryViewer> watch(viewer);
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch; }, 2000));
}

// Browsing needs a second image and a known place in the list. Id 99 isn't among the three
// records, so there is no position from which to step.
TEST_F(ViewerTest, OneImageOrAnUnknownIdOffersNoBrowsing)
{
    for (const auto &[asset, list] : {std::pair{assets.at(0), QList<Json>{assets.at(0)}},
                                      std::pair{Json{{"id", 99}, {"url", "/files/1"}}, assets}}) {
        SCOPED_TRACE(core::jsonDump(asset));
        NativeGalleryViewer *viewer = open(asset, list);
        EXPECT_FALSE(viewer->findChild<QToolButton *>(QStringLiteral("gallery-viewer-next")));
        EXPECT_FALSE(viewer->findChild<QToolButton *>(QStringLiteral("gallery-viewer-previous")));
        // The arrow keys must do nothing here either; without the buttons, they would be the only
        // way to leave the asset that was passed in.
        QTest::keyClick(viewer, Qt::Key_Right);
        QTest::keyClick(viewer, Qt::Key_Left);
        EXPECT_EQ(viewer->selected(), asset);
        viewer->findChild<QToolButton *>(QStringLiteral("gallery-viewer-close"))->click();
    }
}

// Runs four downloads on one viewer: saved, failed, cancelled and outdated. Each must finish
// before the next begins, and the state left by one is the start of the next.
TEST_F(ViewerTest, DownloadSavesTheImageSelectedWhenItBeganUnderASafeName)
{
    QTemporaryDir dir;
    dialogs->saveAnswer = dir.filePath(QStringLiteral("saved.png"));
    const QByteArray first = pngBytes(Qt::blue);
    // The delayed head keeps the download running long enough for the selection to move on before
    // the bytes arrive.
    site.respond("GET", "/slow", ScriptedResponse(200).body(first).headDelay(300));
    QList<Json> list = assets;
    // The slash and the backslash in the title can't stay in a file name, so each becomes an
    // underscore: a/b\c.jpg is suggested as a_b_c.jpg.
    list[0] = Json{{"id", 1}, {"access_url", "/slow"}, {"metadata", Json{{"title", "a/b\\c.jpg"}}}};
    NativeGalleryViewer *viewer = open(list.at(0), list);
    viewer->download();
    EXPECT_TRUE(viewer->isDownloading());
    EXPECT_FALSE(viewer->findChild<QPushButton *>(QStringLiteral("gallery-viewer-download"))->isEnabled());
    // Moves to record 2, whose picture is red. The saved file must still hold the blue bytes of
    // record 1.
    viewer->step(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->isDownloading(); }, 5000));
    // Stops the test if no dialog was asked for, because first() below needs an element.
    ASSERT_EQ(dialogs->saveRequests.size(), 1);
    EXPECT_EQ(dialogs->saveRequests.first().suggestedName, QStringLiteral("a_b_c.jpg"));
    QFile saved(*dialogs->saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), first);
    EXPECT_EQ(viewer->message(), QStringLiteral("图片已保存"));

    // A failure shows its message; a cancelled dialog none; a changed scope nothing at all.
    site.respond("GET", "/files/2", ScriptedResponse::text(500, "no"));
    viewer->download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->isDownloading(); }, 5000));
    EXPECT_EQ(viewer->message(), QStringLiteral("图片下载失败"));
    site.respond("GET", "/files/2", ScriptedResponse(200).body(first));
    // No answer stands for a cancelled dialog. The empty message also shows that the earlier
    // failure text is gone.
    dialogs->saveAnswer.reset();
    viewer->download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->isDownloading(); }, 5000));
    EXPECT_EQ(viewer->message(), QString());
    // From here isCurrent answers false, as after an account switch. An answer is set again, so
    // the silence that follows can't come from a cancelled dialog.
    current = false;
    dialogs->saveAnswer = dir.filePath(QStringLiteral("late.png"));
    viewer->download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->isDownloading(); }, 5000));
    EXPECT_EQ(viewer->message(), QString());
    // The two requests are the first save and the cancelled one. The failed download and the
    // outdated one end before a dialog is opened.
    EXPECT_EQ(dialogs->saveRequests.size(), 2);
}

// Delete needs both manage and canDelete, while the markdown button depends on manage alone. A
// button that isn't offered isn't created at all, so the checks look for a null pointer.
TEST_F(ViewerTest, DeleteAndMarkdownShowOnlyWhenManagingAndTextsFollowTheLanguage)
{
    struct Case
    {
        bool manage;
        bool canDelete;
        bool deleteShown;
    };
    for (const Case &c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.manage << c.canDelete);
        NativeGalleryViewer *viewer = open(assets.at(0), assets, c.manage, [&c](const Json &) { return c.canDelete; });
        auto *remove = viewer->findChild<QPushButton *>(QStringLiteral("gallery-viewer-delete"));
        EXPECT_EQ(remove != nullptr, c.deleteShown);
        EXPECT_EQ(viewer->findChild<QPushButton *>(QStringLiteral("gallery-viewer-markdown")) != nullptr, c.manage);
        if (remove) {
            // Only the last case gets here, so the list of deleted records holds exactly one
            // entry, the asset the viewer was opened with.
            remove->click();
            ASSERT_EQ(deleted.size(), 1);
            EXPECT_EQ(deleted.first()["id"], 1);
        }
        // Closes this viewer before the next case opens another on the same window.
        viewer->reject();
    }

    struct Language
    {
        const char *code;
        const char *download;
        const char *archive;
    };
    for (const Language &l : {Language{"en", "Download", "Site archive"}, Language{"ja", "ダウンロード", "サイトアーカイブ"}}) {
        SCOPED_TRACE(l.code);
        // The language change is asynchronous and has to be finished before the viewer opens,
        // since the texts are read straight after opening.
        ASSERT_TRUE(test_support::waitFor(locale.setLanguage(QString::fromLatin1(l.code))));
        NativeGalleryViewer *viewer = open(assets.at(0), assets);
        EXPECT_EQ(viewer->findChild<QPushButton *>(QStringLiteral("gallery-viewer-download"))->text(), QString::fromUtf8(l.download));
        // The records carry no owner fields, so the name falls back to the site archive text in
        // the chosen language.
        EXPECT_EQ(viewer->findChild<QLabel *>(QStringLiteral("gallery-viewer-uploader-name"))->text(), QString::fromUtf8(l.archive));
        // With neither an owner in the record nor an onUploader callback, the uploader button must
        // be present but disabled.
        EXPECT_FALSE(viewer->findChild<QPushButton *>(QStringLiteral("gallery-viewer-uploader"))->isEnabled());
        viewer->reject();
    }
}

} // namespace
} // namespace asset_library_gallery_test
