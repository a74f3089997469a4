/*
 * Averages source rows into a smaller picture as they arrive. Rows must come from top to bottom:
 * addRow adds each one to a single row of sums, and when the source moves on to another target
 * row, or ends, finishTargetRow turns the sums into pixels and zeroes them for reuse.
 */
#include "pixel/pixel_area_scaler.h"

namespace pixel {

namespace {

// The first source index whose target index is at least target, when sourceSize pixels map onto
// targetSize pixels by floor(index × targetSize / sourceSize).
qint64 firstSourceOf(qint64 target, qint64 sourceSize, qint64 targetSize)
{
    // Division rounded up, the inverse of the floor mapping. With 5 source and 2 target pixels,
    // target 1 starts at (5 + 1) / 2 = 3, so columns 0 to 2 fall on target 0 and 3 to 4 on target
    // 1.
    return (target * sourceSize + targetSize - 1) / targetSize;
}

} // namespace

PixelAreaScaler::PixelAreaScaler(QSize source, QSize target)
    : m_source(source),
      m_target(target),
      m_sums(size_t(target.width()) * 4, 0),
      m_result(target, QImage::Format_RGBA8888_Premultiplied)
{
}

void PixelAreaScaler::addRow(const uchar *rgba)
{
    if (m_sourceRow >= m_source.height())
        return;
    // With a target no taller than the source this mapping skips no target row, so each one gets
    // at least one source row.
    const int targetRow = int(qint64(m_sourceRow) * m_target.height() / m_source.height());
    if (targetRow != m_targetRow && m_rowsInTargetRow > 0)
        finishTargetRow();
    m_targetRow = targetRow;

    const qint64 sourceWidth = m_source.width();
    const qint64 targetWidth = m_target.width();
    quint64 *sums = m_sums.data();
    qint64 x = 0;
    for (qint64 column = 0; column < targetWidth; ++column, sums += 4) {
        const qint64 end = firstSourceOf(column + 1, sourceWidth, targetWidth);
        for (; x < end; ++x) {
            const uchar *pixel = rgba + x * 4;
            const quint64 alpha = pixel[3];
            sums[0] += pixel[0] * alpha;
            sums[1] += pixel[1] * alpha;
            sums[2] += pixel[2] * alpha;
            sums[3] += alpha;
        }
    }
    ++m_rowsInTargetRow;
    if (++m_sourceRow == m_source.height())
        finishTargetRow();
}

void PixelAreaScaler::finishTargetRow()
{
    const qint64 sourceWidth = m_source.width();
    const qint64 targetWidth = m_target.width();
    uchar *out = m_result.scanLine(m_targetRow);
    quint64 *sums = m_sums.data();
    for (qint64 column = 0; column < targetWidth; ++column, sums += 4, out += 4) {
        // The number of source pixels behind this target pixel: its columns times the rows summed
        // so far.
        const quint64 count = quint64(firstSourceOf(column + 1, sourceWidth, targetWidth)
                                      - firstSourceOf(column, sourceWidth, targetWidth))
                              * quint64(m_rowsInTargetRow);
        // Rounded to the nearest; a colour never comes out above its alpha.
        for (int channel = 0; channel < 3; ++channel)
            out[channel] = uchar((sums[channel] * 2 + 255 * count) / (255 * count * 2));
        out[3] = uchar((sums[3] * 2 + count) / (count * 2));
        std::fill(sums, sums + 4, 0);
    }
    m_rowsInTargetRow = 0;
}

} // namespace pixel
