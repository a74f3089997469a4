/*
 * Tests how a SiteCard moves to a new shape when its palette changes, and whether it paints that
 * shape correctly. The first tests switch the palette on a host widget and compare shownShape(),
 * what the card displays now, with targetShape(), where it is heading. The later ones render the
 * card over a patterned image and demand the same pixels as paintOutline() gives for the same size
 * and shape. Cards are children of their host, which deletes them.
 */
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

// The card follows a palette hung on its parent; the test tells it of the change as the
// application's theme switch does.
void switchPalette(QWidget &host, core::SiteCard &card, bool dark)
{
    // The palette goes on before the event, since the card looks it up while handling the event.
    // sendEvent() delivers within the call, so callers can check the new target on the next line.
    core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, dark));
    QEvent change(QEvent::ApplicationPaletteChange);
    QApplication::sendEvent(&card, &change);
}

TEST(SiteCardTest, ShapeGlidesOverTwoHundredMillisecondsAndJumpsUnderReducedMotion)
{
    const core::SitePalette light(core::SiteSeason::Spring, false);
    const core::SitePalette dark(core::SiteSeason::Spring, true);
    // The variable belongs to the whole process and would reach later tests, so its value is kept
    // here and put back after the loop.
    const QByteArray previous = qgetenv("ORVESSA_REDUCED_MOTION");
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        qputenv("ORVESSA_REDUCED_MOTION", reduced ? "1" : "0");
        QWidget host;
        core::applySitePalette(&host, light);
        auto *card = new core::SiteCard(nullptr, 22, &host);
        host.show();
        // Sends the light palette once more with the host on show, so that the later switch to
        // dark starts from a settled light shape.
        switchPalette(host, *card, false);
        EXPECT_EQ(card->shownShape().fill, light.surface());
        // The 22 given to the constructor is not the corner radius, which starts at 20.
        EXPECT_EQ(card->shownShape().radius, 20);

        switchPalette(host, *card, true);
        EXPECT_EQ(card->targetShape().fill, dark.surface());
        EXPECT_EQ(card->targetShape().border, dark.line());
        if (reduced) {
            // Under reduced motion no animation is made at all, and the shown shape equals the
            // target at once.
            EXPECT_EQ(card->shapeAnimation(), nullptr);
            EXPECT_EQ(card->shownShape(), card->targetShape());
            continue;
        }
        QVariantAnimation *glide = card->shapeAnimation();
        ASSERT_NE(glide, nullptr);
        EXPECT_EQ(glide->duration(), core::SiteCard::kShapeMillis);
        // Starting the glide leaves the old colour on show; only the target has changed so far.
        EXPECT_EQ(card->shownShape().fill, light.surface());
        // Moves the animation by hand, so the test does not wait. 100 of 200 ms is halfway, hence
        // the 0.5 in the expected mix.
        glide->setCurrentTime(100);
        EXPECT_EQ(card->shownShape().fill, core::lerpColor(light.surface(), dark.surface(), 0.5));
        glide->setCurrentTime(200);
        EXPECT_EQ(card->shownShape(), card->targetShape());
    }
    qputenv("ORVESSA_REDUCED_MOTION", previous);
}

TEST(SiteCardTest, HiddenCardTakesItsNewShapeAtOnce)
{
    QWidget host;
    auto *card = new core::SiteCard(nullptr, 16, &host);
    // The host is never shown, so the card is not visible and there is nothing to glide for: the
    // dark surface is there without an animation.
    switchPalette(host, *card, true);
    EXPECT_EQ(card->shapeAnimation(), nullptr);
    EXPECT_EQ(card->shownShape().fill, core::SitePalette(core::SiteSeason::Spring, true).surface());
}

// A checkered backdrop, so that a pixel blended otherwise over it shows.
QImage backdrop(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        // Blocks of 3 x 2 pixels alternate between two opaque colours. At (4, 3), 4 / 3 + 3 / 2 is
        // 2, which is even, so the light colour is used; at (4, 1) the sum is 1 and gives the dark
        // one.
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, (x / 3 + y / 2) % 2 ? 0xff203040 : 0xffe8d0b0);
    }
    return image;
}

