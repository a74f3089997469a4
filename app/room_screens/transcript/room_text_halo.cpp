#include "room_screens/transcript/room_text_halo.h"

#include "core/appearance/room_style.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace room_screens {

namespace {

using Plane = std::vector<int>;

// Each value becomes the largest within reach of it along its row, then along its column.
Plane spreadOut(const QImage &alpha, int reach)
{
    const int width = alpha.width();
    const int height = alpha.height();
    Plane rows(static_cast<size_t>(width) * static_cast<size_t>(height));
    // A row with reach zeros on either side, so the window needs no bounds.
    std::vector<int> padded(static_cast<size_t>(width + 2 * reach), 0);
    for (int y = 0; y < height; ++y) {
        const uchar *from = alpha.constScanLine(y);
        std::copy(from, from + width, padded.begin() + reach);
        int *to = rows.data() + ptrdiff_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const int *window = padded.data() + x;
            int value = 0;
            for (int j = 0; j <= 2 * reach; ++j)
                value = std::max(value, window[j]);
            to[x] = value;
        }
    }
    Plane out(rows.size(), 0);
    for (int y = 0; y < height; ++y) {
        int *to = out.data() + ptrdiff_t(y) * width;
        for (int j = std::max(0, y - reach); j <= std::min(height - 1, y + reach); ++j) {
            const int *from = rows.data() + ptrdiff_t(j) * width;
            for (int x = 0; x < width; ++x)
                to[x] = std::max(to[x], from[x]);
        }
    }
    return out;
}

// A box blur of the given reach along the rows, then the columns (running sums, so its cost does
// not grow with the reach).
void boxBlur(Plane &plane, int width, int height, int reach)
{
    // Division by the window as a multiplication; sum times scale stays below 255 * 2^16.
    const int scale = (1 << 16) / (2 * reach + 1);
    std::vector<int> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        int *row = plane.data() + ptrdiff_t(y) * width;
        std::copy(row, row + width, line.begin());
        int sum = 0;
        for (int x = 0; x < std::min(reach, width); ++x)
            sum += line[size_t(x)];
        for (int x = 0; x < width; ++x) {
            if (x + reach < width)
                sum += line[size_t(x + reach)];
            if (x - reach - 1 >= 0)
                sum -= line[size_t(x - reach - 1)];
            row[x] = (sum * scale) >> 16;
        }
    }
    const Plane copy = plane;
    std::vector<int> sums(static_cast<size_t>(width), 0);
    for (int y = 0; y < std::min(reach, height); ++y)
        for (int x = 0; x < width; ++x)
            sums[size_t(x)] += copy[size_t(y) * size_t(width) + size_t(x)];
    for (int y = 0; y < height; ++y) {
        if (y + reach < height) {
            const int *in = copy.data() + ptrdiff_t(y + reach) * width;
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] += in[x];
        }
        if (y - reach - 1 >= 0) {
            const int *out = copy.data() + ptrdiff_t(y - reach - 1) * width;
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] -= out[x];
        }
        int *row = plane.data() + ptrdiff_t(y) * width;
        for (int x = 0; x < width; ++x)
            row[x] = (sums[size_t(x)] * scale) >> 16;
    }
}

} // namespace

QImage roomTextHaloImage(const QImage &source, int radius, const QColor &colour)
{
    const QImage alpha = source.convertToFormat(QImage::Format_Alpha8);
    const int width = alpha.width();
    const int height = alpha.height();
    // The strokes thickened by a third of the radius, then blurred over the rest; the gain turns
    // the blur's half-covered edge opaque, so the glow is solid right around the strokes and
    // fades out at radius.
    const int spread = std::max(1, radius / 3);
    Plane plane = spreadOut(alpha, spread);
    boxBlur(plane, width, height, std::max(1, radius - spread));
    constexpr int kGain = 2;
    std::array<QRgb, 256> shades{};
    const QRgb opaque = colour.rgba();
    for (int a = 0; a < 256; ++a)
        shades[size_t(a)] = qPremultiply(qRgba(qRed(opaque), qGreen(opaque), qBlue(opaque), a * qAlpha(opaque) / 255));
    QImage halo(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(halo.scanLine(y));
        const int *from = plane.data() + ptrdiff_t(y) * width;
        for (int x = 0; x < width; ++x)
            row[x] = shades[size_t(std::min(255, from[x] * kGain))];
    }
    return halo;
}

RoomTextHalo::RoomTextHalo(QWidget *target) : QGraphicsEffect(target), m_target(target)
{
}

QColor RoomTextHalo::colour() const
{
    // Opaque where it touches the strokes: the text there reads as it does on a surface.
    return core::RoomStyle(m_target).surface();
}

QRectF RoomTextHalo::boundingRectFor(const QRectF &rect) const
{
    return rect.adjusted(-kRadius, -kRadius, kRadius, kRadius);
}

void RoomTextHalo::draw(QPainter *painter)
{
    QPoint offset;
    // In device pixels, so that neither the text nor its glow is scaled on the way.
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull())
        return;
    // The widget renders its source afresh for every paint (while scrolling too), so the glow
    // is kept by what the source shows.
    const QColor colour = this->colour();
    QImage image = source.toImage();
    if (image != m_source || colour != m_haloColour || m_halo.isNull()) {
        const int radius = int(std::ceil(kRadius * painter->device()->devicePixelRatioF()));
        m_halo = roomTextHaloImage(image, radius, colour);
        m_source = std::move(image);
        m_haloColour = colour;
    }
    const QTransform transform = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    const QRect area(offset, source.size());
    painter->drawImage(area, m_halo);
    painter->drawPixmap(area, source);
    painter->setWorldTransform(transform);
}

} // namespace room_screens

#include "moc_room_text_halo.cpp"
