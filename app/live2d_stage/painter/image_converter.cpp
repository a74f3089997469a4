/*
 * Rasterises recorded pictures into images and checks the size of those made for a frame. The base
 * class awaits one conversion per picture, while the worker version runs the whole frame as a
 * single pool job. Both ask after each image whether to go on, so the first picture is converted
 * in any case.
 */
#include "live2d_stage/painter/image_converter.h"

#include "live2d_stage/canvas/soft_canvas.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace live2d_stage {

QImage checkedImage(QImage image, QSize pixels)
{
    // A null image has size 0 x 0, so it fails here for any real request.
    if (image.size() != pixels)
        throw ImageConversionError("the picture was not turned into an image of its size");
    return image;
}

QCoro::Task<std::vector<QImage>> ImageConverter::convertFrame(std::vector<ConversionRequest> requests,
                                                              StillWanted wanted)
{
    std::vector<QImage> images;
    for (ConversionRequest &request : requests) {
        // This runs again after each suspension, so the converter must outlive the task.
        QFuture<QImage> converting = convert(std::move(request.picture), request.pixels);
        QImage image = co_await converting;
        images.push_back(checkedImage(std::move(image), request.pixels));
        if (!wanted())
            break;
    }
    co_return images;
}

QFuture<QImage> WorkerImageConverter::convert(DrawListPtr picture, QSize pixels)
{
    return QtConcurrent::run([picture = std::move(picture), pixels] { return rasterizeDrawList(*picture, pixels); });
}

QCoro::Task<std::vector<QImage>> WorkerImageConverter::convertFrame(std::vector<ConversionRequest> requests,
                                                                    StillWanted wanted)
{
    QFuture<std::vector<QImage>> converting =
        QtConcurrent::run([requests = std::move(requests), wanted = std::move(wanted)]() mutable {
            std::vector<QImage> images;
            for (ConversionRequest &request : requests) {
                images.push_back(checkedImage(rasterizeDrawList(*request.picture, request.pixels), request.pixels));
                if (!wanted())
                    break;
            }
            return images;
        });
    std::vector<QImage> images = co_await converting;
    co_return images;
}

} // namespace live2d_stage
