/*
 * Checks the stage through its widgets: collapsed and full-screen scenes, toolbar labels, icons
 * and menus, screenshots, the backdrop and the drawn character. The scene tests make a
 * StageHarness and, where they need the character, wait for the model before clicking or
 * measuring. Widgets are looked up by object name and menu items by the value they carry. Picture
 * tests compare grabbed images, either exactly or within a tolerance against a stored golden
 * picture. Two environment variables switch on writing: one renews the golden picture, the other
 * keeps screenshots.
 */
#include "stage_harness.h"

#include "fake_desktop_services.h"
#include "core/app_context.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_season.h"
#include "core/appearance/site_theme.h"
#include "core/bundle_assets.h"
#include "live2d_stage/painter/live2d_painter.h"
#include "live2d_stage/scene/live2d_scene_controller.h"
#include "live2d_stage/stage/character_viewport.h"
#include "live2d_stage/stage/stage_backdrop.h"
#include "live2d_stage/stage/stage_scene.h"
#include "live2d_stage/stage/stage_toolbar.h"
#include "plain_look.h"
#include "printers.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace live2d_stage;
using namespace live2d_stage_test;

namespace {

// Searches the whole subtree and gives null when no widget has both the name and the type. The
// full-screen test relies on the null to show that a button is absent.
template<typename T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Matches on the action's data and not its text, because the pause item keeps its value while its
// label changes. Null when no item carries the value.
QAction *actionValued(QMenu *menu, const QString &value)
{
    for (QAction *action : menu->actions()) {
        if (action->data().toString() == value)
            return action;
    }
    return nullptr;
}

} // namespace

// Walks one compact stage through page, full screen and back. The character has one host at a
// time, and the scene controller must stay active as long as either view can show it.
TEST(StageScene, ACompactStageCollapsesInThePageAndShowsTheFullSceneInFullScreen)
{
    StageHarness harness;
    CharacterStageFields fields = harness.fields();
    fields.compact = true;
    CharacterStage &stage = harness.make(std::move(fields), {420, 700});
    ASSERT_TRUE(harness.waitForModel());
    StageScene *page = stage.pageScene();
    EXPECT_TRUE(page->collapsed());
    EXPECT_FALSE(page->toolbar()->isVisible());
    auto *button = child<QPushButton>(page, "live2d-scene-button");
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->y(), 150);
    // QRect::right() is left + width - 1, so one more is taken off to get the true gap: on a page
    // 420 wide, right() is 403 and 420 - 403 - 1 = 16.
    EXPECT_EQ(page->width() - button->geometry().right() - 1, 16);
    EXPECT_GE(button->height(), 44);
    EXPECT_EQ(child<QLabel>(page, "live2d-status")->text(), QStringLiteral("在这里，陪着你"));
    // The character's box in the collapsed scene.
    EXPECT_EQ(stage.viewport()->geometry(), QRectF(-0.25 * 420, 0.085 * 700, 1.5 * 420, 0.9 * 700).toAlignedRect());

    stage.openFullscreen();
    ASSERT_TRUE(stage.fullscreenScene());
    StageScene *full = stage.fullscreenScene();
    EXPECT_FALSE(full->collapsed());
    EXPECT_TRUE(full->hostsCharacter());
    EXPECT_FALSE(page->hostsCharacter()) << "the page scene shows the backdrop without the character";
    // The two toolbars differ here: the full-screen one offers the exit button in place of the
    // button that enters full screen.
    EXPECT_TRUE(child<QToolButton>(full, "live2d-exit-fullscreen"));
    EXPECT_FALSE(child<QToolButton>(full, "live2d-fullscreen"));

    // Frames keep running for the full-screen view although the page's stage is hidden.
    stage.hide();
    EXPECT_TRUE(stage.sceneController().active());
    QTest::mouseClick(child<QToolButton>(full, "live2d-exit-fullscreen"), Qt::LeftButton);
    // Leaving may finish after the click returns, so the test waits for the state before it checks
    // who hosts the character.
    ASSERT_TRUE(harness.waitFor([&] { return !stage.fullscreen(); }));
    EXPECT_TRUE(page->hostsCharacter());
    EXPECT_FALSE(stage.sceneController().active()) << "hidden again without the full-screen view";
    stage.show();
    EXPECT_TRUE(stage.sceneController().active());
}

