// One frame of the shipped character in a view 820 px high, on one core: the model's tick, and
// recording the frame and turning it into images, either in place (direct drawing) or through
// the painter's worker with the UI thread waiting for it.

#include "canvas_model_files.h"
#include "live2d_stage/painter/live2d_painter.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace live2d_stage;

namespace {

const QSizeF kView(640, 820);

std::unique_ptr<NativeModel> character()
{
    auto model = live2d_stage_test::loadCanvasModel(QStringLiteral("live2d/character.model3.json"));
    model->tick(0, 0);
    model->measureBounds();
    return model;
}

QImage viewImage()
{
    QImage image(kView.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

void BM_Tick(benchmark::State &state)
{
    auto model = character();
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        model->tick(t, 1.0 / 60, 0.3 + 0.3 * std::sin(t * 9));
    }
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

// Record and rasterise every piece on this thread, then paint them: what a paint costs once the
// painter draws directly.
void BM_FrameDirect(benchmark::State &state)
{
    auto model = character();
    FrameDrawer drawer(*model);
    QImage target = viewImage();
    double t = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t += 1.0 / 60;
        model->tick(t, 1.0 / 60, 0.3 + 0.3 * std::sin(t * 9));
        state.ResumeTiming();
        RasterFrame frame;
        frame.pieces = drawer.drawFrame(kView, 1, 0);
        QPainter painter(&target);
        frame.paint(painter);
    }
}
BENCHMARK(BM_FrameDirect)->Unit(benchmark::kMillisecond);

// The default path: each tick records a frame, the worker converts its pieces, the view paints
// the finished frame.
void BM_FrameThroughTheWorker(benchmark::State &state)
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    auto model = character();
    Live2DPainter livePainter(model.get());
    QImage target = viewImage();
    {
        QPainter painter(&target);
        livePainter.paint(painter, kView);
    }
    double t = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (livePainter.rasterPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        t += 1.0 / 60;
        state.ResumeTiming();
        model->tick(t, 1.0 / 60, 0.3 + 0.3 * std::sin(t * 9));
        while (livePainter.rasterPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QPainter painter(&target);
        livePainter.paint(painter, kView);
    }
    state.counters["record_us"] = double(livePainter.lastRecordMicros());
    state.counters["raster_us"] = double(livePainter.lastRasterMicros());
}
BENCHMARK(BM_FrameThroughTheWorker)->Unit(benchmark::kMillisecond);

} // namespace
