#pragma once

#include "pixel/pixel_snapshot.h"

#include <QColor>
#include <QSizeF>

class QPainter;

namespace pixel {

// Paints a drawing into a box of any size: cells stretched to fill it (not necessarily square),
// optionally with a faint grid once a cell is at least 4 wide.
class PixelPainter
{
public:
    static constexpr qreal kGridMinCell = 4;
    static inline const QColor kGridColor = QColor(20, 38, 45, 21);

    PixelPainter(PixelSnapshot snapshot, bool grid) : m_snapshot(std::move(snapshot)), m_grid(grid) {}

    const PixelSnapshot &snapshot() const { return m_snapshot; }
    bool grid() const { return m_grid; }

    // The background, then every cell's rectangle filled without anti-aliasing, then the grid.
    // On a raster device under scaling and translation the cells go out as one image of the
    // visible device pixels, each taking the cell its rectangle fill would give it.
    void paint(QPainter &painter, QSizeF size) const;
    bool shouldRepaint(const PixelPainter &previous) const;

private:
    bool paintCellsAsImage(QPainter &painter, QSizeF size) const;
    void paintCellsOneByOne(QPainter &painter, QSizeF size) const;

    PixelSnapshot m_snapshot;
    bool m_grid = false;
};

} // namespace pixel
