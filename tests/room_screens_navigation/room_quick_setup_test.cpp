/*
 * Tests the quick setup card: where its buttons lead, how it scrolls when there is little height,
 * and how its surface colour follows a theme change. The fixture builds the card with callbacks
 * that only record what was called, and the tests click its buttons by object name. The colour
 * test makes its own cards under a host widget, because the palette change comes from there. It
 * moves the animation by hand instead of waiting for it.
 */
#include "core/appearance/site_palette.h"
#include "room_controller_fixture.h"
#include "room_screens/navigation/room_quick_setup.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

namespace {

class QuickSetupTest : public room_engine_tests::RoomControllerFixture
{
protected:
    room_screens::RoomQuickSetup &build()
    {
        initialize();
        room_screens::RoomOpeners openers;
        // The task records the request and finishes at once, so the entry is there as soon as the
        // click returns.
        openers.showRoomSettings = [this](QWidget *, room_engine::RoomController &room, bool guided) -> QCoro::Task<void> {
            settingsOpened.append({&room, guided});
            co_return;
        };
        card = std::make_unique<room_screens::RoomQuickSetup>(
            controller, openers, [this] { ++help; }, [this] { ++later; });
        card->show();
        return *card;
    }

    // Buttons are found by object name, so renaming one in the card breaks these tests. An unknown
    // name gives a null pointer.
    QPushButton *button(const char *name) { return card->findChild<QPushButton *>(name); }

    std::unique_ptr<room_screens::RoomQuickSetup> card;
    QList<std::pair<room_engine::RoomController *, bool>> settingsOpened;
    int help = 0;
    int later = 0;
};

TEST_F(QuickSetupTest, ButtonsLeadToGuidedSetupHelpAndLater)
{
    build();
    QTest::mouseClick(button("quick-setup-start"), Qt::LeftButton);
    ASSERT_EQ(settingsOpened.size(), 1);
    EXPECT_EQ(settingsOpened[0].first, &controller);
    // The start button must ask for the guided form of the settings.
    EXPECT_TRUE(settingsOpened[0].second);
    QTest::mouseClick(button("quick-setup-help"), Qt::LeftButton);
    QTest::mouseClick(button("quick-setup-later"), Qt::LeftButton);
    EXPECT_EQ(help, 1);
    EXPECT_EQ(later, 1);
    // Still one entry: neither help nor later opens the settings.
    EXPECT_EQ(settingsOpened.size(), 1);
}

// A phone with its keyboard open leaves the card little height: its content scrolls instead of
// being cut, and the last action can still be reached.
TEST_F(QuickSetupTest, ScrollsWhenShort)
{
    build();
    card->resize(360, 600);
    QTest::qWait(10);
    // A maximum of 0 means that the whole content fits and there is nothing to scroll.
    EXPECT_EQ(card->scrollArea()->verticalScrollBar()->maximum(), 0);
    card->resize(360, 150);
    QTest::qWait(10);
    QScrollBar *bar = card->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QPushButton *later = button("quick-setup-later");
    card->scrollArea()->ensureWidgetVisible(later);
    QTest::qWait(10);
    // The button's bottom edge is converted to viewport coordinates. A value within the viewport
    // height means that its lower end is not cut off.
    const QPoint inViewport = later->mapTo(card->scrollArea()->viewport(), QPoint(0, later->height()));
    EXPECT_LE(inViewport.y(), card->scrollArea()->viewport()->height());
    QTest::mouseClick(later, Qt::LeftButton);
    // The local button hides the counter of the same name, hence the explicit this.
    EXPECT_EQ(this->later, 1);
}

// A theme switch reaches the card as a palette change of its host; the surface glides to the new
// colour unless motion is reduced.
TEST_F(QuickSetupTest, SurfaceColourGlidesOverTwoHundredMilliseconds)
{
    initialize();
    const core::SitePalette light(core::SiteSeason::Spring, false);
    const core::SitePalette dark(core::SiteSeason::Spring, true);
    // The variable applies to the whole process, so its old value is kept here and put back after
    // the loop.
    const QByteArray previous = qgetenv("ORVESSA_REDUCED_MOTION");
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        qputenv("ORVESSA_REDUCED_MOTION", reduced ? "1" : "0");
        QWidget host;
        core::applySitePalette(&host, light);
        // The host owns the card and deletes it at the end of each round. Only the colour is
        // looked at, so the callbacks stay empty.
        auto *setup = new room_screens::RoomQuickSetup(controller, {}, {}, {}, &host);
        host.show();
        EXPECT_EQ(setup->shownColour(), light.low());

        core::applySitePalette(&host, dark);
        // The event is sent by hand and handled before sendEvent returns, so the new target colour
        // can be checked right away.
        QEvent change(QEvent::ApplicationPaletteChange);
        QApplication::sendEvent(setup, &change);
        EXPECT_EQ(setup->targetColour(), dark.low());
        if (reduced) {
            // With reduced motion no animation is created, and the new colour shows at once.
            EXPECT_EQ(setup->colourAnimation(), nullptr);
            EXPECT_EQ(setup->shownColour(), dark.low());
            continue;
        }
        QVariantAnimation *glide = setup->colourAnimation();
        ASSERT_NE(glide, nullptr);
        EXPECT_EQ(glide->duration(), 200);
        // The target is already dark, but the glide has not moved from its starting colour yet.
        EXPECT_EQ(setup->shownColour(), light.low());
        // Setting 100 of 200 ms by hand gives exactly the half-way mix, whatever the real time
        // that has passed.
        glide->setCurrentTime(100);
        EXPECT_EQ(setup->shownColour(), core::lerpColor(light.low(), dark.low(), 0.5));
        // Back to light halfway: the glide starts from the colour on screen.
        core::applySitePalette(&host, light);
        QApplication::sendEvent(setup, &change);
        // The animation is fetched again, since the change of direction may have replaced it.
        QVariantAnimation *back = setup->colourAnimation();
        ASSERT_NE(back, nullptr);
        // Starting from the full dark colour here would show as a jump.
        EXPECT_EQ(setup->shownColour(), core::lerpColor(light.low(), dark.low(), 0.5));
        back->setCurrentTime(200);
        EXPECT_EQ(setup->shownColour(), light.low());
    }
    qputenv("ORVESSA_REDUCED_MOTION", previous);
}

} // namespace
