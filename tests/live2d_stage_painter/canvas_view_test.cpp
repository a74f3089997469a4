// A plain window whose paint is the painter's, showing the shipped character. Under a real X
// server (xvfb-run with QT_QPA_PLATFORM=xcb) the window is grabbed from the screen; set
// ORVESSA_SCREENSHOT to a PNG path to keep the picture.

#include "canvas_model_files.h"
#include "live2d_stage/painter/live2d_canvas_view.h"
#include "live2d_stage/painter/live2d_painter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace live2d_stage;
using namespace live2d_stage_test;

TEST(CanvasView, APlainWindowShowsTheCharacterThroughThePainter)
{
    auto model = loadCanvasModel(QStringLiteral("live2d/character.model3.json"));
    model->tick(0, 0);
    model->measureBounds();
    Live2DPainter painter(model.get());
    Live2DCanvasView view;
    view.setWindowTitle(QStringLiteral("Character"));
    view.resize(360, 480);
    painter.setPixelRatio(view.devicePixelRatioF());
    view.setPainter(&painter);
    QSignalSpy repaints(&painter, &Live2DPainter::repaintRequested);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return repaints.count() > 0 && !painter.rasterPending(); }, 10000));
    QTest::qWait(100); // the repaint itself

    const bool onScreen = QGuiApplication::platformName() == QStringLiteral("xcb");
    const QImage shot = (onScreen ? view.screen()->grabWindow(view.winId()) : view.grab()).toImage();
    if (const char *path = std::getenv("ORVESSA_SCREENSHOT"))
        shot.save(QString::fromLocal8Bit(path));

    const QRgb ground = shot.pixel(2, 2);
    int drawn = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            drawn += shot.pixel(x, y) != ground ? 1 : 0;
    }
    // The figure fills 94 % of the height and part of the width.
    EXPECT_GT(drawn, shot.width() * shot.height() / 5);
    EXPECT_LT(drawn, shot.width() * shot.height() * 4 / 5);
    EXPECT_EQ(shot.pixel(shot.width() / 2, 2), ground) << "nothing above the head";
    EXPECT_NE(shot.pixel(shot.width() / 2, shot.height() / 2), ground);
}
