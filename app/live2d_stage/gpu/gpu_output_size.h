#pragma once

#include <QSizeF>
#include <QString>

namespace live2d_stage {

struct GpuOutputSize
{
    int width = 0;
    int height = 0;
    double scale = 1.0;

    bool operator==(const GpuOutputSize &) const = default;
};

// The pixel size the plug-in renders a view of `view` logical pixels at: the device pixel
// ratio, lowered so that the frame stays within the quality's pixel budget ("economy" 1 M,
// "full" 8 M, else 4 M) and its longer side within maxSize. (0, 0, 1.0) for an empty or
// infinite view or a ratio that is not a positive number.
GpuOutputSize gpuOutputSize(QSizeF view, const QString &quality, int maxSize, double pixelRatio);

} // namespace live2d_stage
