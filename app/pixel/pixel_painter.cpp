/*
 * Draws a snapshot into a box: the background, then the cells, then the optional grid, which goes
 * last so that no cell covers it. The cells first try paintCellsAsImage, which works out the
 * visible device pixels in memory and draws them in one call. When that returns false it has drawn
 * nothing, and paintCellsOneByOne fills one rectangle per coloured cell through the painter's own
 * transform.
 */
#include "pixel/pixel_painter.h"

#include "pixel/pixel_colors.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPen>

#include <cstring>
#include <vector>

namespace pixel {

namespace {

// For each device pixel of [first, first + count), the last cell whose filled interval holds it
// (cells filled in order, so a later one wins), or -1. A rectangle fill rounds both mapped edges
// to whole pixels.
std::vector<int> cellsAlong(int cells, qreal cellSize, qreal scale, qreal offset, int first, int count)
{
    // With three cells of size 1, scale 2.5 and offset 0, cell 0 covers pixels 0 to 2, cell 1
    // covers 3 and 4, and cell 2 covers 5 to 7. At scale 0.4 cells 0 and 2 round to empty
    // intervals, so only cell 1 gets a pixel.
    std::vector<int> map(size_t(count), -1);
    for (int c = 0; c < cells; ++c) {
        const int from = std::max(qRound(scale * (c * cellSize) + offset), first);
        const int to = std::min(qRound(scale * (c * cellSize + cellSize) + offset), first + count);
        for (int x = from; x < to; ++x)
            map[size_t(x - first)] = c;
    }
    return map;
}

} // namespace

void PixelPainter::paint(QPainter &painter, QSizeF size) const
{
    const PixelSnapshot &s = m_snapshot;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(QRectF(QPointF(0, 0), size), pixelColor(s.backgroundColor()));
    if (!paintCellsAsImage(painter, size))
        paintCellsOneByOne(painter, size);

    const qreal cw = size.width() / s.width();
    const qreal ch = size.height() / s.height();
    if (m_grid && cw >= kGridMinCell) {
        QPen pen(kGridColor);
        pen.setWidthF(0.5);
        painter.setPen(pen);
        // Only the part of each line that can show: at high zoom nearly all of the grid lies
        // outside the view.
        QRectF shown(QPointF(0, 0), size);
        if (painter.device())
            shown &= painter.worldTransform().inverted().mapRect(
                QRectF(0, 0, painter.device()->width(), painter.device()->height()));
        if (painter.hasClipping())
            shown &= painter.clipBoundingRect();
        // Widens the shown part by 2 units along the axis with the larger cells and in proportion
        // along the other, so lines at its edge are kept. Cells of 10 by 5 give 2 and 1.
        const qreal slack = 2 / std::max(cw, ch);
        const QRectF reach = shown.adjusted(-slack * cw, -slack * ch, slack * cw, slack * ch) & QRectF(QPointF(0, 0), size);
        for (int i = std::max(1, int(reach.left() / cw)); i < s.width() && i * cw <= reach.right(); ++i)
            painter.drawLine(QLineF(i * cw, reach.top(), i * cw, reach.bottom()));
        for (int j = std::max(1, int(reach.top() / ch)); j < s.height() && j * ch <= reach.bottom(); ++j)
            painter.drawLine(QLineF(reach.left(), j * ch, reach.right(), j * ch));
    }
    painter.restore();
}

bool PixelPainter::paintCellsAsImage(QPainter &painter, QSizeF size) const
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !painter.device())
        return false;
    // Device pixels of the painted device itself: a widget's offset inside its window's backing
    // store is a whole-pixel shift, which leaves the rounding of every edge as it is.
    const qreal dpr = painter.device()->devicePixelRatio();
    const QTransform m = painter.worldTransform() * QTransform::fromScale(dpr, dpr);
    // Columns and rows are mapped separately below, which works only while cells stay upright and
    // run right and down. Rotation, shear and mirroring go to the other path.
    if (m.type() > QTransform::TxScale || m.m11() <= 0 || m.m22() <= 0)
        return false;

    const PixelSnapshot &s = m_snapshot;
    const QRect box(QPoint(qRound(m.dx()), qRound(m.dy())),
                    QPoint(qRound(m.m11() * size.width() + m.dx()) - 1, qRound(m.m22() * size.height() + m.dy()) - 1));
    QRect visible = box.intersected(QRect(0, 0, qCeil(painter.device()->width() * dpr), qCeil(painter.device()->height() * dpr)));
    if (painter.hasClipping())
        visible &= m.mapRect(painter.clipBoundingRect()).toAlignedRect();
    // With nothing to show the cells count as done; returning false would make paint fill them one
    // by one.
    if (visible.isEmpty())
        return true;

    const std::vector<int> columns =
        cellsAlong(s.width(), size.width() / s.width(), m.m11(), m.dx(), visible.left(), visible.width());
    const std::vector<int> rows =
        cellsAlong(s.height(), size.height() / s.height(), m.m22(), m.dy(), visible.top(), visible.height());
    const QImage &cells = s.cellImage();
    const QRgb background = pixelColor(s.backgroundColor()).rgb();

    QImage out(visible.size(), QImage::Format_RGB32);
    // A row can be -1, so -2 is the start value that matches none. The first line is therefore
    // never copied from a line above it.
    int previous = -2;
    for (int y = 0; y < visible.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const int row = rows[size_t(y)];
        if (row == previous) {
            std::memcpy(line, out.constScanLine(y - 1), size_t(visible.width()) * sizeof(QRgb));
            continue;
        }
        previous = row;
        const auto *source = row >= 0 ? reinterpret_cast<const QRgb *>(cells.constScanLine(row)) : nullptr;
        for (int x = 0; x < visible.width(); ++x) {
            const int column = columns[size_t(x)];
            line[x] = source && column >= 0 ? source[column] : background;
        }
    }
    // Setting the ratio and dividing the position by it puts each image pixel on one device pixel:
    // at ratio 2, a left edge of 30 is drawn at 15.
    out.setDevicePixelRatio(dpr);
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    painter.drawImage(QPointF(visible.topLeft()) / dpr, out);
    painter.restore();
    return true;
}

void PixelPainter::paintCellsOneByOne(QPainter &painter, QSizeF size) const
{
    const PixelSnapshot &s = m_snapshot;
    const qreal cw = size.width() / s.width();
    const qreal ch = size.height() / s.height();
    QList<QColor> colours;
    for (const QString &colour : s.palette())
        colours.append(pixelColor(colour));
    for (int row = 0; row < s.height(); ++row)
        for (int column = 0; column < s.width(); ++column) {
            // A pixel missing from the list reads as -1. Values outside the palette are skipped
            // and leave the background showing.
            const int value = s.pixels().value(qsizetype(row) * s.width() + column, -1);
            if (value >= 0 && value < colours.size())
                painter.fillRect(QRectF(column * cw, row * ch, cw, ch), colours[value]);
        }
}

bool PixelPainter::shouldRepaint(const PixelPainter &previous) const
{
    return !m_snapshot.isSame(previous.m_snapshot) || m_grid != previous.m_grid;
}

} // namespace pixel