TEST(StageScene, HideInfoWhenCollapsedHidesTheSceneButtonAndTheStatus)
{
    StageHarness harness;
    CharacterStageFields fields = harness.fields();
    fields.compact = true;
    fields.hideInfoWhenCollapsed = true;
    CharacterStage &stage = harness.make(std::move(fields), {420, 700});
    ASSERT_TRUE(harness.waitForModel());
    // Both widgets must still exist, since the lookups are dereferenced: the option hides them and
    // does not remove them.
    EXPECT_FALSE(child<QPushButton>(stage.pageScene(), "live2d-scene-button")->isVisible());
    EXPECT_FALSE(child<QLabel>(stage.pageScene(), "live2d-status")->isVisible());
}

TEST(StageScene, TheToolbarLabelsFollowItsWidth)
{
    StageHarness harness;
    CharacterStage &stage = harness.make(harness.fields(), {1000, 700});
    ASSERT_TRUE(harness.waitForModel());
    StageToolbar *toolbar = stage.pageScene()->toolbar();
    // The widths sit on both sides of each switch: 450 to 451 lengthens the voice label, 520 to
    // 521 adds the expression label. Moving a threshold by one pixel fails a row.
    const struct
    {
        int width;
        QString voice;
        QString expression;
    } rows[] = {{450, QStringLiteral("语音"), QString()},
                {451, QStringLiteral("语音设置"), QString()},
                {520, QStringLiteral("语音设置"), QString()},
                {521, QStringLiteral("语音设置"), QStringLiteral("表情")}};
    for (const auto &row : rows) {
        // Resizes the bar itself and leaves the scene alone, so the labels must follow the bar's
        // own width.
        toolbar->resize(row.width, toolbar->height());
        EXPECT_EQ(child<QPushButton>(toolbar, "live2d-voice")->text(), row.voice) << row.width;
        EXPECT_EQ(child<QToolButton>(toolbar, "live2d-expressions")->text(), row.expression) << row.width;
    }
    // In the page the bar spans the scene less 20 on each side.
    stage.pageScene()->refresh();
    // The last row left the bar at 521, so the refresh has to lay it out again: a scene 1000 wide
    // gives 960.
    EXPECT_EQ(toolbar->width(), stage.pageScene()->width() - 40);
}

// The colour of the most opaque pixel of the icon a button shows in mode.
QColor iconInk(const QAbstractButton *button, QIcon::Mode mode)
{
    const QImage image = button->icon().pixmap(button->iconSize(), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts at alpha 0, so an icon with nothing drawn returns transparent. Antialiased edges have
    // a lower alpha than the body of a stroke, which is why the most opaque pixel stands for the
    // ink.
    QColor strongest(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() > strongest.alpha())
                strongest = colour;
        }
    }
    return strongest;
}

// Every icon of the bar, in the page's scene and in the full-screen one, is drawn in the ink of
// the theme shown, also its disabled form, and follows switches of the theme either way.
TEST(StageScene, ToolbarIconsFollowTheThemeBothWays)
{
    // Declared before the harness and therefore destroyed after it, when the stage and its widgets
    // are gone.
    test_support::PlainLookAfterwards plain;
    core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    StageHarness harness;
    CharacterStage &stage = harness.make(harness.fields(), {1000, 700});
    ASSERT_TRUE(harness.waitForModel());
    stage.openFullscreen();
    ASSERT_TRUE(stage.fullscreenScene());
    // The stage is made under the light theme, so this order covers light to dark, dark to light,
    // and dark again after a return.
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        core::applySiteTheme(core::siteTheme(dark, core::SiteSeason::Spring));
        // Lets the event loop run before the icons are read, so updates posted by the theme switch
        // can arrive.
        QTest::qWait(10);
        const QColor ink = core::SitePalette(core::SiteSeason::Spring, dark).ink();
        for (StageScene *scene : {stage.pageScene(), stage.fullscreenScene()}) {
            int icons = 0;
            // The voice button is a QPushButton and is not found here; tool buttons without an
            // icon are passed over below.
            for (QToolButton *button : scene->toolbar()->findChildren<QToolButton *>()) {
                if (button->icon().isNull())
                    continue;
                ++icons;
                SCOPED_TRACE(button->objectName().toStdString());
                EXPECT_EQ(iconInk(button, QIcon::Normal).name(QColor::HexArgb), ink.name(QColor::HexArgb));
                const QColor faded = iconInk(button, QIcon::Disabled);
                EXPECT_LT(faded.alpha(), 160);
                // Premultiplied storage costs a faded pixel some colour precision: at alpha 100
                // one stored step is about 2.55 levels once divided out. The red, green and blue
                // differences are therefore summed and allowed 12 in total, while the normal icon
                // must match exactly.
                EXPECT_LE(std::abs(faded.red() - ink.red()) + std::abs(faded.green() - ink.green())
                              + std::abs(faded.blue() - ink.blue()),
                          12)
                    << faded.name().toStdString();
            }
            // Without the count, a bar whose icons were all missing would pass the loop unchecked.
            EXPECT_EQ(icons, 5) << "play, expressions, motions, screenshot, full screen";
        }
    }
    stage.closeFullscreen();
}