TEST(SiteCardTest, PaintsTheSamePixelsAsOneRoundedOutline)
{
    struct Case
    {
        QSize size;
        qreal radius;
        bool dark;
        QTransform transform;
        const char *name;
    };
    // The sizes lie around the points where corners and straight edges meet: 47 against 46 pixels
    // for a radius of 20, and 30, where the radius is more than half the side. Fractional radii, a
    // scale and a move test corners that fall between pixels or away from the origin.
    const Case cases[] = {
        {{300, 120}, 20, false, {}, "wide"},
        {{1128, 260}, 20, true, {}, "page wide, dark"},
        {{47, 47}, 20, false, {}, "just past its corners"},
        {{46, 90}, 20, false, {}, "too narrow for the corners"},
        {{30, 30}, 20, false, {}, "radius past half its size"},
        {{200, 80}, 14, true, {}, "smaller radius"},
        {{200, 80}, 1, false, {}, "one-pixel radius"},
        {{47, 90}, 1, false, {}, "one-pixel radius, narrow"},
        {{200, 80}, 1.5, true, {}, "radius of one and a half pixels"},
        {{565, 424}, 20, false, {}, "corners a hair off half pixels"},
        {{200, 80}, 0, false, {}, "square"},
        {{200, 80}, 12.5, false, {}, "half-pixel radius"},
        {{200, 80}, 20, false, QTransform::fromTranslate(3, 5), "moved by whole pixels"},
        {{200, 80}, 20, true, QTransform::fromScale(1.5, 1.5), "scaled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, c.dark));
        auto *card = new core::SiteCard(nullptr, 22, &host);
        card->setRadius(c.radius);
        card->resize(c.size);
        // With the host hidden a new radius is taken at once. A card still gliding would be
        // compared at a radius other than the one named in the row.
        ASSERT_EQ(card->shownShape().radius, c.radius);

        // Leaves backdrop around the card even when scaled by 1.5: a 200 x 80 card covers 300 x
        // 120 of 410 x 170. Paint that strays outside the card therefore shows as a difference
        // too.
        const QSize canvas = c.size * 2 + QSize(10, 10);
        QImage shown = backdrop(canvas);
        {
            QPainter painter(&shown);
            painter.setTransform(c.transform);
            // DrawChildren without DrawWindowBackground keeps the widget's own background off the
            // image, which would otherwise hide the backdrop under the corners.
            card->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        QImage outlined = backdrop(canvas);
        {
            QPainter painter(&outlined);
            painter.setTransform(c.transform);
            painter.setRenderHint(QPainter::Antialiasing);
            core::SiteCard::paintOutline(painter, c.size, card->shownShape());
        }
        // Equality is exact, with no tolerance for rounding at the edges.
        EXPECT_TRUE(shown == outlined);
    }
}

TEST(SiteCardTest, SeeThroughColoursPaintAsOneRoundedOutline)
{
    QWidget host;
    core::SitePalette palette(core::SiteSeason::Spring, false);
    core::SitePalette::Overrides overrides;
    // With opaque colours, painting a spot twice leaves no trace. At alpha 200 and 90 an overlap
    // between fill and border, or between parts of the card, would come out denser than in the
    // single outline.
    overrides[core::SitePalette::Surface] = QColor(255, 255, 255, 200);
    overrides[core::SitePalette::Line] = QColor(10, 20, 30, 90);
    core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, false, overrides));
    auto *card = new core::SiteCard(nullptr, 22, &host);
    card->resize(240, 100);
    // Makes sure that the override reached the card; with an opaque border the comparison would
    // say nothing about blending.
    ASSERT_EQ(card->shownShape().border.alpha(), 90);
    QImage shown = backdrop(card->size());
    card->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage outlined = backdrop(card->size());
    QPainter painter(&outlined);
    painter.setRenderHint(QPainter::Antialiasing);
    core::SiteCard::paintOutline(painter, card->size(), card->shownShape());
    // This painter shares its scope with the comparison, so it is ended by hand before the image
    // is read.
    painter.end();
    EXPECT_TRUE(shown == outlined);
}

} // namespace
