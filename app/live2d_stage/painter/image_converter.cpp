#include "live2d_stage/painter/image_converter.h"

#include "live2d_stage/canvas/soft_canvas.h"

#include <QtConcurrent/QtConcurrentRun>

namespace live2d_stage {

QFuture<QImage> WorkerImageConverter::convert(DrawListPtr picture, QSize pixels)
{
    return QtConcurrent::run([picture = std::move(picture), pixels] { return rasterizeDrawList(*picture, pixels); });
}

} // namespace live2d_stage