TEST(StageScene, ThePauseItemFreezesTheCharacterAndResumesIt)
{
    StageHarness harness;
    CharacterStage &stage = harness.make(harness.fields(), {1000, 700});
    ASSERT_TRUE(harness.waitForModel());
    StageToolbar *toolbar = stage.pageScene()->toolbar();
    QTest::mouseClick(child<QToolButton>(toolbar, "live2d-motions"), Qt::LeftButton);
    ASSERT_TRUE(toolbar->motionMenu());
    QAction *pause = actionValued(toolbar->motionMenu(), QStringLiteral("pause"));
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->text(), QStringLiteral("暂停动作"));
    EXPECT_EQ(toolbar->motionMenu()->actions().size(), 9) << "eight motions and the pause item";
    pause->trigger();
    EXPECT_TRUE(stage.motionPaused());
    EXPECT_FALSE(stage.sceneController().active());
    // Taken after the pause; the two ticks that follow, 40 ms apart, would advance a running
    // scene. The comparison is exact because a paused scene must not add even a rounding error.
    const double frozen = stage.sceneController().time();
    harness.tickers.fireMs(0);
    harness.tickers.fireMs(40);
    EXPECT_EQ(stage.sceneController().time(), frozen);

    QTest::mouseClick(child<QToolButton>(toolbar, "live2d-motions"), Qt::LeftButton);
    // Looked up again after the second click and not reused, so the test holds whether the menu is
    // rebuilt or relabelled.
    QAction *resume = actionValued(toolbar->motionMenu(), QStringLiteral("pause"));
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->text(), QStringLiteral("继续动作"));
    resume->trigger();
    EXPECT_FALSE(stage.motionPaused());
    EXPECT_TRUE(stage.sceneController().active());
    // trigger() runs the action without closing the popup as a user's click would, so the menu is
    // closed by hand before the next one opens.
    toolbar->motionMenu()->close();

    // An expression item queues the expression and becomes the current one.
    QTest::mouseClick(child<QToolButton>(toolbar, "live2d-expressions"), Qt::LeftButton);
    QAction *smile = actionValued(toolbar->expressionMenu(), QStringLiteral("smile"));
    ASSERT_TRUE(smile);
    EXPECT_EQ(toolbar->expressionMenu()->actions().size(), 18);
    smile->trigger();
    EXPECT_EQ(stage.chosenExpression(), QStringLiteral("smile"));
    // Passes when the expression still waits in the queue or has already become the current one,
    // and fails when it is in neither place.
    EXPECT_FALSE(harness.animation.queue().empty() && !harness.animation.current());
    toolbar->expressionMenu()->close();
}

TEST(StageScene, AScreenshotIsOfferedUnderItsTimeAndWrittenAtTwiceTheSceneSize)
{
    StageHarness harness;
    harness.clock.setMicroseconds(1'767'225'600'000'000); // 2026-01-01T00:00:00Z
    QTemporaryDir folder;
    auto dialogs = std::make_shared<platform_fakes::FakeFileDialogs>();
    const QString target = QDir(folder.path()).filePath(QStringLiteral("shot.png"));
    // The fake dialog's answer is queued before the click, so the save goes to this path in the
    // temporary folder.
    dialogs->answers.append(QStringList{target});
    core::AppContext context;
    context.services.fileDialogs = dialogs;
    // Installed on the window before the stage is made inside it, so the file dialogs can be
    // reached from the start.
    core::AppContext::install(&harness.window, &context);
    CharacterStage &stage = harness.make(harness.fields(), {800, 600});
    ASSERT_TRUE(harness.waitForModel());

    QTest::mouseClick(child<QToolButton>(stage.pageScene()->toolbar(), "live2d-screenshot"), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return QFileInfo::exists(target); }));
    ASSERT_EQ(dialogs->requests.size(), 1);
    // The name carries the clock in milliseconds: 1767225600000000 microseconds divided by 1000.
    EXPECT_EQ(dialogs->requests.front().suggestedName, QStringLiteral("orvessa-room-1767225600000.png"));
    QImageReader written(target);
    EXPECT_EQ(written.format(), QByteArray("png"));
    // A scene of 800 x 600 is written as 1600 x 1200.
    EXPECT_EQ(written.size(), stage.pageScene()->size() * 2);
    // The context is a local declared after the harness, so it is destroyed first; taking it off
    // the window keeps the window from pointing at a dead object.
    core::AppContext::install(&harness.window, nullptr);
}

