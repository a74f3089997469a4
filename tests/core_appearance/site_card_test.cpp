#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"

#include <QApplication>
#include <QEvent>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

// The card follows a palette hung on its parent; the test tells it of the change as the
// application's theme switch does.
void switchPalette(QWidget &host, core::SiteCard &card, bool dark)
{
    core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, dark));
    QEvent change(QEvent::ApplicationPaletteChange);
    QApplication::sendEvent(&card, &change);
}

TEST(SiteCardTest, ShapeGlidesOverTwoHundredMillisecondsAndJumpsUnderReducedMotion)
{
    const core::SitePalette light(core::SiteSeason::Spring, false);
    const core::SitePalette dark(core::SiteSeason::Spring, true);
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        qputenv("ORVESSA_REDUCED_MOTION", reduced ? "1" : "0");
        QWidget host;
        core::applySitePalette(&host, light);
        auto *card = new core::SiteCard(nullptr, 22, &host);
        host.show();
        switchPalette(host, *card, false);
        EXPECT_EQ(card->shownShape().fill, light.surface());
        EXPECT_EQ(card->shownShape().radius, 20);

        switchPalette(host, *card, true);
        EXPECT_EQ(card->targetShape().fill, dark.surface());
        EXPECT_EQ(card->targetShape().border, dark.line());
        if (reduced) {
            EXPECT_EQ(card->shapeAnimation(), nullptr);
            EXPECT_EQ(card->shownShape(), card->targetShape());
            continue;
        }
        QVariantAnimation *glide = card->shapeAnimation();
        ASSERT_NE(glide, nullptr);
        EXPECT_EQ(glide->duration(), core::SiteCard::kShapeMillis);
        EXPECT_EQ(card->shownShape().fill, light.surface());
        glide->setCurrentTime(100);
        EXPECT_EQ(card->shownShape().fill, core::lerpColor(light.surface(), dark.surface(), 0.5));
        glide->setCurrentTime(200);
        EXPECT_EQ(card->shownShape(), card->targetShape());
    }
    qunsetenv("ORVESSA_REDUCED_MOTION");
}

TEST(SiteCardTest, HiddenCardTakesItsNewShapeAtOnce)
{
    QWidget host;
    auto *card = new core::SiteCard(nullptr, 16, &host);
    switchPalette(host, *card, true);
    EXPECT_EQ(card->shapeAnimation(), nullptr);
    EXPECT_EQ(card->shownShape().fill, core::SitePalette(core::SiteSeason::Spring, true).surface());
}

} // namespace
