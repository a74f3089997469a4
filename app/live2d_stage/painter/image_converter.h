#pragma once

#include "live2d_stage/canvas/draw_list.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QImage>
#include <QSize>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace live2d_stage {

// A conversion that ended without the image it was asked for.
class ImageConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One picture of a frame and the pixels its image must have.
struct ConversionRequest
{
    DrawListPtr picture;
    QSize pixels;
};

// Tells whether the rest of a frame is still wanted. Safe to call from any thread.
using StillWanted = std::function<bool()>;

// Turns recorded pictures into images of exactly the given pixels, later. A failure travels in
// the future.
class ImageConverter
{
public:
    virtual ~ImageConverter() = default;
    virtual QFuture<QImage> convert(DrawListPtr picture, QSize pixels) = 0;

    // The images of a frame's pictures in order, each converted once the one before it is done
    // and only while wanted() says so after each; fewer images than pictures when it stopped.
    // Throws ImageConversionError for an image of another size than asked for. By default one
    // convert() after another, with wanted() asked on the calling thread.
    virtual QCoro::Task<std::vector<QImage>> convertFrame(std::vector<ConversionRequest> requests, StillWanted wanted);
};

// The image, when it has the pixels asked for; ImageConversionError otherwise.
QImage checkedImage(QImage image, QSize pixels);

// Rasterises on the global thread pool: a frame's pictures one after another in one job, so a
// frame costs one hand-off to the worker and one back. The pictures and all they hold are
// shared and never changed, so the worker needs no copy of anything.
class WorkerImageConverter final : public ImageConverter
{
public:
    QFuture<QImage> convert(DrawListPtr picture, QSize pixels) override;
    QCoro::Task<std::vector<QImage>> convertFrame(std::vector<ConversionRequest> requests, StillWanted wanted) override;
};

} // namespace live2d_stage