// The opaque band between the scene's rounded corners paints exactly what the scene paints
// under it, rounded or collapsed.
TEST(StageScene, TheBackdropBandPaintsWhatTheSceneWould)
{
    for (const bool compact : {false, true}) {
        StageHarness harness;
        CharacterStageFields fields = harness.fields();
        fields.compact = compact;
        CharacterStage &stage = harness.make(std::move(fields), {compact ? 420 : 900, 700});
        StageScene *scene = stage.pageScene();
        ASSERT_TRUE(harness.waitFor([&] { return !scene->backdrop().image().isNull(); })) << compact;
        // With the character hidden, both grabs contain backdrop alone, and any difference comes
        // from the band.
        stage.viewport()->hide();
        auto *band = child<QWidget>(scene, "live2d-backdrop-band");
        ASSERT_TRUE(band && band->isVisible());
        EXPECT_EQ(band->width(), scene->width());
        // In a scene 700 high the band is 658 high when the corners are rounded and the full 700
        // when collapsed, where no rows are left out.
        EXPECT_EQ(scene->height() - band->height(), compact ? 0 : 42) << "the rows of the rounded corners";
        // Grabbed with the band shown, then again with it hidden, when the scene paints those rows
        // itself. The images must be equal pixel for pixel.
        const QImage banded = scene->grab().toImage();
        band->hide();
        EXPECT_EQ(banded, scene->grab().toImage()) << compact;
    }
}

