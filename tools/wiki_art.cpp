// Draws the wiki's own pictures (the hero, the entry portraits and the content pictures the
// built-in archive names) as small WebP files under assets/images/, under the names the archive's
// picture rule gives them. Built and run by tools/make-wiki-art.

#include "webp_output.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Each value has its own case in paintScene's switch, which has no default, so a value added here
// without a case would give a picture with only the background.
enum class Motif { Lighthouse, Figure, Spirit, Lantern, Archive, Ferry, Disc, Book };

// Rows are filled by position in main's table, so reordering these fields means reordering every
// row there.
struct Picture
{
    // Bare file name; main puts the assets/images/ folder in front and reads it as Latin-1.
    const char *name;
    int width;
    int height;
    Motif motif;
    QColor sky;
    // Colours the lower part of the background and, darkened, the silhouettes, so changing it
    // alters both.
    QColor sea;
    QColor accent;
};

// Paints from back to front: sky and sea, glow, wave lines, then one motif. Positions are
// fractions of the width and height, so a motif fits any picture size.
void paintScene(QPainter &p, const Picture &picture)
{
    const qreal w = picture.width;
    const qreal h = picture.height;
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, picture.sky.lighter(130));
    // The stops at 0.62 and 0.63 lie so close that the blend reads as a horizon: at height 480 it
    // runs from about 298 to 302.
    sky.setColorAt(0.62, picture.sky);
    sky.setColorAt(0.63, picture.sea.lighter(115));
    sky.setColorAt(1, picture.sea.darker(140));
    p.fillRect(QRectF(0, 0, w, h), sky);
    QRadialGradient glow(QPointF(w * 0.72, h * 0.3), h * 0.45);
    glow.setColorAt(0, QColor(255, 240, 200, 150));
    // Beyond its radius the gradient keeps this last, fully transparent colour, so filling the
    // whole picture leaves the rest unchanged.
    glow.setColorAt(1, QColor(255, 240, 200, 0));
    p.fillRect(QRectF(0, 0, w, h), glow);
    p.setPen(QPen(QColor(255, 255, 255, 70), 2));
    for (int line = 0; line < 6; ++line) {
        // Each line sits lower and further right than the last: the first spans 0.1 to 0.45 of the
        // width at height 0.68, the sixth 0.45 to 0.85 at 0.93.
        const qreal y = h * (0.68 + line * 0.05);
        p.drawLine(QPointF(w * (0.1 + 0.07 * line), y), QPointF(w * (0.45 + 0.08 * line), y));
    }
    // Without this the translucent wave pen would outline every motif shape.
    p.setPen(Qt::NoPen);
    const QColor ink = picture.sea.darker(220);
    switch (picture.motif) {
    case Motif::Lighthouse: {
        QPainterPath tower;
        tower.moveTo(w * 0.2, h * 0.64);
        tower.lineTo(w * 0.24, h * 0.22);
        tower.lineTo(w * 0.3, h * 0.22);
        tower.lineTo(w * 0.34, h * 0.64);
        tower.closeSubpath();
        p.setBrush(QColor(245, 240, 230));
        p.drawPath(tower);
        p.setBrush(picture.accent);
        // The lamp room ends at 0.22, where the tower starts, and juts out slightly on both sides
        // of its top.
        p.drawRect(QRectF(w * 0.235, h * 0.16, w * 0.07, h * 0.06));
        p.setBrush(QColor(255, 230, 150, 90));
        QPolygonF beam({QPointF(w * 0.3, h * 0.19), QPointF(w, h * 0.05), QPointF(w, h * 0.33)});
        p.drawPolygon(beam);
        break;
    }
    case Motif::Figure:
        p.setBrush(ink);
        // Both radii come from the width, which keeps the head round in a portrait picture.
        p.drawEllipse(QPointF(w * 0.5, h * 0.3), w * 0.09, w * 0.09);
        p.drawRoundedRect(QRectF(w * 0.38, h * 0.38, w * 0.24, h * 0.5), w * 0.08, w * 0.08);
        p.setBrush(picture.accent);
        p.drawEllipse(QPointF(w * 0.68, h * 0.6), w * 0.05, w * 0.05);
        break;
    case Motif::Spirit: {
        QRadialGradient body(QPointF(w * 0.5, h * 0.42), w * 0.2);
        body.setColorAt(0, QColor(255, 255, 255, 230));
        body.setColorAt(1, QColor(picture.accent.red(), picture.accent.green(), picture.accent.blue(), 0));
        p.setBrush(body);
        p.drawEllipse(QPointF(w * 0.5, h * 0.42), w * 0.2, w * 0.2);
        p.setBrush(ink);
        p.drawEllipse(QPointF(w * 0.46, h * 0.4), w * 0.015, w * 0.015);
        p.drawEllipse(QPointF(w * 0.54, h * 0.4), w * 0.015, w * 0.015);
        break;
    }
    case Motif::Lantern:
        p.setBrush(ink);
        p.drawRect(QRectF(w * 0.42, h * 0.2, w * 0.16, h * 0.05));
        p.setBrush(picture.accent);
        // The corner radius is in pixels and does not grow with the picture.
        p.drawRoundedRect(QRectF(w * 0.4, h * 0.25, w * 0.2, h * 0.35), 12, 12);
        p.setBrush(QColor(255, 250, 220));
        // The radii follow different sides, so the shape varies: 24 by 38.4 at 480x480, but 32 by
        // 28.8 at 640x360.
        p.drawEllipse(QPointF(w * 0.5, h * 0.42), w * 0.05, h * 0.08);
        break;
    case Motif::Archive:
        p.setBrush(ink);
        p.drawRect(QRectF(w * 0.3, h * 0.35, w * 0.4, h * 0.28));
        // The roof's base at 0.36 overlaps the wall's top at 0.35, so no gap shows between them.
        p.drawPolygon(QPolygonF({QPointF(w * 0.26, h * 0.36), QPointF(w * 0.5, h * 0.2), QPointF(w * 0.74, h * 0.36)}));
        p.setBrush(picture.accent);
        for (int column = 0; column < 4; ++column)
            p.drawRect(QRectF(w * (0.34 + column * 0.09), h * 0.42, w * 0.04, h * 0.14));
        break;
    case Motif::Ferry:
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(w * 0.25, h * 0.6), QPointF(w * 0.75, h * 0.6), QPointF(w * 0.68, h * 0.7), QPointF(w * 0.32, h * 0.7)}));
        p.drawRect(QRectF(w * 0.42, h * 0.48, w * 0.16, h * 0.12));
        p.setBrush(picture.accent);
        p.drawEllipse(QPointF(w * 0.5, h * 0.44), w * 0.02, w * 0.02);
        break;
    case Motif::Disc:
        p.setBrush(ink);
        p.drawEllipse(QPointF(w * 0.5, h * 0.5), w * 0.32, w * 0.32);
        p.setBrush(picture.accent);
        p.drawEllipse(QPointF(w * 0.5, h * 0.5), w * 0.1, w * 0.1);
        break;
    case Motif::Book:
        p.setBrush(picture.accent);
        p.drawRoundedRect(QRectF(w * 0.28, h * 0.12, w * 0.44, h * 0.76), 8, 8);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawRect(QRectF(w * 0.34, h * 0.2, w * 0.32, h * 0.04));
        p.drawRect(QRectF(w * 0.34, h * 0.28, w * 0.22, h * 0.03));
        break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the argument check because Qt removes the options it recognises from argc and
    // argv.
    QGuiApplication app(argc, argv);
    // A missing output root gives 64, distinct from the 1 returned when a picture cannot be
    // written.
    if (argc < 2)
        return 64;
    const QString root = QString::fromLocal8Bit(argv[1]);
    QTextStream log(stdout);
    const QColor dusk(120, 140, 200);
    const QColor night(40, 50, 100);
    const QColor day(150, 200, 235);
    const QColor sea(40, 90, 140);
    const QColor warm(240, 170, 90);
    const Picture pictures[] = {
        {"wiki_wiki-hero-original.webp", 1200, 480, Motif::Lighthouse, dusk, sea, warm},
        {"wiki_entries_characters_akari.webp", 480, 640, Motif::Figure, dusk, sea, warm},
        {"wiki_entries_characters_akari-night.webp", 480, 640, Motif::Figure, night, sea.darker(130), warm},
        {"wiki_entries_characters_mio.webp", 480, 640, Motif::Figure, day, sea, QColor(120, 200, 180)},
        {"wiki_entries_characters_sugi.webp", 480, 480, Motif::Lighthouse, QColor(200, 170, 140), sea, QColor(200, 80, 60)},
        {"wiki_entries_characters_kamome.webp", 480, 480, Motif::Spirit, night, sea, QColor(150, 220, 255)},
        {"wiki_entries_terms_tide-lantern.webp", 480, 480, Motif::Lantern, night, sea, warm},
        {"wiki_entries_terms_salt-archive.webp", 640, 360, Motif::Archive, day, sea, QColor(230, 230, 210)},
        {"wiki_entries_terms_night-ferry.webp", 640, 360, Motif::Ferry, night, sea.darker(150), warm},
        {"wiki_content_afterglow.webp", 400, 400, Motif::Disc, QColor(240, 150, 120), sea, warm},
        {"wiki_content_akari-lantern.webp", 640, 360, Motif::Lantern, dusk, sea, warm},
        {"wiki_content_poster.webp", 420, 600, Motif::Lighthouse, night, sea, warm},
        {"wiki_content_novel.webp", 360, 500, Motif::Book, day, sea, QColor(90, 130, 200)},
        {"wiki_content_artbook.webp", 360, 500, Motif::Book, dusk, sea, QColor(200, 110, 90)},
        {"reality-support.webp", 440, 300, Motif::Lantern, day, sea, QColor(240, 120, 140)},
    };
    bool ok = true;
    for (const Picture &picture : pictures) {
        // The new image's pixels are uninitialised; paintScene's opaque background fill covers
        // them all.
        QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintScene(painter, picture);
        // Finishes the drawing before the image is saved.
        painter.end();
        // saveWebp stands left of && so that it still runs after an earlier failure; swapped, the
        // first failure would skip writing all later pictures.
        ok = saveWebp(image, root, QStringLiteral("assets/images/") + QString::fromLatin1(picture.name), 78, log) && ok;
    }
    return ok ? 0 : 1;
}
