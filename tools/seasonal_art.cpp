// Draws the project's own seasonal pictures (backgrounds, hero scenes, covers, the pixel
// workshop and the room backdrops) as small WebP files under the assets folder.
// Built and run by tools/make-seasonal-art.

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

struct Mood
{
    QColor skyTop;
    QColor skyBottom;
    QColor far;
    QColor near;
    QColor water;
    QColor glow;
    QColor particle;
    enum Particle { Petal, Spark, Leaf, Snow } kind;
};

enum class Season { Spring, Summer, Autumn, Winter };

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
    return {};
}

QPainterPath ridge(const QSizeF &size, double base, double height, double waves, double phase)
{
    QPainterPath path;
    path.moveTo(0, size.height());
    for (int x = 0; x <= 64; ++x) {
        const double fx = x / 64.0;
        const double y = base - height * (0.55 + 0.45 * std::sin(fx * waves * M_PI + phase));
        path.lineTo(fx * size.width(), y);
    }
    path.lineTo(size.width(), size.height());
    path.closeSubpath();
    return path;
}

void drawParticles(QPainter &painter, const QSize &size, const Mood &mood, quint32 seed)
{
    QRandomGenerator random(seed);
    const int count = size.width() / 10;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF at(random.bounded(size.width()), random.bounded(size.height()));
        const double r = 1.5 + random.bounded(3.0);
        QColor color = mood.particle;
        color.setAlphaF(0.45f + float(random.bounded(0.5)));
        painter.setBrush(color);
        switch (mood.kind) {
        case Mood::Petal:
            painter.save();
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
    painter.fillRect(image.rect(), sky);

    const QPointF orb(box.width() * 0.72, box.height() * 0.24);
    QRadialGradient halo(orb, box.height() * 0.28);
    QColor glow = mood.glow;
    glow.setAlphaF(0.55f);
    halo.setColorAt(0, glow);
    glow.setAlphaF(0);
    halo.setColorAt(1, glow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(orb, box.height() * 0.28, box.height() * 0.28);
    painter.setBrush(mood.glow);
    painter.drawEllipse(orb, box.height() * 0.07, box.height() * 0.07);

    painter.setBrush(mood.far);
    painter.drawPath(ridge(box, box.height() * 0.62, box.height() * 0.18, 3.0, seed % 7));
    painter.setBrush(mood.near);
    painter.drawPath(ridge(box, box.height() * 0.72, box.height() * 0.12, 5.0, seed % 5 + 1));
    painter.setBrush(mood.water);
    painter.drawRect(QRectF(0, box.height() * 0.74, box.width(), box.height() * 0.26));
    QColor shimmer = mood.glow;
    shimmer.setAlphaF(0.35f);
    painter.setBrush(shimmer);
    for (int i = 0; i < 5; ++i) {
        const double y = box.height() * (0.78 + i * 0.04);
        painter.drawRoundedRect(QRectF(orb.x() - 40 + i * 6, y, 80 - i * 12, 3), 1.5, 1.5);
    }
    drawParticles(painter, size, mood, seed);
    return image;
}

// The same scene in coarse blocks, as a pixel-art workshop sign.
QImage pixelated(Season season, quint32 seed)
{
    const QImage small = scene(QSize(96, 54), season, false, seed);
    return small.scaled(QSize(384, 216), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

bool save(const QImage &image, const QString &root, const QString &path, QTextStream &log)
{
    const QString file = QDir(root).filePath(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!image.save(file, "WEBP", 78)) {
        log << "could not write " << file << '\n';
        return false;
    }
    log << path << '\n';
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QTextStream log(stdout);
    if (argc != 2) {
        log << "usage: seasonal_art <project root>\n";
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QSize wide(640, 360);
    bool ok = true;
    // Spring lives in the sakura folder.
    ok &= save(scene(wide, Season::Spring, true, 11), root, "assets/images/sakura/moonlit-shrine.webp", log);
    ok &= save(scene(wide, Season::Spring, false, 12), root, "assets/images/sakura/moonwhite-lake.webp", log);
    ok &= save(scene(wide, Season::Spring, false, 13), root, "assets/images/sakura/venloe-lake.webp", log);
    ok &= save(scene(QSize(360, 480), Season::Spring, true, 14), root, "assets/images/sakura/venloe-portrait.webp", log);
    ok &= save(pixelated(Season::Spring, 15), root, "assets/images/sakura/sakura-station.webp", log);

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
    quint32 seed = 20;
    for (const auto &other : others) {
        const QString folder = QString::fromLatin1(other.folder) + QLatin1Char('/');
        ok &= save(scene(wide, other.season, true, ++seed), root, folder + "background-dark.webp", log);
        ok &= save(scene(wide, other.season, false, ++seed), root, folder + "background-light.webp", log);
        ok &= save(scene(wide, other.season, false, ++seed), root, folder + "hero-scene.webp", log);
        ok &= save(scene(QSize(480, 270), other.season, true, ++seed), root,
                   folder + QLatin1String(other.cover) + ".webp", log);
        ok &= save(pixelated(other.season, ++seed), root, folder + "pixel-workshop.webp", log);
    }

    const struct
    {
        Season season;
        const char *name;
    } rooms[] = {{Season::Spring, "spring"}, {Season::Summer, "summer"}, {Season::Autumn, "autumn"}, {Season::Winter, "winter"}};
    for (const auto &room : rooms) {
        const QString base = QStringLiteral("assets/images/room/lakeside-v1/") + QLatin1String(room.name);
        ok &= save(scene(wide, room.season, false, ++seed), root, base + "-day.webp", log);
        ok &= save(scene(wide, room.season, true, ++seed), root, base + "-night.webp", log);
    }
    return ok ? 0 : 1;
}
