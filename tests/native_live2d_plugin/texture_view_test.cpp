#include "plugin_harness.h"

#include "embedding/texture_view.h"

#include <gtest/gtest.h>

using namespace native_live2d_plugin_test;

namespace {

// A pixel well inside an opaque, flat part of the frame.
QPoint opaqueFlatPixel(const QImage &frame)
{
    for (int y = 2; y < frame.height() - 2; ++y) {
        for (int x = 2; x < frame.width() - 2; ++x) {
            const QRgb centre = frame.pixel(x, y);
            bool flat = qAlpha(centre) == 255;
            for (int d = -2; d <= 2 && flat; ++d)
                flat = frame.pixel(x + d, y) == centre && frame.pixel(x, y + d) == centre;
            if (flat)
                return {x, y};
        }
    }
    return {-1, -1};
}

} // namespace

TEST(TextureView, ShowsEachFrameScaledAndBlanksWhenTheTextureGoes)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    platform::TextureView view(harness.registry(), id);
    view.resize(240, 160);
    view.show();
    EXPECT_TRUE(view.frame().isNull());
    const QColor ground = view.grab().toImage().pixelColor(120, 80);

    harness.call("frame", frameArguments(id, 120, 80));
    ASSERT_EQ(view.frame().size(), QSize(120, 80));
    const QPoint at = opaqueFlatPixel(view.frame());
    ASSERT_GE(at.x(), 0);
    const QImage shown = view.grab().toImage();
    const QColor expected = view.frame().pixelColor(at);
    const QColor actual = shown.pixelColor(2 * at.x() + 1, 2 * at.y() + 1);
    EXPECT_LE(std::abs(actual.red() - expected.red()), 2);
    EXPECT_LE(std::abs(actual.green() - expected.green()), 2);
    EXPECT_LE(std::abs(actual.blue() - expected.blue()), 2);

    // The view keeps the frame it shows until the next, so that frame's buffer stays out of
    // the pool's reach.
    const uchar *shownMemory = view.frame().constBits();
    harness.call("frame", frameArguments(id, 120, 80));
    EXPECT_NE(view.frame().constBits(), shownMemory);
    EXPECT_EQ(view.frame().constBits(), harness.texture(id)->copyPixelBuffer()->pixels());

    // A second view made later shows the latest frame at once.
    platform::TextureView later(harness.registry(), id);
    EXPECT_EQ(later.frame().constBits(), view.frame().constBits());

    harness.call("dispose", idArguments(id));
    EXPECT_TRUE(view.frame().isNull());
    EXPECT_EQ(view.grab().toImage().pixelColor(2 * at.x() + 1, 2 * at.y() + 1), ground);
}