// The backdrop keeps only the part of its picture that shows; drawn where it says, that part
// paints the scene exactly as the whole picture covering it would.
TEST(StageBackdrop, KeepsTheVisiblePartAndPaintsLikeTheWholePicture)
{
    const QString asset = core::SeasonalArt(core::SiteSeason::Spring).room(false);
    const struct
    {
        QSizeF area;
        qreal ratio;
        bool cut;
    } rows[] = {
        {{704, 696}, 1, true},      // the room's stage: the sides overflow
        {{1200, 300}, 1, true},     // a wide scene: the top and bottom overflow
        {{704, 696}, 2, true},      // at twice the pixels, past the decoding limit
        {{420.5, 700}, 1.5, true},  // fractional
        {{640, 360}, 1, false},     // the picture's own shape
    };
    for (const auto &row : rows) {
        StageBackdrop backdrop;
        // Connected before the request, so a decode that reports at once is still recorded.
        QSignalSpy changed(&backdrop, &StageBackdrop::changed);
        // The height asked for is in device pixels, rounded up: 696 at ratio 2 asks for 1392,
        // which the limit below brings down to 1200, while 700 at 1.5 asks for 1050 and stays as
        // it is.
        const int height = int(std::ceil(row.ratio * row.area.height()));
        backdrop.request(asset, row.area, height);
        // A decode done before the wait has already reported.
        ASSERT_TRUE(!changed.isEmpty() || changed.wait(5000)) << row.area.width();
        QImageReader reader(core::bundleAssetPath(asset));
        const QSize own = reader.size();
        // Decoded at most 1200 pixels high.
        const int decoded = std::min(height, 1200);
        // Scales the width by the same factor as the height. The reference picture needs the same
        // decoded size as the backdrop's, or resampling alone would make the exact comparison
        // fail.
        reader.setScaledSize(QSize(int(std::lround(double(own.width()) * decoded / own.height())), decoded));
        const QImage whole = reader.read();
        ASSERT_FALSE(whole.isNull());
        const QImage &part = backdrop.image();
        EXPECT_EQ(part.width() < whole.width() || part.height() < whole.height(), row.cut) << row.area.width();
        // Paints in logical coordinates on a canvas of device pixels: 420.5 x 700 at ratio 1.5
        // becomes 631 x 1050. Both pictures go through the same canvas format and smoothing, so
        // only the picture and its placement can differ.
        const auto painted = [&row](const QImage &picture, const QRectF &where) {
            QImage canvas((row.area * row.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            canvas.setDevicePixelRatio(row.ratio);
            canvas.fill(Qt::black);
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(where, picture);
            return canvas;
        };
        EXPECT_EQ(painted(part, backdrop.placement(row.area)), painted(whole, StageBackdrop::coverRect(QSizeF(whole.size()), row.area)))
            << row.area.width() << "x" << row.area.height() << " at " << row.ratio;
        // A wider scene before its own part is decoded still shows the picture over all of it.
        const QSizeF wider(row.area.width() * 1.5, row.area.height());
        // For the first row this asks the part decoded for a width of 704 to cover 1056, as
        // happens while a window is being widened.
        EXPECT_TRUE(backdrop.placement(wider).contains(QRectF(QPointF(0, 0), wider))) << row.area.width();
    }
}

TEST(StageScene, TheCharacterRegionMatchesItsGoldenPicture)
{
    StageHarness harness;
    CharacterStage &stage = harness.make(harness.fields(core::Json{{"live2dRenderer", "canvas"}}), {900, 700});
    ASSERT_TRUE(harness.waitForModel());
    // The frame of the load (t = 0): no frame is delivered, so nothing moves.
    ASSERT_TRUE(harness.waitFor([&] { return !stage.sceneController().painter()->rasterPending(); }));
    QTest::qWait(300);
    const QImage scene = stage.pageScene()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // In a scene 900 wide this spans x from 270 to 629 and y from 40 to 459. Scaling it to 90 x
    // 105 reduces each side to a quarter, which evens out small antialiasing differences.
    const QRect face(scene.width() / 2 - 180, 40, 360, 420);
    const QImage region =
        scene.copy(face).scaled(90, 105, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QString goldenPath = QStringLiteral(ORVESSA_STAGE_GOLDEN_DIR "/stage_character.png");
    // The picture is written before it is read back below, so a run that renews it compares the
    // region with itself.
    if (std::getenv("ORVESSA_UPDATE_GOLDEN"))
        region.save(goldenPath);
    const QImage golden = QImage(goldenPath).convertToFormat(QImage::Format_RGB32);
    // A missing golden file loads as a null image of size 0 x 0 and stops here; equal sizes also
    // keep the pixel reads below in range.
    ASSERT_EQ(golden.size(), region.size()) << goldenPath.toStdString();
    int far = 0;
    double total = 0;
    for (int y = 0; y < golden.height(); ++y) {
        for (int x = 0; x < golden.width(); ++x) {
            const QRgb a = region.pixel(x, y), b = golden.pixel(x, y);
            // The largest of the three channel differences counts, so a strong shift in one
            // channel is not diluted by the other two.
            const int difference =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            total += difference;
            far += difference > 48 ? 1 : 0;
        }
    }
    const int pixels = golden.width() * golden.height();
    // The mean catches a slight change over the whole region, and the count catches a strong
    // change in a small part. Of 9450 pixels, fewer than 189 may differ by more than 48.
    EXPECT_LT(total / pixels, 6.0);
    EXPECT_LT(far, pixels / 50) << "pixels far from the golden picture";
}

// Run with ORVESSA_STAGE_SHOTS set to a folder to keep pictures of the stage at two widths and
// compact; under a real X server (xvfb-run with QT_QPA_PLATFORM=xcb) they come from the screen.
TEST(StageScene, Screenshots)
{
    const char *folder = std::getenv("ORVESSA_STAGE_SHOTS");
    if (!folder)
        GTEST_SKIP() << "ORVESSA_STAGE_SHOTS is not set";
    const QDir into(QString::fromLocal8Bit(folder));
    const bool onScreen = QGuiApplication::platformName() == QStringLiteral("xcb");
    const struct
    {
        const char *name;
        QSize size;
        bool compact;
    } shots[] = {{"stage-wide.png", {1100, 760}, false}, {"stage-narrow.png", {480, 760}, false},
                 {"stage-compact.png", {420, 760}, true}};
    for (const auto &shot : shots) {
        StageHarness harness;
        CharacterStageFields fields = harness.fields();
        fields.compact = shot.compact;
        CharacterStage &stage = harness.make(std::move(fields), shot.size);
        // A grab from the screen needs the window to be really shown there, so exposure is awaited
        // before the model.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.window));
        ASSERT_TRUE(harness.waitForModel());
        QTest::qWait(800);
        // The screen grab takes the whole window as displayed; elsewhere the page's scene is
        // rendered into a picture.
        const QImage picture = onScreen ? harness.window.screen()->grabWindow(harness.window.winId()).toImage()
                                        : stage.pageScene()->grab().toImage();
        // Saving does not create the folder, so a path that does not exist fails the check.
        EXPECT_TRUE(picture.save(into.filePath(QString::fromLatin1(shot.name))));
    }
}
