// Painting the editor's canvas: a fully painted drawing of the largest size (192 × 108, 44
// colours) in a 1280 × 720 view, at the fitted zoom and at zoom 12, beside a bare unsmoothed
// QPainter::drawImage of the same one-pixel-per-cell image with the same transform and clip.
// The two run in the same program so that their ratio is the figure to watch.
#include "pixel/pixel_document.h"
#include "pixel/pixel_painter.h"
#include "pixel/pixel_snapshot.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// Compares what the canvas painter costs with the least Qt needs to scale the same picture. Both
// loops fill the same background, set the same transform and draw into one reused target image;
// they differ in the drawing call. A third loop moves a stroke forward before each repaint, so its
// time also holds the edit and fetching the document's snapshot.
constexpr QSize kView(1280, 720);
constexpr qreal kCell = 6;

pixel::PixelSnapshot fullDrawing()
{
    QStringList palette = pixel::defaultPalette();
    // Pads the default palette to 44 colours, each channel stepping at its own rate; i = 1 gives
    // #073565. The cells below index up to 43, so the palette must not end shorter.
    for (int i = 0; palette.size() < 44; ++i)
        palette.append(QStringLiteral("#%1%2%3").arg(i * 7 % 256, 2, 16, QLatin1Char('0'))
                           .arg(i * 53 % 256, 2, 16, QLatin1Char('0'))
                           .arg(i * 101 % 256, 2, 16, QLatin1Char('0')));
    QList<int> cells(192 * 108);
    // The index moves by 7 to the right and by 27 downwards (192 * 7 + 3 = 1347, modulo 44), so no
    // cell shares its index with the one beside or below it.
    for (int i = 0; i < cells.size(); ++i)
        cells[i] = (i * 7 + i / 192 * 3) % 44;
    return pixel::PixelSnapshot(192, 108, cells, palette, "#ffffff");
}

// The fitted view of the editor, or zoom 12 around the view's centre.
QTransform viewTransform(bool zoomed)
{
    const QSizeF box(192 * kCell, 108 * kCell);
    // Leaves 16 pixels in each direction: 1264 / 1152 = 1.097 and 704 / 648 = 1.086, so the height
    // decides. Zoom 12 makes a cell 6 * 12 = 72 pixels, with about 18 by 10 cells in view.
    const qreal fit = std::min((kView.width() - 16) / box.width(), (kView.height() - 16) / box.height());
    const qreal s = zoomed ? 12 : fit;
    const QPointF centre(kView.width() / 2.0, kView.height() / 2.0);
    const QPointF middle(box.width() / 2, box.height() / 2);
    return QTransform(s, 0, 0, s, centre.x() - middle.x() * s, centre.y() - middle.y() * s);
}

void paintCanvas(benchmark::State &state, bool zoomed, bool grid)
{
    const pixel::PixelSnapshot snapshot = fullDrawing();
    // Asked for ahead of the loop to keep the cost of a first call out of the timing.
    snapshot.cellImage();
    QImage target(kView, QImage::Format_ARGB32_Premultiplied);
    const QTransform transform = viewTransform(zoomed);
    for (auto _ : state) {
        QPainter painter(&target);
        // Set before the transform, so the rectangle is in view pixels and not in drawing units.
        painter.setClipRect(QRect(QPoint(), kView));
        painter.fillRect(QRect(QPoint(), kView), QColor(0xDF, 0xE0, 0xE5));
        painter.setTransform(transform);
        pixel::PixelPainter(snapshot, grid).paint(painter, QSizeF(192 * kCell, 108 * kCell));
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void bareDrawImage(benchmark::State &state, bool zoomed)
{
    const pixel::PixelSnapshot snapshot = fullDrawing();
    const QImage &cells = snapshot.cellImage();
    QImage target(kView, QImage::Format_ARGB32_Premultiplied);
    const QTransform transform = viewTransform(zoomed);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(QRect(QPoint(), kView));
        painter.fillRect(QRect(QPoint(), kView), QColor(0xDF, 0xE0, 0xE5));
        painter.setTransform(transform);
        painter.drawImage(QRectF(0, 0, 192 * kCell, 108 * kCell), cells);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_CanvasFit(benchmark::State &state) { paintCanvas(state, false, false); }
void BM_BareDrawImageFit(benchmark::State &state) { bareDrawImage(state, false); }
void BM_CanvasZoom12(benchmark::State &state) { paintCanvas(state, true, false); }
void BM_BareDrawImageZoom12(benchmark::State &state) { bareDrawImage(state, true); }
void BM_CanvasFitGrid(benchmark::State &state) { paintCanvas(state, false, true); }
void BM_CanvasZoom12Grid(benchmark::State &state) { paintCanvas(state, true, true); }

// One stroke step and the repaint it causes, at the fitted zoom.
void BM_ContinueStrokeAndRepaint(benchmark::State &state)
{
    pixel::PixelDocument document;
    document.moonExample();
    QImage target(kView, QImage::Format_ARGB32_Premultiplied);
    const QTransform transform = viewTransform(false);
    document.beginStroke(false, 10.5, 10.5, 1);
    qreal x = 10.5;
    for (auto _ : state) {
        // Keeps x between 10.5 and 180.5 however many iterations the library asks for; y then
        // reaches at most 10.5 + 180.5 / 4 = 55.6.
        x = x > 180 ? 10.5 : x + 1;
        document.continueStroke(false, x, 10.5 + x / 4, 1);
        QPainter painter(&target);
        painter.fillRect(QRect(QPoint(), kView), QColor(0xDF, 0xE0, 0xE5));
        painter.setTransform(transform);
        pixel::PixelPainter(document.snapshot(), false).paint(painter, QSizeF(192 * kCell, 108 * kCell));
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

// Registered in this order, each plain canvas figure stands next to its bare counterpart; the grid
// variants have none.
BENCHMARK(BM_CanvasFit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDrawImageFit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasZoom12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDrawImageZoom12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFitGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasZoom12Grid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContinueStrokeAndRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
