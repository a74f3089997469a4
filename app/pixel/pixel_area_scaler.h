#pragma once

#include <QImage>
#include <QSize>

#include <vector>

namespace pixel {

// Shrinks a picture handed over one row at a time: each target pixel is the alpha-weighted mean
// of the source pixels that fall on it. Only one target row of sums is kept beside the result, so
// a picture far larger than the target never has to be in memory whole.
class PixelAreaScaler
{
public:
    // target is at most source in both directions, and at least 1 × 1.
    PixelAreaScaler(QSize source, QSize target);

    // The next source row from the top: source width pixels of straight 8-bit RGBA.
    void addRow(const uchar *rgba);
    // The target picture, premultiplied RGBA; whole once every source row was added.
    const QImage &result() const { return m_result; }

private:
    void finishTargetRow();

    QSize m_source;
    QSize m_target;
    int m_sourceRow = 0;
    int m_targetRow = 0;
    int m_rowsInTargetRow = 0;
    // Per target pixel: red, green and blue times alpha, then alpha.
    std::vector<quint64> m_sums;
    QImage m_result;
};

} // namespace pixel
