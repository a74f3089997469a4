// Draws the project's own seasonal pictures (backgrounds, hero scenes, covers, the pixel
// workshop, the room backdrops, the panel ornaments, the header logo, the plaza gathering and
// the paper lantern) as small WebP files under the assets folder.
// Built and run by tools/make-seasonal-art.

#include "webp_output.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTextStream>

#include <cmath>

namespace {

// Paints decorative pictures in code with QPainter and hands each finished QImage to saveWebp,
// with no source images involved. main chooses season, size and seed; scene takes its colours from
// moodOf, stacks sky, orb, ridges, water and particles from back to front, and pixelated enlarges
// a tiny scene. The ornaments, logo, plaza and lantern have painters of their own that share only
// the small motif helpers. Chance comes from generators created inside a picture's own painting
// code from the seed passed in, so one picture's random draws never disturb another's, but an
// extra draw inside a picture shifts what follows in it.
struct Mood
{
    // moodOf fills these fields by position in its brace lists. All seven colours have the same
    // type, so swapping two fields here would still compile and would exchange their colours in
    // the pictures.
    QColor skyTop;
    QColor skyBottom;
    QColor far;
    QColor near;
    QColor water;
    QColor glow;
    QColor particle;
    // Selects the particle shape in drawParticles, not its colour. It stays last because the brace
    // lists in moodOf end with it.
    enum Particle { Petal, Spark, Leaf, Snow } kind;
};

enum class Season { Spring, Summer, Autumn, Winter };

// Looks up the palette for one season by day or by night. The six-digit colours come out fully
// opaque, so scene and drawParticles set the alpha themselves on copies wherever something should
// be translucent.
Mood moodOf(Season season, bool night)
{
    switch (season) {
    case Season::Spring:
        return night ? Mood{QColor(0x151923), QColor(0x3A2B39), QColor(0x2C3342), QColor(0x1B202C), QColor(0x222836),
                            QColor(0xF4E6EC), QColor(0xE5A4BC), Mood::Petal}
                     : Mood{QColor(0xEEF2F8), QColor(0xF4E6EC), QColor(0xC9D6E6), QColor(0x8FA9C2), QColor(0xDFE6F0),
                            QColor(0xFFFFFF), QColor(0xAC4D6D), Mood::Petal};
    case Season::Summer:
        return night ? Mood{QColor(0x111C25), QColor(0x263F50), QColor(0x263946), QColor(0x16242E), QColor(0x1C2B36),
                            QColor(0xE0EDF4), QColor(0x9AD4D9), Mood::Spark}
                     : Mood{QColor(0xBFE3F2), QColor(0xF3F8FA), QColor(0x8CC1A8), QColor(0x3F7F6A), QColor(0x8BC0D5),
                            QColor(0xFFF6D8), QColor(0x28647D), Mood::Spark};
    case Season::Autumn:
        return night ? Mood{QColor(0x211B17), QColor(0x493425), QColor(0x40342A), QColor(0x27201B), QColor(0x302721),
                            QColor(0xF5E7D8), QColor(0xD89C72), Mood::Leaf}
                     : Mood{QColor(0xF3EADE), QColor(0xFBF7F1), QColor(0xD8A77A), QColor(0x97562B), QColor(0xE8DCCC),
                            QColor(0xFFF1DC), QColor(0x97562B), Mood::Leaf};
    case Season::Winter:
        return night ? Mood{QColor(0x151C2C), QColor(0x2C3C59), QColor(0x2D3950), QColor(0x1B2435), QColor(0x222C40),
                            QColor(0xEAF0FF), QColor(0xEAF0FF), Mood::Snow}
                     : Mood{QColor(0xE5ECF8), QColor(0xFDFEFF), QColor(0xC7D3E6), QColor(0x8EA2C2), QColor(0xD8E1EE),
                            QColor(0xFFFFFF), QColor(0xFFFFFF), Mood::Snow};
    }
    // Reached only if season holds a value outside the enum; it gives the function a result on
    // that path, with invalid colours.
    return {};
}

QPainterPath ridge(const QSizeF &size, double base, double height, double waves, double phase)
{
    QPainterPath path;
    path.moveTo(0, size.height());
    // The end value 64 is included so that fx reaches exactly 1 and the crest touches the right
    // edge.
    for (int x = 0; x <= 64; ++x) {
        const double fx = x / 64.0;
        const double y = base - height * (0.55 + 0.45 * std::sin(fx * waves * M_PI + phase));
        path.lineTo(fx * size.width(), y);
    }
    path.lineTo(size.width(), size.height());
    path.closeSubpath();
    return path;
}

// Scatters one particle per ten pixels of width, so a 640 pixel scene gets 64 and a 96 pixel one
// gets 9, whatever the height. Petals and leaves draw one more random number than sparks and snow,
// for their rotation, so the same seed places different kinds differently after the first
// particle.
void drawParticles(QPainter &painter, const QSize &size, const Mood &mood, quint32 seed)
{
    QRandomGenerator random(seed);
    const int count = size.width() / 10;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF at(random.bounded(size.width()), random.bounded(size.height()));
        // The double overload of bounded excludes its upper limit, so r lies from 1.5 to just
        // under 4.5 pixels. The alpha below likewise starts at 0.45 and stays around 0.95 at most.
        const double r = 1.5 + random.bounded(3.0);
        QColor color = mood.particle;
        color.setAlphaF(0.45f + float(random.bounded(0.5)));
        painter.setBrush(color);
        switch (mood.kind) {
        case Mood::Petal:
            painter.save();
            // Moving the origin to the particle first makes the rotation turn it about its own
            // centre; rotating first would swing it around the picture's corner. Half a turn
            // covers all orientations, since the shape looks the same after 180 degrees.
            painter.translate(at);
            painter.rotate(random.bounded(180.0));
            painter.drawEllipse(QPointF(0, 0), r * 1.8, r);
            painter.restore();
            break;
        case Mood::Leaf:
            painter.save();
            painter.translate(at);
            painter.rotate(random.bounded(180.0));
            painter.drawRoundedRect(QRectF(-r * 2, -r, r * 4, r * 2), r, r * 0.6);
            painter.restore();
            break;
        case Mood::Spark:
        case Mood::Snow:
            painter.drawEllipse(at, r * 0.8, r * 0.8);
            break;
        }
    }
}

