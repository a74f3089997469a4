#pragma once

#include "live2d_stage/canvas/draw_list.h"

#include <QFuture>
#include <QImage>
#include <QSize>

#include <memory>

namespace live2d_stage {

// Turns a recorded picture into an image of exactly the given pixels, later. A failure travels
// in the future.
class ImageConverter
{
public:
    virtual ~ImageConverter() = default;
    virtual QFuture<QImage> convert(DrawListPtr picture, QSize pixels) = 0;
};

// Rasterises on the global thread pool; the picture and all it holds are shared and never
// changed, so the worker needs no copy of anything.
class WorkerImageConverter final : public ImageConverter
{
public:
    QFuture<QImage> convert(DrawListPtr picture, QSize pixels) override;
};

} // namespace live2d_stage
