#include "site_shell/site_icon.h"
#include "site_shell_fixture.h"

#include <QPushButton>
#include <QSet>

namespace {

int coveredPixels(const QImage &image)
{
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 0;
    }
    return covered;
}

QImage icon(const QString &name)
{
    return site_shell::siteIconImage(name, 24, 1, Qt::black);
}

TEST(SiteIconTest, EveryNameDrawsItsOwnPictureAndUnknownNamesTheHouse)
{
    const QStringList &names = site_shell::siteIconNames();
    EXPECT_EQ(names.size(), 51);
    const QImage house = icon(QStringLiteral("home"));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = icon(name);
        EXPECT_EQ(image.size(), QSize(24, 24));
        EXPECT_GT(coveredPixels(image), 20);
        if (name != u"home") {
            EXPECT_NE(image, house);
        }
    }
    for (const char *unknown : {"", "Home", "eyeoff", "keyround", "nothing"})
        EXPECT_EQ(icon(QString::fromLatin1(unknown)), house) << unknown;
    EXPECT_NE(icon(QStringLiteral("eyeOff")), icon(QStringLiteral("eye")));
}

TEST(SiteIconTest, TintKeepsTheStrokesCoverageInOneColour)
{
    const QImage image = site_shell::siteIconImage(QStringLiteral("search"), 20, 2, QColor(0x12, 0x80, 0xF0));
    EXPECT_EQ(image.size(), QSize(40, 40));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    bool solid = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y));
            if (pixel.alpha() == 255) {
                solid = true;
                EXPECT_EQ(pixel.rgb(), QColor(0x12, 0x80, 0xF0).rgb());
            }
        }
    }
    EXPECT_TRUE(solid);
}

// Drawn icons are kept for reuse: another colour, size or pixel ratio is drawn for itself.
TEST(SiteIconTest, EachTintSizeAndRatioIsItsOwnDrawing)
{
    const auto solidColours = [](const QImage &image) {
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 255)
                    colours.insert(image.pixel(x, y));
            }
        }
        return colours;
    };
    const QString search = QStringLiteral("search");
    EXPECT_EQ(solidColours(site_shell::siteIconImage(search, 20, 1, Qt::black)), QSet<QRgb>{qRgb(0, 0, 0)});
    EXPECT_EQ(solidColours(site_shell::siteIconImage(search, 20, 1, Qt::red)), QSet<QRgb>{qRgb(255, 0, 0)});
    EXPECT_EQ(site_shell::siteIconImage(search, 24, 1, Qt::red).size(), QSize(24, 24));
    const QImage sharp = site_shell::siteIconImage(search, 20, 2, Qt::red);
    EXPECT_EQ(sharp.size(), QSize(40, 40));
    EXPECT_EQ(sharp.devicePixelRatio(), 2);
    EXPECT_EQ(solidColours(site_shell::siteIconImage(search, 20, 1, Qt::black)), QSet<QRgb>{qRgb(0, 0, 0)});
}

TEST(SiteIconTest, AnIconWithoutColourTakesItsButtonsForeground)
{
    QPushButton byPalette;
    QPalette palette = byPalette.palette();
    palette.setColor(QPalette::ButtonText, QColor(0xC0, 0x10, 0x20));
    byPalette.setPalette(palette);
    auto *first = new site_shell::SiteIcon(QStringLiteral("bell"), 20, &byPalette);
    EXPECT_EQ(first->resolvedColor(), QColor(0xC0, 0x10, 0x20));

    QPushButton byStyleSheet;
    byStyleSheet.setStyleSheet(QStringLiteral("QPushButton { color: #0a7040; }"));
    auto *second = new site_shell::SiteIcon(QStringLiteral("bell"), 20, &byStyleSheet);
    byStyleSheet.resize(40, 40);
    second->resize(20, 20);
    byStyleSheet.show();
    EXPECT_EQ(second->resolvedColor(), QColor(0x0a, 0x70, 0x40));
    const QImage shown = second->grab().toImage();
    bool tinted = false;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            tinted |= QColor::fromRgba(shown.pixel(x, y)).rgb() == QColor(0x0a, 0x70, 0x40).rgb();
    }
    EXPECT_TRUE(tinted);

    second->setColor(Qt::white);
    EXPECT_EQ(second->resolvedColor(), QColor(Qt::white));
}

} // namespace