// A lakeside scene: sky, a glowing moon or sun, two ridges, the lake and seasonal particles.
QImage scene(const QSize &size, Season season, bool night, quint32 seed)
{
    const Mood mood = moodOf(season, night);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF box(size);
    QLinearGradient sky(0, 0, 0, box.height());
    sky.setColorAt(0, mood.skyTop);
    sky.setColorAt(1, mood.skyBottom);
    // The sky has to cover the whole picture before anything else is drawn, because a newly made
    // QImage holds uninitialised pixels.
    painter.fillRect(image.rect(), sky);

    // The orb is placed and sized in shares of the picture. At 640 x 360 it sits at (460.8, 86.4),
    // with a halo of radius 100.8 around a disc of radius 25.2.
    const QPointF orb(box.width() * 0.72, box.height() * 0.24);
    QRadialGradient halo(orb, box.height() * 0.28);
    QColor glow = mood.glow;
    glow.setAlphaF(0.55f);
    halo.setColorAt(0, glow);
    // The outer stop keeps the glow's own colour and only drops its alpha to zero, so the halo
    // fades out without a visible rim where the ellipse ends.
    glow.setAlphaF(0);
    halo.setColorAt(1, glow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(orb, box.height() * 0.28, box.height() * 0.28);
    painter.setBrush(mood.glow);
    painter.drawEllipse(orb, box.height() * 0.07, box.height() * 0.07);

    painter.setBrush(mood.far);
    // The seed also shifts the ridges, its remainder serving as a phase in radians: seed 11 gives
    // 4 for the far ridge and 2 for the near one. Seeds that differ by 35 therefore share both
    // ridge lines and differ only in their particles.
    painter.drawPath(ridge(box, box.height() * 0.62, box.height() * 0.18, 3.0, seed % 7));
    painter.setBrush(mood.near);
    painter.drawPath(ridge(box, box.height() * 0.72, box.height() * 0.12, 5.0, seed % 5 + 1));
    painter.setBrush(mood.water);
    // The water hides the lower part of both ridges, which are filled down to the bottom edge. No
    // sky shows between land and lake, because the near ridge never dips below 0.708 of the height
    // and the water starts at 0.74.
    painter.drawRect(QRectF(0, box.height() * 0.74, box.width(), box.height() * 0.26));
    QColor shimmer = mood.glow;
    shimmer.setAlphaF(0.35f);
    painter.setBrush(shimmer);
    // Five bars of reflected light, centred under the orb and narrowing downwards: the first is 80
    // pixels wide from 40 left of the orb, the last 32 wide from 16 left. The offset must grow by
    // half of what the width loses, or the bars drift sideways.
    for (int i = 0; i < 5; ++i) {
        const double y = box.height() * (0.78 + i * 0.04);
        painter.drawRoundedRect(QRectF(orb.x() - 40 + i * 6, y, 80 - i * 12, 3), 1.5, 1.5);
    }
    // Particles come last so that they float in front of sky, land and water alike.
    drawParticles(painter, size, mood, seed);
    return image;
}

// The same scene in coarse blocks, as a pixel-art workshop sign.
QImage pixelated(Season season, quint32 seed)
{
    // 96 x 54 enlarged to 384 x 216 is exactly four times in both directions, so one small pixel
    // becomes a 4 x 4 block. FastTransformation copies pixels without blending; a smooth scale
    // would blur the blocks away.
    const QImage small = scene(QSize(96, 54), season, false, seed);
    return small.scaled(QSize(384, 216), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// A five-petal blossom centred on at.
void drawBlossom(QPainter &painter, QPointF at, double radius, QColor petal, QColor heart, double turn)
{
    painter.save();
    painter.translate(at);
    painter.rotate(turn);
    painter.setPen(Qt::NoPen);
    painter.setBrush(petal);
    for (int i = 0; i < 5; ++i) {
        painter.save();
        painter.rotate(i * 72.0);
        // A petal's centre lies 0.55 radius above the origin and its half length is 0.58, so it
        // runs from 1.13 radius out to just past the middle. The five petals therefore meet
        // without a gap, and the blossom is slightly larger than radius suggests.
        painter.drawEllipse(QPointF(0, -radius * 0.55), radius * 0.42, radius * 0.58);
        painter.restore();
    }
    painter.setBrush(heart);
    painter.drawEllipse(QPointF(0, 0), radius * 0.22, radius * 0.22);
    painter.restore();
}

// A maple leaf: seven lobes around a short stem.
void drawMapleLeaf(QPainter &painter, QPointF at, double radius, QColor color, double turn)
{
    painter.save();
    painter.translate(at);
    painter.rotate(turn);
    QPainterPath leaf;
    // Angles in degrees with y growing downwards, so -90 is the lobe that points up. The
    // directions around +90 are left free for the stem.
    const double lobes[] = {-90, -45, -135, 0, 180, -20, -160};
    for (double angle : lobes) {
        const double a = angle * M_PI / 180.0;
        QPainterPath lobe;
        lobe.moveTo(0, 0);
        // Each lobe is a kite from the centre: two shoulders at 55 percent of the radius, 0.35
        // radians (about 20 degrees) to either side, and the tip at the full radius.
        lobe.lineTo(std::cos(a - 0.35) * radius * 0.55, std::sin(a - 0.35) * radius * 0.55);
        lobe.lineTo(std::cos(a) * radius, std::sin(a) * radius);
        lobe.lineTo(std::cos(a + 0.35) * radius * 0.55, std::sin(a + 0.35) * radius * 0.55);
        lobe.closeSubpath();
        // Neighbouring lobes such as 0 and -20 degrees overlap. Uniting them gives one outline;
        // merely adding them to one path would leave holes in the overlaps, because a QPainterPath
        // fills by the odd-even rule by default.
        leaf = leaf.united(lobe);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(leaf);
    painter.setPen(QPen(color.darker(130), radius * 0.08, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, 0), QPointF(0, radius * 0.7));
    painter.restore();
}

// A six-armed snowflake with a pair of twigs on every arm.
void drawSnowflake(QPainter &painter, QPointF at, double radius, QColor color, double turn)
{
    painter.save();
    painter.translate(at);
    painter.rotate(turn);
    // The line width follows the radius but never drops below 1.5 pixels, so small flakes stay
    // visible: radius 7 would give 0.84 and gets 1.5, while radius 17 gets 2.04.
    painter.setPen(QPen(color, qMax(1.5, radius * 0.12), Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        painter.save();
        painter.rotate(i * 60.0);
        painter.drawLine(QPointF(0, 0), QPointF(0, -radius));
        // The twigs leave the arm at 60 percent of its length and slant outwards to 80 percent, so
        // they point towards the tip.
        painter.drawLine(QPointF(0, -radius * 0.6), QPointF(-radius * 0.25, -radius * 0.8));
        painter.drawLine(QPointF(0, -radius * 0.6), QPointF(radius * 0.25, -radius * 0.8));
        painter.restore();
    }
    painter.restore();
}

// The ornament that runs along the top and bottom edges of panels: a band of the season's
// motif across the lower part of a 720 x 360 picture, drawn so it repeats seamlessly sideways.
QImage ornament(Season season, quint32 seed)
{
    const QSize size(720, 360);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The picture keeps its alpha channel, and clearing it first is what leaves the area around
    // the motif see-through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(seed);
    const double width = size.width();
    // Each motif is drawn three times, a picture's width apart, so the seam matches.
    const auto tiled = [&](auto draw) {
        // A blossom at x 710 with radius 20 spills past the right edge at 720; its copy shifted by
        // -720 sits at -10 and paints the missing part on the left. The callers pick random values
        // before calling tiled, because values drawn inside draw would differ between the three
        // copies and break the seam.
        for (double shift : {-width, 0.0, width})
            draw(shift);
    };
    // Builds an open line across one picture width. waves counts full periods here, unlike in
    // ridge, and has to be a whole number so that the line ends at the height where the next copy
    // begins; the calls below use 2, 3, 4, 6 and 8.
    const auto wave = [&](double base, double height, double waves, double shift) {
        QPainterPath path;
        for (int x = 0; x <= 96; ++x) {
            const double fx = x / 96.0;
            const QPointF point(shift + fx * width, base + height * std::sin(fx * waves * 2 * M_PI));
            if (x == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        return path;
    };

    switch (season) {
    case Season::Spring: {
        tiled([&](double shift) {
            painter.setPen(QPen(QColor(0x8A5A4A), 7, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(wave(214, 22, 2, shift));
        });
        for (int i = 0; i < 22; ++i) {
            const double x = random.bounded(width);
            // Repeats the branch's own curve (base 214, height 22, two periods, hence 4 pi) and
            // adds up to 20 pixels either way, so the blossoms sit on the branch. A change to the
            // wave call above has to be made here too.
            const double y = 214 + 22 * std::sin(x / width * 4 * M_PI) + random.bounded(40.0) - 20;
            const double r = 13 + random.bounded(12.0);
            // A blossom looks the same after 72 degrees, so a larger range would add no variety.
            const double turn = random.bounded(72.0);
            const QColor petal = i % 3 ? QColor(0xF2B8CB) : QColor(0xE48FAE);
            tiled([&](double shift) { drawBlossom(painter, QPointF(x + shift, y), r, petal, QColor(0xC2556F), turn); });
        }
        for (int i = 0; i < 30; ++i) {
            const QPointF at(random.bounded(width), 250 + random.bounded(105.0));
            const double turn = random.bounded(180.0);
            tiled([&](double shift) {
                painter.save();
                painter.translate(at + QPointF(shift, 0));
                painter.rotate(turn);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0xF2B8CB));
                painter.drawEllipse(QPointF(0, 0), 6, 3.5);
                painter.restore();
            });
        }
        break;
    }
    case Season::Summer: {
        const QColor tones[] = {QColor(0x3FA3B5), QColor(0x6CC3CF), QColor(0x2E7F9C)};
        // Each lower band is thinner, flatter and more tightly waved: bases 200, 234 and 268,
        // heights 12, 10 and 8, periods 4, 6 and 8. Adding two per band keeps the periods whole,
        // as the seam needs.
        for (int band = 0; band < 3; ++band) {
            tiled([&](double shift) {
                painter.setPen(QPen(tones[band], 6 - band, Qt::SolidLine, Qt::RoundCap));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(wave(200 + band * 34, 12 - band * 2, 4 + band * 2, shift));
            });
        }
        for (int i = 0; i < 36; ++i) {
            const QPointF at(random.bounded(width), 170 + random.bounded(185.0));
            const double r = 2.5 + random.bounded(4.0);
            tiled([&](double shift) {
                // The gradient's centre is given in picture coordinates and does not move with the
                // ellipse, so it has to be rebuilt for each shifted copy.
                QRadialGradient glow(at + QPointF(shift, 0), r * 3);
                glow.setColorAt(0, QColor(255, 236, 150, 230));
                glow.setColorAt(1, QColor(255, 236, 150, 0));
                painter.setPen(Qt::NoPen);
                painter.setBrush(glow);
                painter.drawEllipse(at + QPointF(shift, 0), r * 3, r * 3);
            });
        }
        break;
    }
    case Season::Autumn: {
        tiled([&](double shift) {
            painter.setPen(QPen(QColor(0x6B4226), 5, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(wave(205, 16, 3, shift));
        });
        const QColor leaves[] = {QColor(0xD9542B), QColor(0xE88A2E), QColor(0xB8322A), QColor(0xE6B43C)};
        for (int i = 0; i < 26; ++i) {
            const double x = random.bounded(width);
            // Follows the twig's curve from above (base 205, height 16, three periods, hence 6
            // pi), then places the leaf between 10 pixels above it and 110 below, so that leaves
            // seem to hang and fall.
            const double y = 205 + 16 * std::sin(x / width * 6 * M_PI) + random.bounded(120.0) - 10;
            const double r = 12 + random.bounded(12.0);
            const double turn = random.bounded(360.0);
            const QColor color = leaves[i % 4];
            tiled([&](double shift) { drawMapleLeaf(painter, QPointF(x + shift, y), r, color, turn); });
        }
        break;
    }
    case Season::Winter: {
        // Snow lies along the panel's edge with a wavy border towards the inside, and flakes
        // drift below it.
        tiled([&](double shift) {
            const QPainterPath crest = wave(232, 10, 3, shift);
            // The crest is copied before closing: the closed copy is filled as snow, while the
            // open original is stroked, so the outline marks only the wavy border and not the
            // sides or the top.
            QPainterPath drift = crest;
            drift.lineTo(shift + width, 140);
            drift.lineTo(shift, 140);
            drift.closeSubpath();
            // The snow is fully transparent at the straight upper edge, y 140, and nearly opaque
            // at 240, close to the crest that swings between 222 and 242. The straight edge
            // therefore never shows.
            QLinearGradient snow(0, 140, 0, 240);
            snow.setColorAt(0, QColor(201, 216, 238, 0));
            snow.setColorAt(1, QColor(244, 248, 255, 235));
            painter.setPen(Qt::NoPen);
            painter.setBrush(snow);
            painter.drawPath(drift);
            painter.setPen(QPen(QColor(0xAFC4E2), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(crest);
        });
        for (int i = 0; i < 24; ++i) {
            const QPointF at(random.bounded(width), 255 + random.bounded(85.0));
            const double r = 7 + random.bounded(11.0);
            // Sixty degrees is enough, as a six-armed flake repeats after that.
            const double turn = random.bounded(60.0);
            tiled([&](double shift) { drawSnowflake(painter, at + QPointF(shift, 0), r, QColor(0x8FB3E0), turn); });
        }
        break;
    }
    }
    return image;
}

// The header logo: a crescent moon holding a sakura blossom, on a clear background.
QImage moonLogo()
{
    QImage image(QSize(256, 256), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath moon;
    moon.addEllipse(QPointF(122, 128), 96, 96);
    // The crescent is a disc with a second one cut out. The cutting disc is shifted about 50
    // pixels up and right with radius 84, so it breaks through the rim on that side and leaves a
    // body about 62 pixels thick at the lower left.
    QPainterPath bite;
    bite.addEllipse(QPointF(164, 100), 84, 84);
    QLinearGradient light(40, 40, 200, 220);
    light.setColorAt(0, QColor(0xFFF1C7));
    light.setColorAt(1, QColor(0xE8B65A));
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawPath(moon.subtracted(bite));
    drawBlossom(painter, QPointF(176, 176), 50, QColor(0xF2A7BF), QColor(0xB8405F), 12);
    drawBlossom(painter, QPointF(206, 112), 24, QColor(0xF7C6D6), QColor(0xB8405F), 40);
    return image;
}

// A gathering on a town plaza at dusk: rooftops against a fading sky, a string of lights
// across the square and the crowd as silhouettes on the paving. Wide, for a darkened header.
QImage plazaGathering(const QSize &size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(seed);
    const double w = size.width();
    const double h = size.height();
    QLinearGradient sky(0, 0, 0, h * 0.62);
    sky.setColorAt(0, QColor(0x1F2547));
    sky.setColorAt(0.55, QColor(0x6B4A78));
    sky.setColorAt(1, QColor(0xE39A6E));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);

    // Rooftops and a clock tower, with a few lit windows.
    const double street = h * 0.62;
    // Starting left of the picture lets the first house run off the edge, and the loop goes on
    // until the right edge is passed. A step is at least 42 pixels, so it always ends.
    double x = -10;
    while (x < w) {
        const double width = 40 + random.bounded(50.0);
        const double height = h * (0.18 + random.bounded(0.22));
        painter.setBrush(QColor(0x2A2438));
        QPainterPath house;
        // The wall reaches one pixel below the street line; the paving painted later covers the
        // overlap, so no seam of sky appears there.
        house.addRect(QRectF(x, street - height, width, height + 1));
        QPainterPath roof;
        roof.moveTo(x - 3, street - height);
        roof.lineTo(x + width / 2, street - height - width * 0.3);
        roof.lineTo(x + width + 3, street - height);
        roof.closeSubpath();
        painter.drawPath(house.united(roof));
        painter.setBrush(QColor(0xF2C46D));
        // Windows stand in a grid 14 pixels apart and 16 down, with about one in three lit and the
        // rest not drawn. The limits keep a margin at the walls: a house 50 wide has columns at 7,
        // 21 and 35.
        for (double wy = street - height + 10; wy < street - 14; wy += 16) {
            for (double wx = x + 7; wx < x + width - 12; wx += 14) {
                if (random.bounded(3) == 0)
                    painter.drawRect(QRectF(wx, wy, 5, 7));
            }
        }
        x += width + 2;
    }
    const double tower = w * 0.58;
    painter.setBrush(QColor(0x241F31));
    painter.drawRect(QRectF(tower - 16, street - h * 0.5, 32, h * 0.5));
    QPainterPath spire;
    spire.moveTo(tower - 20, street - h * 0.5);
    spire.lineTo(tower, street - h * 0.64);
    spire.lineTo(tower + 20, street - h * 0.5);
    spire.closeSubpath();
    painter.drawPath(spire);
    painter.setBrush(QColor(0xF6DDA0));
    painter.drawEllipse(QPointF(tower, street - h * 0.42), 7, 7);

    // The paving, lit warm near the middle.
    QLinearGradient paving(0, street, 0, h);
    paving.setColorAt(0, QColor(0x5A4452));
    paving.setColorAt(1, QColor(0x2B2130));
    painter.setBrush(paving);
    painter.drawRect(QRectF(0, street, w, h - street));
    painter.setPen(QPen(QColor(255, 214, 160, 40), 1));
    // Seventeen joints fan out from the middle, 18 pixels apart at the street and 90 at the bottom
    // edge, which gives the flat paving its depth. The outer ones leave the picture on the way
    // down.
    for (int i = -8; i <= 8; ++i)
        painter.drawLine(QPointF(w / 2 + i * 18, street), QPointF(w / 2 + i * 90, h));
    painter.setPen(Qt::NoPen);
    QRadialGradient pool(QPointF(w / 2, h * 0.8), w * 0.35);
    pool.setColorAt(0, QColor(255, 190, 120, 90));
    pool.setColorAt(1, QColor(255, 190, 120, 0));
    painter.setBrush(pool);
    painter.drawEllipse(QPointF(w / 2, h * 0.8), w * 0.35, h * 0.25);

    // Strings of lights sagging across the square.
    for (int line = 0; line < 2; ++line) {
        const double top = h * (0.2 + line * 0.12);
        const double sag = h * 0.12;
        painter.setPen(QPen(QColor(0x1C1826), 1.2));
        painter.setBrush(Qt::NoBrush);
        QPainterPath wire;
        wire.moveTo(0, top);
        // A quadratic curve passes only halfway to its control point, hence twice the sag. At
        // height 240 the first wire starts at 48, has its control point at 105.6 and hangs lowest
        // at 76.8.
        wire.quadTo(w / 2, top + sag * 2, w, top);
        painter.drawPath(wire);
        painter.setPen(Qt::NoPen);
        // Counting from 1 to 23 leaves out both ends of the wire, which lie on the picture's
        // edges.
        for (int i = 1; i < 24; ++i) {
            const QPointF bulb = wire.pointAtPercent(i / 24.0) + QPointF(0, 3);
            QRadialGradient glow(bulb, 7);
            glow.setColorAt(0, QColor(255, 228, 160, 230));
            glow.setColorAt(1, QColor(255, 200, 120, 0));
            painter.setBrush(glow);
            painter.drawEllipse(bulb, 7, 7);
        }
    }

    // The crowd: rows of figures, smaller and bluer towards the back.
    for (int row = 0; row < 3; ++row) {
        // Rows run from back to front so that nearer figures cover farther ones. At height 240 the
        // scales 0.55, 0.85 and 1.15 go with feet at about y 172, 201 and 230, and the tone
        // darkens with each row.
        const double scale = 0.55 + row * 0.3;
        const double feet = street + (h - street) * (0.25 + row * 0.32);
        const QColor tone = QColor(0x2E2740).darker(100 + row * 25);
        painter.setBrush(tone);
        for (double px = random.bounded(20.0); px < w; px += (26 + random.bounded(30.0)) * scale) {
            const double tall = (34 + random.bounded(10.0)) * scale;
            const double shoulders = tall * 0.32;
            QPainterPath body;
            body.addRoundedRect(QRectF(px - shoulders / 2, feet - tall * 0.78, shoulders, tall * 0.78), shoulders * 0.4,
                                shoulders * 0.4);
            painter.drawPath(body);
            // The head spans from 76 to 100 percent of the figure's height and the body ends at
            // 78, so the two overlap and read as one silhouette.
            painter.drawEllipse(QPointF(px, feet - tall * 0.88), tall * 0.11, tall * 0.12);
            // Now and then a small lantern held up.
            if (random.bounded(5) == 0) {
                const QPointF held(px + shoulders * 0.7, feet - tall * 0.95);
                QRadialGradient glow(held, 6 * scale + 3);
                glow.setColorAt(0, QColor(255, 220, 150, 240));
                glow.setColorAt(1, QColor(255, 150, 80, 0));
                painter.setBrush(glow);
                painter.drawEllipse(held, 6 * scale + 3, 6 * scale + 3);
                // The lantern's gradient replaced the brush, so the row's tone has to be put back
                // or the following figures would be painted with the glow.
                painter.setBrush(tone);
            }
        }
    }
    return image;
}

// A single paper lantern on a clear background: a ribbed, glowing body between dark caps,
// with a short cord above.
QImage paperLantern(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    const QPointF centre(w / 2, h * 0.56);
    const double rx = w * 0.36;
    const double ry = h * 0.3;

    QRadialGradient halo(centre, w * 0.5);
    halo.setColorAt(0, QColor(255, 200, 120, 120));
    halo.setColorAt(0.7, QColor(255, 170, 90, 40));
    halo.setColorAt(1, QColor(255, 170, 90, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, w * 0.5, w * 0.5);

    painter.setPen(QPen(QColor(0x3A2A22), 2.5));
    painter.drawLine(QPointF(w / 2, 0), QPointF(w / 2, centre.y() - ry - 10));

    QPainterPath body;
    body.addEllipse(centre, rx, ry);
    QPainterPath band;
    // Trims a tenth of the half height off the top and bottom of the ellipse, giving the body flat
    // ends for the caps.
    band.addRect(QRectF(centre.x() - rx, centre.y() - ry * 0.9, rx * 2, ry * 1.8));
    const QPainterPath shape = body.intersected(band);
    QRadialGradient paper(centre - QPointF(0, ry * 0.15), rx * 1.15);
    paper.setColorAt(0, QColor(0xFFF6D2));
    paper.setColorAt(0.45, QColor(0xFFC46A));
    paper.setColorAt(1, QColor(0xD9572F));
    painter.setPen(Qt::NoPen);
    painter.setBrush(paper);
    painter.drawPath(shape);

    // Ribs following the body's curve.
    painter.save();
    // The meridians run between the poles of the untrimmed ellipse, so the clip cuts them to the
    // visible body. The restore below lifts the clip again; without it the caps and the tassel
    // would be cut off as well.
    painter.setClipPath(shape);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(150, 60, 30, 110), 1.6));
    for (int i = 1; i < 7; ++i) {
        const double y = centre.y() - ry + i * (ry * 2 / 7);
        // Half the ellipse's width at height y, so that a rib ends on the outline. For the first
        // rib y lies 5/7 of ry above the centre, which gives about 0.70 of rx. The max keeps a
        // rounding error from passing a negative number to sqrt.
        const double half = rx * std::sqrt(std::max(0.0, 1 - std::pow((y - centre.y()) / ry, 2)));
        painter.drawLine(QPointF(centre.x() - half, y), QPointF(centre.x() + half, y));
    }
    for (double f : {-0.55, 0.0, 0.55}) {
        QPainterPath meridian;
        meridian.moveTo(centre.x(), centre.y() - ry);
        meridian.quadTo(centre.x() + f * rx * 1.4, centre.y(), centre.x(), centre.y() + ry);
        painter.drawPath(meridian);
    }
    painter.restore();

    const QColor cap(0x3A2A22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cap);
    const double capWidth = rx * 0.95;
    // Both caps reach two pixels into the trimmed body, so its cut edges are hidden.
    painter.drawRoundedRect(QRectF(centre.x() - capWidth / 2, centre.y() - ry * 0.9 - 10, capWidth, 12), 4, 4);
    painter.drawRoundedRect(QRectF(centre.x() - capWidth / 2, centre.y() + ry * 0.9 - 2, capWidth, 12), 4, 4);
    // A tassel below.
    painter.setPen(QPen(QColor(0xB8322A), 3, Qt::SolidLine, Qt::RoundCap));
    for (double dx : {-4.0, 0.0, 4.0})
        painter.drawLine(QPointF(centre.x() + dx * 0.5, centre.y() + ry * 0.9 + 10), QPointF(centre.x() + dx, h - 4));
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QTextStream log(stdout);
    // Checked after the application object exists, because Qt removes the options it recognises
    // from argc; what remains is the program name and the project root.
    if (argc != 2) {
        log << "usage: seasonal_art <project root>\n";
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QSize wide(640, 360);
    // The &= operator evaluates its right side even when ok is already false, so one failed
    // picture does not keep the others from being made. The exit code reports the failure at the
    // end.
    bool ok = true;
    // Spring lives in the sakura folder.
    ok &= saveWebp(scene(wide, Season::Spring, true, 11), root, "assets/images/sakura/moonlit-shrine.webp", 78, log);
    ok &= saveWebp(scene(wide, Season::Spring, false, 12), root, "assets/images/sakura/moonwhite-lake.webp", 78, log);
    ok &= saveWebp(scene(wide, Season::Spring, false, 13), root, "assets/images/sakura/venloe-lake.webp", 78, log);
    ok &= saveWebp(scene(QSize(360, 480), Season::Spring, true, 14), root, "assets/images/sakura/venloe-portrait.webp", 78, log);
    ok &= saveWebp(pixelated(Season::Spring, 15), root, "assets/images/sakura/sakura-station.webp", 78, log);

    const struct
    {
        Season season;
        const char *folder;
        const char *cover;
    } others[] = {
        {Season::Summer, "assets/images/seasons/summer-v1", "sparkler-cover"},
        {Season::Autumn, "assets/images/seasons/autumn-v2", "article-cover"},
        {Season::Winter, "assets/images/seasons/winter-v1", "article-cover"},
    };
    // A running counter: the season loop uses 21 to 35, the rooms 36 to 43 and the ornaments 44 to
    // 47. Inserting or removing a picture in these loops changes the seeds, and so the look, of
    // the ones after it.
    quint32 seed = 20;
    for (const auto &other : others) {
        const QString folder = QString::fromLatin1(other.folder) + QLatin1Char('/');
        ok &= saveWebp(scene(wide, other.season, true, ++seed), root, folder + "background-dark.webp", 78, log);
        ok &= saveWebp(scene(wide, other.season, false, ++seed), root, folder + "background-light.webp", 78, log);
        ok &= saveWebp(scene(wide, other.season, false, ++seed), root, folder + "hero-scene.webp", 78, log);
        ok &= saveWebp(scene(QSize(480, 270), other.season, true, ++seed), root,
                   folder + QLatin1String(other.cover) + ".webp", 78, log);
        ok &= saveWebp(pixelated(other.season, ++seed), root, folder + "pixel-workshop.webp", 78, log);
    }

    const struct
    {
        Season season;
        const char *name;
    } rooms[] = {{Season::Spring, "spring"}, {Season::Summer, "summer"}, {Season::Autumn, "autumn"}, {Season::Winter, "winter"}};
    for (const auto &room : rooms) {
        const QString base = QStringLiteral("assets/images/room/lakeside-v1/") + QLatin1String(room.name);
        ok &= saveWebp(scene(wide, room.season, false, ++seed), root, base + "-day.webp", 78, log);
        ok &= saveWebp(scene(wide, room.season, true, ++seed), root, base + "-night.webp", 78, log);
    }

    const struct
    {
        Season season;
        const char *name;
    } ornaments[] = {{Season::Spring, "spring"}, {Season::Summer, "summer"}, {Season::Autumn, "autumn"}, {Season::Winter, "winter"}};
    for (const auto &entry : ornaments) {
        ok &= saveWebp(ornament(entry.season, ++seed), root,
                   QStringLiteral("assets/images/navigation/seasons-v1/") + QLatin1String(entry.name) + "-ornament.webp", 78, log);
    }
    ok &= saveWebp(moonLogo(), root, "assets/images/sakura/sakura-moon-logo.webp", 78, log);
    // The hub's letter card and its two place tiles; fixed seeds keep the pictures above as they were.
    ok &= saveWebp(scene(wide, Season::Winter, true, 101), root, "assets/images/drift/lantern/lake-wide.webp", 78, log);
    ok &= saveWebp(scene(QSize(360, 392), Season::Summer, false, 102), root,
                   "assets/images/navigation/wiki-study.webp", 78, log);
    ok &= saveWebp(pixelated(Season::Autumn, 103), root, "assets/images/navigation/miralen-run.webp", 78, log);
    // The chatroom's channel header and the lantern letters' narrow lake and lantern.
    ok &= saveWebp(plazaGathering(QSize(640, 240), 104), root, "assets/images/navigation/plaza-gathering.webp", 78, log);
    // Uses the same season, hour and seed as lake-wide, so the ridge phases match; the particles
    // fall differently because they depend on the picture's size.
    ok &= saveWebp(scene(QSize(360, 480), Season::Winter, true, 101), root,
                   "assets/images/drift/lantern/lake-portrait.webp", 78, log);
    ok &= saveWebp(paperLantern(QSize(240, 288)), root, "assets/images/drift/lantern/paper-lantern.webp", 82, log);
    return ok ? 0 : 1;
}
