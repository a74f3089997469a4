/*
 * Checks how little of a window the GPU view repaints when the character's picture changes or
 * moves. A texture held by the test is registered with the fake plug-in, and the model is created
 * with that texture's id. Marking a frame available then makes the view fetch the image together
 * with its inked rectangle. Paint logs on the view and on a neighbouring widget show which areas
 * were drawn, and they are cleared before each step.
 */
#include "fake_gpu_plugin.h"
#include "paint_log.h"

#include "live2d_stage/gpu/gpu_live2d_model.h"
#include "live2d_stage/gpu/live2d_gpu_view.h"
#include "printers.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace live2d_stage;
using namespace live2d_stage_test;

namespace {

QImage transparentWith(QSize size, const QList<QRect> &inked)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is painted on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (const QRect &rect : inked)
        painter.fillRect(rect, QColor(200, 30, 30, 40));
    return image;
}

std::string text(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// The plug-in's texture, showing whatever frame the test puts in, inked where the test says.
class HeldTexture final : public platform::ExternalTexture
{
public:
    QImage copyFrame() override { return frame; }
    QImage copyFrameWithInk(QRect &inked) override
    {
        // The view relies on this rectangle, so a test has to change it together with the frame.
        inked = ink;
        return frame;
    }
    QImage frame;
    QRect ink;
};

} // namespace

TEST(GpuView, ANewFrameRepaintsOnlyWhatTheCharacterCoveredAndCoversNow)
{
    FakeGpuPlugin plugin;
    auto texture = std::make_shared<HeldTexture>();
    texture->frame = transparentWith({200, 200}, {QRect(10, 10, 20, 20)});
    texture->ink = QRect(10, 10, 20, 20);
    const qint64 id = plugin.textures().registerTexture(texture);
    // Set before the load, so that the model takes the id of the texture registered above.
    plugin.answerCreate = [id](platform::MethodResult &result) { result.success(FakeGpuPlugin::createReply(id)); };
    const std::unique_ptr<GpuLive2DModel> model =
        test_support::waitFor(GpuLive2DModel::load(0, 0x1234, {&plugin.appEnd(), &plugin.textures()}));

    QWidget window;
    window.resize(200, 200);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::white));
    // The view is declared after its parent and so destroyed first; the parent would otherwise
    // delete an object on the stack.
    Live2DGpuView view(model.get(), QStringLiteral("auto"), &window);
    view.setGeometry(window.rect());
    // Something else in the window, lying over the view away from the character.
    QWidget other(&window);
    other.setGeometry(100, 100, 100, 100);
    PaintLog viewPaints(&view), otherPaints(&other);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    plugin.textures().markFrameAvailable(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.frame().isNull() && viewPaints.paints() > 0; }, 5000));
    // Leaves time for late paints from showing the window, which would otherwise be counted in the
    // next step.
    QTest::qWait(50);
    const QRect first = view.frameRect();
    EXPECT_TRUE(first.contains(QRect(10, 10, 20, 20)));
    // The ink covers 10 to 29 on both axes, and up to 5 pixels of margin on each side are
    // accepted.
    EXPECT_TRUE(QRect(5, 5, 30, 30).contains(first)) << text(first);

    const auto expectOnly = [&](const QRect &allowed, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewPaints.paints() > 0; }, 5000));
        EXPECT_TRUE(allowed.contains(viewPaints.painted().boundingRect())) << text(viewPaints.painted().boundingRect());
        EXPECT_EQ(otherPaints.paints(), 0);
    };
    viewPaints.clear();
    otherPaints.clear();
    texture->frame = transparentWith({200, 200}, {QRect(40, 10, 20, 20)});
    texture->ink = QRect(40, 10, 20, 20);
    plugin.textures().markFrameAvailable(id);
    // The ink moved 30 to the right, so both places are allowed: at most 5 to 64 across and 5 to
    // 34 down.
    expectOnly(first | first.translated(30, 0), "a new frame");
    // The old place shows the window again, the new one the character.
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::white));
    // Ink of alpha 40 over white gives roughly (246, 220, 220), faint but not white.
    EXPECT_NE(shown.pixelColor(50, 20), QColor(Qt::white));

    // Grabbing the window painted the widgets too, so the logs start afresh.
    viewPaints.clear();
    otherPaints.clear();
    // No new frame is announced here; the ink already shown moves down by 50, and its old place
    // has to be repainted as well.
    view.setFrameTransform(QTransform::fromTranslate(0, 50));
    expectOnly(first.translated(30, 0) | first.translated(30, 50), "a moved frame");
    EXPECT_EQ(view.frameRect(), first.translated(30, 50));
}
