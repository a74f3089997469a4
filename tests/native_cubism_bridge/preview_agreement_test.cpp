// The scene table and the rasteriser against tools/puppet/preview_puppet.py, a second reader
// and renderer of the same models written independently in Python. Both draw onto white. They
// differ at edges: the preview samples the nearest texel and has no top-left rule, and bilinear
// sampling reaches half a texel into the next cell of the atlas. So only pixels whose
// neighbourhood is flat in both pictures are compared; a drawable missing or wrongly coloured
// is flat in both and still differs. The sizes keep the atlases magnified (mip level 0) where
// it matters, since a minified level averages detail that nearest sampling skips.

#include "bridge_library.h"
#include "soft_frame.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace native_cubism_bridge_test;

namespace {

// The pose the table measures the bounds in; rendering it makes both sides fit the same box.
const std::vector<std::pair<std::string, double>> kMeasuringPose = {
    {"ParamAngleY", 2.0}, {"ParamBreath", 0.5}, {"ParamEyeLOpen", 1.0}, {"ParamEyeROpen", 1.0}, {"ParamMouthOpenY", 0.0}};

QImage preview(const std::string &model3, int size)
{
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("preview.png"));
    QStringList arguments{QStringLiteral(ORVESSA_PREVIEW_TOOL),
                          QString::fromStdString(std::string(std::getenv("ORVESSA_ASSET_ROOT")) + "/" + model3), out,
                          QStringLiteral("--size"), QString::number(size)};
    for (const auto &[id, value] : kMeasuringPose)
        arguments << QStringLiteral("--set") << QStringLiteral("%1=%2").arg(QString::fromStdString(id)).arg(value);
    QProcess tool;
    tool.start(QStringLiteral(ORVESSA_PYTHON), arguments);
    if (!tool.waitForFinished(240000) || tool.exitCode() != 0) {
        ADD_FAILURE() << "preview failed: " << tool.readAllStandardError().toStdString();
        return {};
    }
    return QImage(out).convertToFormat(QImage::Format_RGBA8888);
}

QImage drawnThroughTheTable(const std::string &rig, const std::vector<std::string> &atlases, int size)
{
    SoftFrame soft;
    SceneHandle scene = soft.create(readAsset(rig));
    if (!scene || !soft.bindAtlases(scene.get(), atlases)) {
        ADD_FAILURE() << "scene refused: " << gpu().lastError();
        return {};
    }
    const float white[4] = {1, 1, 1, 1};
    if (soft.render(scene.get(), size, size, kMeasuringPose, 0.0, white) != 1 || !soft.commit()) {
        ADD_FAILURE() << "frame refused: " << gpu().lastError();
        return {};
    }
    return soft.image();
}

bool isFlat(const QImage &image, int x, int y, int radius, int tolerance)
{
    const QRgb centre = image.pixel(x, y);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QRgb other = image.pixel(x + dx, y + dy);
            if (std::abs(qRed(other) - qRed(centre)) > tolerance || std::abs(qGreen(other) - qGreen(centre)) > tolerance
                || std::abs(qBlue(other) - qBlue(centre)) > tolerance)
                return false;
        }
    }
    return true;
}

struct Agreement
{
    int compared = 0;
    int painted = 0; // compared pixels that are not the white ground
    int differing = 0;
    std::string firstDifference;
};

Agreement compare(const QImage &expected, const QImage &actual, int tolerance)
{
    Agreement agreement;
    constexpr int kRadius = 2;
    for (int y = kRadius; y < expected.height() - kRadius; ++y) {
        for (int x = kRadius; x < expected.width() - kRadius; ++x) {
            if (!isFlat(expected, x, y, kRadius, 2) || !isFlat(actual, x, y, kRadius, 2))
                continue;
            ++agreement.compared;
            const QRgb e = expected.pixel(x, y), a = actual.pixel(x, y);
            if (e != qRgb(255, 255, 255))
                ++agreement.painted;
            if (std::abs(qRed(e) - qRed(a)) > tolerance || std::abs(qGreen(e) - qGreen(a)) > tolerance
                || std::abs(qBlue(e) - qBlue(a)) > tolerance || qAlpha(a) != 255) {
                if (agreement.differing++ == 0) {
                    agreement.firstDifference = "at " + std::to_string(x) + ", " + std::to_string(y) + ": preview "
                                                + std::to_string(qRed(e)) + "/" + std::to_string(qGreen(e)) + "/"
                                                + std::to_string(qBlue(e)) + ", table " + std::to_string(qRed(a)) + "/"
                                                + std::to_string(qGreen(a)) + "/" + std::to_string(qBlue(a));
                }
            }
        }
    }
    return agreement;
}

// Draws the model both ways at size x size and compares; painted is how many compared pixels
// must show the model rather than the white ground.
void expectAgreement(const std::string &model3, const std::string &rig, const std::vector<std::string> &atlases,
                     int size, int painted)
{
    const QImage expected = preview(model3, size);
    const QImage actual = drawnThroughTheTable(rig, atlases, size);
    ASSERT_FALSE(expected.isNull());
    ASSERT_FALSE(actual.isNull());
    if (const char *dump = std::getenv("ORVESSA_DUMP_PREVIEW")) {
        expected.save(QString::fromUtf8(dump) + QStringLiteral("/expected-%1.png").arg(size));
        actual.save(QString::fromUtf8(dump) + QStringLiteral("/actual-%1.png").arg(size));
    }
    const Agreement agreement = compare(expected, actual, 3);
    EXPECT_EQ(agreement.differing, 0) << agreement.firstDifference;
    EXPECT_GT(agreement.painted, painted) << agreement.compared;
}

} // namespace

TEST(PreviewAgreement, TheFixtureWithMasksBlendsAndColours)
{
    expectAgreement("live2d/fixture/fixture.model3.json", "live2d/fixture/fixture.ovmoc",
                    {"live2d/fixture/textures/fixture_0.png", "live2d/fixture/textures/fixture_1.png"}, 160, 1500);
}

TEST(PreviewAgreement, TheDefaultCharacter)
{
    expectAgreement("live2d/character.model3.json", "live2d/character.ovmoc", {"live2d/textures/character_0.png"}, 320,
                    20000);
}
