// A plain window whose paint is the painter's, showing the shipped character. Under a real X
// server (xvfb-run with QT_QPA_PLATFORM=xcb) the window is grabbed from the screen; set
// ORVESSA_SCREENSHOT to a PNG path to keep the picture.

#include "canvas_model_files.h"
#include "live2d_stage/painter/live2d_canvas_view.h"
#include "live2d_stage/painter/live2d_painter.h"
#include "paint_log.h"
#include "synthetic_model.h"

#include <QGuiApplication>
#include <QPaintEvent>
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

TEST(CanvasView, ANewFrameRepaintsOnlyWhatTheCharacterCoversAndNothingBeside)
{
    // A small figure in the top-left corner of a large model.
    SyntheticModel model;
    model.setBounds({0, 0, 100, 100});
    model.setTextures({solidTexture(Qt::red)});
    model.add(quad({0, 0, 10, 10}));
    Live2DPainter painter(&model);
    QWidget window;
    window.resize(200, 200);
    Live2DCanvasView view(&window);
    view.setGeometry(window.rect());
    view.setPainter(&painter);
    // Something else in the window, lying over the view away from the figure.
    QWidget other(&window);
    other.setGeometry(100, 100, 100, 100);
    PaintLog viewPaints(&view), otherPaints(&other);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return painter.frameSerial() > 0 && !painter.rasterPending(); }, 5000));
    QTest::qWait(50);
    // The figure maps to about (6, 6)-(25, 25) of the view.
    const std::optional<QRect> figure = view.frameRect();
    ASSERT_TRUE(figure);
    EXPECT_TRUE(QRect(0, 0, 40, 40).contains(*figure));
    EXPECT_TRUE(figure->contains(QRect(8, 8, 15, 15)));

    const auto expectOnly = [&](const QRect &allowed, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewPaints.paints() > 0; }, 5000));
        EXPECT_TRUE(QRegion(allowed).contains(viewPaints.painted().boundingRect()))
            << "repainted " << viewPaints.painted().boundingRect().width() << " x "
            << viewPaints.painted().boundingRect().height();
        EXPECT_EQ(otherPaints.paints(), 0);
    };
    viewPaints.clear();
    otherPaints.clear();
    ++model.mesh(0).version;
    model.notifyChanged();
    expectOnly(*figure, "a new frame");

    viewPaints.clear();
    view.setFrameTransform(QTransform::fromTranslate(30, 20));
    expectOnly(*figure | figure->translated(30, 20), "a moved frame");
    EXPECT_EQ(view.frameRect(), figure->translated(30, 20));
}
