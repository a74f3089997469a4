/*
 * Holds a drawing as a grid of palette indices, where -1 is an empty cell, and edits it by
 * strokes, whole-canvas operations and image import. A stroke runs through beginStroke,
 * continueStroke and endStroke, or is taken back by cancelStroke. Edits that can be undone save a
 * snapshot before they touch anything and finish with contentChanged, which drops the cached
 * snapshot and tells listeners. Tool, brush and colour choices only notify, leaving history and
 * revision alone.
 */
#include "pixel/pixel_document.h"

#include "core/failures.h"
#include "pixel/pixel_colors.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pixel {

namespace {

constexpr qreal kSmoothing = 0.62;
constexpr int kMaxBrush = 8;
constexpr int kImportedColours = 32;
constexpr int kTransparentAlpha = 23;
// The sample picture's colour: the default palette's moon yellow.
constexpr int kMoonIndex = 6;

// Blends one channel over the background, then rounds it to a multiple of 32 so that similar
// shades merge. An opaque 200 becomes 192; an opaque 250 rounds to 256 and is clamped to 255.
int quantised(int value, int alpha, int background)
{
    const qreal a = alpha / 255.0;
    const qreal blended = std::round(value * a + background * (1 - a));
    return std::clamp(int(std::round(blended / 32) * 32), 0, 255);
}

QString hexOf(int red, int green, int blue)
{
    return QStringLiteral("#%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'));
}

} // namespace

PixelDocument::PixelDocument(QObject *parent)
    : QObject(parent), m_pixels(qsizetype(m_width) * m_height, -1), m_palette(defaultPalette()),
      m_background(QString::fromLatin1(kWhite))
{
}

// Built on first use and kept until contentChanged, so repeated calls between edits share one
// copy. Code that changes the canvas, palette or background has to call contentChanged, or a stale
// snapshot is returned.
PixelSnapshot PixelDocument::snapshot() const
{
    if (!m_snapshot)
        m_snapshot.emplace(m_width, m_height, m_pixels, m_palette, m_background);
    return *m_snapshot;
}

int PixelDocument::paintedCount() const
{
    return int(std::count_if(m_pixels.cbegin(), m_pixels.cend(), [](int value) { return value >= 0; }));
}

void PixelDocument::contentChanged()
{
    m_snapshot.reset();
    ++m_revision;
    emit changed();
}

// Must run before the edit, since it stores the current state. A new edit also ends the redo
// branch, and the oldest steps fall off beyond the limit.
void PixelDocument::pushHistory()
{
    m_undo.append(snapshot());
    while (m_undo.size() > kHistoryLimit)
        m_undo.removeFirst();
    m_redo.clear();
}

void PixelDocument::restore(const PixelSnapshot &snapshot)
{
    m_width = snapshot.width();
    m_height = snapshot.height();
    m_pixels = snapshot.pixels();
    m_palette = snapshot.palette();
    m_background = snapshot.backgroundColor();
    // The restored palette may be shorter than the one before, so the selected index is pulled
    // back into it.
    m_colorIndex = std::clamp(m_colorIndex, 0, std::max(0, int(m_palette.size()) - 1));
}

void PixelDocument::finishStroke()
{
    m_strokeStart.reset();
    m_drawing = false;
    m_lastPoint.reset();
}

void PixelDocument::beginStroke(bool stylus, qreal x, qreal y, qreal pressure)
{
    // Closes a stroke still open, so its saved start can't be mixed up with the new one.
    endStroke();
    if (m_tool == PixelTool::Move || !inside(x, y))
        return;
    if (m_tool == PixelTool::Picker) {
        sample(x, y);
        return;
    }
    // The history lists are saved before pushHistory, which clears redo and may drop the oldest
    // undo step; cancelStroke could not bring those back otherwise.
    m_strokeStart = StrokeStart{snapshot(), m_undo, m_redo};
    pushHistory();
    m_strokeValue = m_tool == PixelTool::Eraser ? -1 : m_colorIndex;
    const int cx = int(std::floor(x));
    const int cy = int(std::floor(y));
    if (m_tool == PixelTool::Fill) {
        // A fill is complete at once: m_drawing stays false, so later moves add nothing to it.
        floodFill(cx, cy, m_strokeValue);
    } else {
        m_drawing = true;
        m_lastPoint = QPointF(x, y);
        stamp(cx, cy, stylus, pressure);
    }
    contentChanged();
}

void PixelDocument::continueStroke(bool stylus, qreal x, qreal y, qreal pressure)
{
    if (m_picking) {
        sample(x, y);
        return;
    }
    if (!m_drawing || !m_lastPoint)
        return;
    const QPointF last = *m_lastPoint;
    QPointF next(x, y);
    // Covers only 62% of the way to the pointer, which damps jitter: from 10 towards 20 the stroke
    // reaches 16.2. The smoothed point becomes the next start.
    if (m_smoothing && stylus)
        next = last + (next - last) * kSmoothing;

    int x0 = int(std::floor(last.x()));
    int y0 = int(std::floor(last.y()));
    const int x1 = int(std::floor(next.x()));
    const int y1 = int(std::floor(next.y()));
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // Bresenham's line, so that fast moves leave no gaps. From (0,0) to (3,1), err starts at 3 - 1
    // = 2 and the stamps land on (0,0), (1,0), (2,1) and (3,1).
    int err = dx + dy;
    for (;;) {
        stamp(x0, y0, stylus, pressure);
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    m_lastPoint = next;
    contentChanged();
}

// Writes a square of m_strokeValue clipped to the canvas. It doesn't notify; the stroke methods do
// that once after their stamps.
void PixelDocument::stamp(int cx, int cy, bool stylus, qreal pressure)
{
    int size = std::clamp(m_brushSize, 1, kMaxBrush);
    if (m_pressure && stylus) {
        // Pressure only ever widens the brush: 0.5 gives round(0.15) = 0 extra cells, full
        // pressure round(1.65) = 2.
        const int bonus = std::max(0, int(std::round((std::clamp(pressure, 0.0, 1.0) - 0.45) * 3)));
        size = std::clamp(size + bonus, 1, kMaxBrush);
    }
    // Even sizes reach one cell further right and down: size 4 at column 10 covers 9 to 12.
    const int offset = (size - 1) / 2;
    const int left = std::max(0, cx - offset);
    const int right = std::min(m_width, cx - offset + size);
    const int top = std::max(0, cy - offset);
    const int bottom = std::min(m_height, cy - offset + size);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            m_pixels[qsizetype(y) * m_width + x] = m_strokeValue;
}

void PixelDocument::floodFill(int x, int y, int value)
{
    const qsizetype start = qsizetype(y) * m_width + x;
    const int old = m_pixels[start];
    // Needed for the loop to end: with equal values a filled cell would still look unfilled and be
    // pushed again and again.
    if (old == value)
        return;
    m_pixels[start] = value;
    QList<qsizetype> stack{start};
    // Cells are written when pushed, not when popped, so each enters the stack at most once.
    const auto visit = [&](qsizetype cell) {
        if (m_pixels[cell] == old) {
            m_pixels[cell] = value;
            stack.append(cell);
        }
    };
    while (!stack.isEmpty()) {
        const qsizetype cell = stack.takeLast();
        const int column = int(cell % m_width);
        const int row = int(cell / m_width);
        // The column checks keep the fill from wrapping round to the neighbouring row, as cell - 1
        // and cell + 1 would at the edges.
        if (column >= 1)
            visit(cell - 1);
        if (column < m_width - 1)
            visit(cell + 1);
        if (row > 0)
            visit(cell - m_width);
        if (row < m_height - 1)
            visit(cell + m_width);
    }
}

void PixelDocument::endStroke()
{
    if (m_picking) {
        m_picking = false;
        // After a pick the last painting tool returns, unless another tool was chosen while
        // picking.
        if (m_tool == PixelTool::Picker)
            chooseTool(m_lastPaintTool);
    }
    finishStroke();
}

void PixelDocument::cancelStroke()
{
    if (!m_strokeStart) {
        endStroke();
        return;
    }
    // Moved out first because endStroke resets m_strokeStart.
    StrokeStart start = std::move(*m_strokeStart);
    m_undo = std::move(start.undo);
    m_redo = std::move(start.redo);
    endStroke();
    // Puts back palette and background along with the pixels. The revision still goes up, as for
    // any other content change.
    restore(start.snapshot);
    contentChanged();
}

void PixelDocument::sample(qreal x, qreal y)
{
    if (!inside(x, y))
        return;
    // Set even over an empty cell, so that dragging keeps sampling until endStroke.
    m_picking = true;
    const int value = m_pixels[qsizetype(std::floor(y)) * m_width + qsizetype(std::floor(x))];
    if (value >= 0) {
        chooseColor(value);
        return;
    }
    // An empty cell shows the background, so that is the colour picked. The check avoids the
    // exception addColor throws when the palette is full and lacks the colour.
    if (m_palette.contains(m_background) || m_palette.size() < kMaxPalette)
        addColor(m_background);
}

void PixelDocument::chooseTool(PixelTool tool)
{
    // Picker and Move are not remembered, so endStroke has a painting tool to return to.
    if (tool == PixelTool::Brush || tool == PixelTool::Eraser || tool == PixelTool::Fill)
        m_lastPaintTool = tool;
    m_tool = tool;
    emit changed();
}

void PixelDocument::chooseColor(int index)
{
    if (index < 0 || index >= m_palette.size())
        return;
    m_colorIndex = index;
    emit changed();
}

void PixelDocument::configureBrush(std::optional<bool> pressure, std::optional<int> size, std::optional<bool> smoothing)
{
    if (pressure)
        m_pressure = *pressure;
    if (size)
        m_brushSize = std::clamp(*size, 1, kMaxBrush);
    if (smoothing)
        m_smoothing = *smoothing;
    emit changed();
}

// Selects the colour and returns its index, reusing an existing entry. Text that is no valid
// colour becomes the default ink. A new entry changes the content but makes no undo step of its
// own.
int PixelDocument::addColor(const QString &colour)
{
    const QString hex = pixelHex(colour);
    const int existing = int(m_palette.indexOf(hex));
    if (existing >= 0) {
        chooseColor(existing);
        return existing;
    }
    if (m_palette.size() >= kMaxPalette)
        throw core::ApiFailure(QStringLiteral("64 色调色板已满"));
    m_palette.append(hex);
    m_colorIndex = int(m_palette.size()) - 1;
    contentChanged();
    return m_colorIndex;
}

void PixelDocument::setBackground(const QString &colour)
{
    const QString hex = pixelHex(colour, QString::fromLatin1(kWhite));
    // Setting the same colour again leaves no empty undo step.
    if (hex == m_background)
        return;
    pushHistory();
    m_background = hex;
    contentChanged();
}

void PixelDocument::resize(int width, int height)
{
    if (!isCanvasSize(width, height))
        return;
    pushHistory();
    QList<int> cells(qsizetype(width) * height);
    // Nearest-neighbour scaling with rounding down: at half the width, column 5 copies old column
    // 10. It reads the old dimensions, so the members are replaced only afterwards.
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            cells[qsizetype(i) * width + j] = m_pixels[qsizetype(i * m_height / height) * m_width + j * m_width / width];
    m_width = width;
    m_height = height;
    m_pixels = std::move(cells);
    contentChanged();
}

void PixelDocument::clear()
{
    endStroke();
    pushHistory();
    m_pixels.fill(-1);
    contentChanged();
}

void PixelDocument::moonExample()
{
    pushHistory();
    // A loaded drawing may have a shorter palette than the default one; the moon must only write
    // an index the palette has, or the drawing no longer reads back.
    int moon = kMoonIndex;
    if (m_palette.size() <= kMoonIndex) {
        const QString yellow = defaultPalette().at(kMoonIndex);
        moon = int(m_palette.indexOf(yellow));
        if (moon < 0) {
            m_palette.append(yellow);
            moon = int(m_palette.size()) - 1;
        }
    }
    m_pixels.fill(-1);
    // The crescent is a disc of radius r around the centre minus an equal disc moved 0.5 r right
    // and 0.3 r up, which leaves the lower left edge lit.
    const qreal r = m_height * 0.33;
    for (int row = 0; row < m_height; ++row) {
        const qreal dy = row - m_height * 0.5;
        for (int column = 0; column < m_width; ++column) {
            const qreal dx = column - m_width * 0.5;
            const qreal sx = dx - 0.5 * r;
            const qreal sy = dy + 0.3 * r;
            if (dx * dx + dy * dy <= r * r && sx * sx + sy * sy > r * r)
                m_pixels[qsizetype(row) * m_width + column] = moon;
        }
    }
    m_background = QString::fromLatin1(kDefaultInk);
    contentChanged();
}

void PixelDocument::importRgba(const QByteArray &rgba)
{
    const qsizetype cells = qsizetype(m_width) * m_height;
    // Checked before pushHistory, so a wrong size throws with drawing and history unchanged.
    if (rgba.size() != cells * 4)
        throw core::ApiFailure(QStringLiteral("图片转换尺寸不正确"));
    pushHistory();

    const QColor background = pixelColor(m_background);
    QStringList colours(cells);
    QHash<QString, int> counts;
    QStringList order;
    const auto *bytes = reinterpret_cast<const uchar *>(rgba.constData());
    for (qsizetype i = 0; i < cells; ++i) {
        const uchar *p = bytes + i * 4;
        // Nearly transparent pixels keep an empty text in colours, which the second pass turns
        // into -1.
        if (p[3] <= kTransparentAlpha)
            continue;
        const QString hex = hexOf(quantised(p[0], p[3], background.red()), quantised(p[1], p[3], background.green()),
                                  quantised(p[2], p[3], background.blue()));
        colours[i] = hex;
        auto found = counts.find(hex);
        if (found == counts.end()) {
            counts.insert(hex, 1);
            order.append(hex);
        } else {
            ++*found;
        }
    }
    // Most frequent first; being stable, the sort keeps equally frequent colours in order of first
    // appearance.
    std::stable_sort(order.begin(), order.end(),
                     [&counts](const QString &a, const QString &b) { return counts.value(a) > counts.value(b); });

    // The default colours keep their indices, and up to 32 of the commonest image colours follow.
    // Rarer ones are drawn with the nearest entry.
    QStringList palette = defaultPalette();
    for (const QString &colour : order.mid(0, kImportedColours))
        if (!defaultPalette().contains(colour))
            palette.append(colour);

    // Remembers the match per distinct colour, so the palette is searched once for each and not
    // once per pixel.
    QHash<QString, int> nearest;
    for (qsizetype i = 0; i < cells; ++i) {
        if (colours[i].isEmpty()) {
            m_pixels[i] = -1;
            continue;
        }
        auto found = nearest.find(colours[i]);
        if (found == nearest.end())
            found = nearest.insert(colours[i], nearestPalette(colours[i], palette));
        m_pixels[i] = *found;
    }
    m_palette = std::move(palette);
    // Selects the image's commonest colour, or the default index when no pixel was visible.
    m_colorIndex = order.isEmpty() ? kDefaultColorIndex : nearestPalette(order.first(), m_palette);
    contentChanged();
}

void PixelDocument::undo()
{
    endStroke();
    if (m_undo.isEmpty())
        return;
    // The current state goes to redo before restore overwrites it.
    m_redo.append(snapshot());
    restore(m_undo.takeLast());
    contentChanged();
}

void PixelDocument::redo()
{
    endStroke();
    if (m_redo.isEmpty())
        return;
    // Done by hand because pushHistory would clear the redo list that is about to be read.
    m_undo.append(snapshot());
    while (m_undo.size() > kHistoryLimit)
        m_undo.removeFirst();
    restore(m_redo.takeLast());
    contentChanged();
}

// With history the load can be undone; without it both lists are emptied and the drawing starts
// afresh.
void PixelDocument::load(const PixelSnapshot &snapshot, bool history)
{
    endStroke();
    if (history) {
        pushHistory();
    } else {
        m_undo.clear();
        m_redo.clear();
    }
    restore(snapshot);
    contentChanged();
}

// Smallest squared RGB distance; on a tie the lower index wins, and an empty palette gives 0.
int PixelDocument::nearestPalette(const QString &colour, const QStringList &palette)
{
    const QColor target = pixelColor(colour);
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < palette.size(); ++i) {
        const QColor entry = pixelColor(palette[i]);
        const int red = entry.red() - target.red();
        const int green = entry.green() - target.green();
        const int blue = entry.blue() - target.blue();
        const int distance = red * red + green * green + blue * blue;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace pixel

#include "moc_pixel_document.cpp"
