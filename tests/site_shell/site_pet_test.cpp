/*
 * Checks the animated pet of the guide button: the wave on a tap, the idle loop with its random
 * actions, and the still picture that replaces the sheet under reduced motion or after a failed
 * load. Animation time passes when a test advances the fake clock, so frame changes can be pinned
 * to the millisecond. The fixture also fixes the random source and the platform's motion setting,
 * both read through lambdas that a test can steer. Further tests cover what happens in the
 * background and while hidden, and one measures the shipped sheet from which the cells are cut.
 */
#include "core/appearance/theme_transition.h"
#include "core/appearance/window_lifecycle.h"
#include "fake_clock.h"
#include "site_shell/guide/site_guide_button.h"
#include "site_shell/guide/site_pet.h"
#include "core/bundle_assets.h"
#include "site_shell_fixture.h"

#include <QImageReader>
#include <QSignalSpy>

using site_shell::SitePet;

namespace {

class SitePetTest : public ::testing::Test
{
protected:
    test_support::FakeClock clock;
    bool platformReduced = false;
    quint32 randomFraction = 1; // 1 gives bound - 1, 0 gives 0
    QWidget window;

    // The pet has two owners, the returned pointer and its parent window. This works because the
    // pointer is local to a test: it deletes the pet before the fixture's window goes, and a
    // deleted child leaves its parent. A pet that outlived the window would be deleted twice.
    std::unique_ptr<SitePet> pet(core::WindowLifecycle *lifecycle = nullptr)
    {
        auto made = std::make_unique<SitePet>(site_shell::SitePetEnvironment{
            .clock = &clock,
            .random = [this](quint32 bound) { return randomFraction ? bound - 1 : 0; },
            .platformReducedMotion = [this] { return platformReduced; },
            .lifecycle = lifecycle,
        });
        made->setSpriteSheet(QString::fromLatin1(site_shell::SiteGuideButton::kSpriteSheet));
        made->setStillImage(QString::fromLatin1(site_shell::SiteGuideButton::kStillImage));
        made->setPetSize(110);
        made->setParent(&window);
        window.show();
        made->show();
        return made;
    }
};

// A sheet row has eight cells, so cell 24 is the start of row 3, the wave, which uses its first
// four cells. One pass takes 140 + 140 + 140 + 280 = 700 ms, and after three of them, 2100 ms, the
// pet is idle again with a new action armed.
TEST_F(SitePetTest, WavesThreeTimesThenActsAgainTwelveToTwentyTwoSecondsLater)
{
    auto shown = pet();
    ASSERT_TRUE(shown->hasSheet());
    EXPECT_FALSE(shown->showsStill());
    EXPECT_EQ(shown->shownCell(), 0);
    QSignalSpy tapped(shown.get(), &SitePet::tapped);
    shown->click();
    EXPECT_EQ(tapped.count(), 1);
    EXPECT_EQ(shown->current(), QStringLiteral("waving"));
    EXPECT_EQ(shown->shownCell(), 24);
    EXPECT_FALSE(shown->actionPending()) << "no random action while one plays";
    const int durations[] = {140, 140, 140, 280};
    for (int pass = 0; pass < 3; ++pass) {
        for (int frame = 0; frame < 4; ++frame) {
            EXPECT_EQ(shown->shownCell(), 24 + frame);
            EXPECT_EQ(shown->loop(), pass);
            clock.advanceMilliseconds(durations[frame]);
        }
    }
    EXPECT_EQ(shown->current(), QStringLiteral("idle"));
    EXPECT_EQ(shown->frame(), 0);
    EXPECT_TRUE(shown->actionPending());

    // The delay is 12 s plus up to 9.999 s; this source gives the longest.
    clock.advanceMilliseconds(21998);
    EXPECT_EQ(shown->current(), QStringLiteral("idle"));
    clock.advanceMilliseconds(1);
    // With the random source at its highest value the choice falls on review, whose first cell is
    // 8 x 8 = 64; with 0 it falls on runningRight, as the next test shows.
    EXPECT_EQ(shown->current(), QStringLiteral("review"));
    EXPECT_EQ(shown->shownCell(), 64);
}

TEST_F(SitePetTest, PlaysNoActionWhileInactive)
{
    // Makes the delay exactly 12 s. It runs out while the pet is inactive, so no action plays, but
    // a new delay must be armed or the pet would stay idle for good once it is active again.
    randomFraction = 0;
    auto shown = pet();
    shown->setActive(false);
    clock.advanceMilliseconds(12000);
    EXPECT_EQ(shown->current(), QStringLiteral("idle"));
    EXPECT_TRUE(shown->actionPending()) << "armed again for a new delay";
    shown->setActive(true);
    clock.advanceMilliseconds(12000);
    EXPECT_EQ(shown->current(), QStringLiteral("runningRight"));
    // Cell 8 opens the second row. The 1536 x 1872 sheet divides into cells of 192 x 208, so its
    // rectangle starts at x 0 and y 208.
    EXPECT_EQ(SitePet::cellRect(shown->shownCell(), QSizeF(1536, 1872)), QRectF(0, 208, 192, 208));
}

TEST_F(SitePetTest, ReducedMotionShowsTheStillPictureAndATapStillOpens)
{
    platformReduced = core::prefersReducedMotion();
    ASSERT_TRUE(platformReduced) << "the tests run with ORVESSA_REDUCED_MOTION=1";
    auto still = pet();
    EXPECT_TRUE(still->showsStill());
    EXPECT_FALSE(still->actionPending());
    QSignalSpy tapped(still.get(), &SitePet::tapped);
    still->click();
    EXPECT_EQ(tapped.count(), 1);
    EXPECT_EQ(still->current(), QStringLiteral("idle"));
    clock.advanceMilliseconds(60000);
    EXPECT_EQ(still->frame(), 0);

    // The owner stills a moving pet and lets it go: it starts over at idle, frame 0.
    platformReduced = false;
    auto moving = pet();
    moving->click();
    // 300 ms is inside the third frame of the wave, which starts at 280 ms, so the pet is stilled
    // in the middle of an action.
    clock.advanceMilliseconds(300);
    ASSERT_EQ(moving->current(), QStringLiteral("waving"));
    moving->setReduceMotion(true);
    EXPECT_TRUE(moving->showsStill());
    EXPECT_EQ(moving->current(), QStringLiteral("idle"));
    clock.advanceMilliseconds(5000);
    EXPECT_EQ(moving->frame(), 0);
    moving->setReduceMotion(false);
    EXPECT_EQ(moving->shownCell(), 0);
    // Idle frame 0 lasts 280 ms, counted from the moment motion is allowed again; the 5 s spent
    // still do not count towards it.
    clock.advanceMilliseconds(280);
    EXPECT_EQ(moving->frame(), 1);
}

// Builds the pet by hand because the spy must be connected before the window is shown: the sheet
// settles during show(), a failure included. The pet is then without a sheet, which shownCell()
// reports as -1, but it must still take taps and paint.
TEST_F(SitePetTest, AFailedSheetKeepsTheStillPicture)
{
    auto shown = std::make_unique<SitePet>(site_shell::SitePetEnvironment{.clock = &clock, .platformReducedMotion = [] { return false; }});
    shown->setSpriteSheet(QStringLiteral("assets/images/no-such-sheet.webp"));
    shown->setStillImage(QString::fromLatin1(site_shell::SiteGuideButton::kStillImage));
    QSignalSpy settled(shown.get(), &SitePet::sheetSettled);
    shown->setParent(&window);
    window.show();
    EXPECT_EQ(settled.count(), 1);
    EXPECT_FALSE(shown->hasSheet());
    EXPECT_TRUE(shown->showsStill());
    EXPECT_EQ(shown->shownCell(), -1);
    QSignalSpy tapped(shown.get(), &SitePet::tapped);
    shown->click();
    EXPECT_EQ(tapped.count(), 1);
    EXPECT_FALSE(shown->grab().toImage().isNull());
}

TEST_F(SitePetTest, StopsInTheBackgroundAndGoesOnWhereItStopped)
{
    // The lifecycle watches this second window and not the pet's own. The pet stays visible
    // throughout, so what stops it is the lifecycle and not being hidden. show() comes first
    // because windowHandle() is null until the native window exists.
    QWidget host;
    host.show();
    core::WindowLifecycle lifecycle;
    lifecycle.watch(host.windowHandle());
    auto shown = pet(&lifecycle);
    clock.advanceMilliseconds(280);
    EXPECT_EQ(shown->frame(), 1);
    clock.advanceMilliseconds(110);
    ASSERT_EQ(shown->frame(), 2);
    host.hide();
    EXPECT_FALSE(shown->isResumed());
    clock.advanceMilliseconds(60000);
    EXPECT_EQ(shown->frame(), 2);
    EXPECT_FALSE(shown->actionPending());
    host.show();
    clock.advanceMilliseconds(109);
    EXPECT_EQ(shown->frame(), 2) << "the current frame shows for its full time again";
    clock.advanceMilliseconds(1);
    EXPECT_EQ(shown->frame(), 3);
}

TEST_F(SitePetTest, AHiddenPetLetsItsSheetGoAndShowsItAgainWhereItWas)
{
    auto shown = pet();
    clock.advanceMilliseconds(280);
    ASSERT_EQ(shown->frame(), 1);
    const int cell = shown->shownCell();
    QSignalSpy settled(shown.get(), &SitePet::sheetSettled);
    // Hiding gives the decoded sheet back, but frame and action are kept. The sheet settles once
    // more inside show(), before any event loop runs, so the still picture does not flash up in
    // between.
    window.hide();
    EXPECT_FALSE(shown->hasSheet());
    window.show();
    EXPECT_EQ(settled.count(), 1);
    ASSERT_TRUE(shown->hasSheet()) << "decoded before the pet paints again";
    EXPECT_FALSE(shown->showsStill());
    EXPECT_EQ(shown->shownCell(), cell);
}

// The cell numbers and rectangles above hold for a grid of eight columns and nine rows of 192 x
// 208, so a sheet of another size would cut the frames in the wrong places.
TEST(SitePetSheetTest, TheShippedSheetHasNineRowsOfEightCells)
{
    const QSize sheet = QImageReader(core::bundleAssetPath(QString::fromLatin1(site_shell::SiteGuideButton::kSpriteSheet))).size();
    EXPECT_EQ(sheet, QSize(8 * 192, 9 * 208));
    EXPECT_TRUE(QImageReader(core::bundleAssetPath(QString::fromLatin1(site_shell::SiteGuideButton::kStillImage))).canRead());
}

} // namespace
