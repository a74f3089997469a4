/*
 * Draws a scene into a pooled pixel buffer and reads the presented frame back for snapshots.
 * renderFrame() checks the size, takes a buffer, wipes its old ink, hands the parameters to the
 * scene table and commits the recorded commands. The buffer is presented only after the commands
 * have completed, so a failure on the way does not replace the frame on show. The pool, depth
 * target and parameter batch stay in the texture's resources between frames.
 */
#include "frame_rendering.h"

#include "channel_arguments.h"
#include "ov_live_texture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using platform::EncodableMap;
using platform::EncodableValue;
namespace args = channel_arguments;

constexpr int kMaxSide = 4096;
// This limit is stricter than two full sides: 4096 x 1953 passes with 7999488 pixels, while 4096 x
// 1954 is refused.
constexpr std::int64_t kMaxPixels = 8000000;
constexpr std::size_t kMaxParameters = 1024;

// Fills batch with the frame's parameters. The ids' texts of the batch before are kept for the
// ids that come again at the same place: a scene is sent the same ids frame after frame.
void readBatch(const EncodableValue &arguments, ParameterBatch &batch)
{
    const auto ids = args::list(args::entry(arguments, "ids"));
    const auto values = args::bytes(args::entry(arguments, "values"));
    const auto blends = args::bytes(args::entry(arguments, "blends"));
    const std::size_t count = ids.size();
    // Missing values or blends count as 0 bytes, so a frame without ids may leave them out. Three
    // ids need exactly 24 bytes of values and 12 of blends.
    require(count <= kMaxParameters && (values ? values->size() : 0) == count * sizeof(double)
                && (blends ? blends->size() : 0) == count * sizeof(std::int32_t),
            "Invalid parameter batch");
    // Names and texts are shortened together because the same index must mean the same id in both.
    if (batch.names.size() > count) {
        batch.names.resize(count);
        batch.texts.resize(count);
    }
    for (std::size_t at = 0; at < count; ++at) {
        const QString *name = ids[at].as<QString>();
        require(name, "Invalid parameter batch");
        // The index never passes the end of names: it either meets a kept entry or appends exactly
        // one.
        if (at == batch.names.size()) {
            batch.texts.push_back(name->toUtf8());
            batch.names.push_back(*name);
        } else if (batch.names[at] != *name) {
            batch.texts[at] = name->toUtf8();
            batch.names[at] = *name;
        }
    }
    // The pointers are gathered only after the texts are final, since replacing a text changes its
    // address. They borrow from batch.texts and hold until the next batch changes it.
    batch.ids.clear();
    for (const QByteArray &text : batch.texts)
        batch.ids.push_back(text.constData());
    // Copied out: the channel's bytes need not be aligned for doubles.
    batch.values.resize(count);
    batch.blends.resize(count);
    // With no ids, values and blends may be empty optionals, which must not be dereferenced.
    if (count) {
        std::memcpy(batch.values.data(), values->data(), values->size());
        std::memcpy(batch.blends.data(), blends->data(), blends->size());
    }
}

// Pool and depth target for the size, reused while it stays the same.
void prepareOutput(LiveTextureResources &r, int width, int height)
{
    if (r.pool && r.depth && r.width == width && r.height == height)
        return;
    // The old pair is let go before the new one is made, so the resources never hold both sizes at
    // once. The size is recorded last, once both parts exist; after a failed allocation the next
    // frame tries again.
    r.pool.reset();
    r.depth.reset();
    r.width = r.height = 0;
    r.pool.reset(new (std::nothrow) PixelBufferPool(width, height));
    require(bool(r.pool), "Cannot allocate output pool");
    r.depth.reset(mesh_raster::createTexture(softDevice(), OV_SOFT_FORMAT_DEPTH32F, width, height));
    require(bool(r.depth), "Cannot allocate depth target");
    r.width = width;
    r.height = height;
}

void clearInk(PixelBuffer &buffer)
{
    const PixelBuffer::Area &ink = buffer.inked();
    // The box is cut to the buffer, with x1 and y1 exclusive. Ink from x 10 to 30 and y 5 to 8
    // clears rows 5, 6 and 7, each with 80 bytes from byte 40.
    const int x0 = std::max(ink.x0, 0), y0 = std::max(ink.y0, 0);
    const int x1 = std::min(ink.x1, buffer.width()), y1 = std::min(ink.y1, buffer.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; ++y)
        std::memset(buffer.pixels() + std::ptrdiff_t(y) * buffer.stride() + 4 * x0, 0, std::size_t(x1 - x0) * 4u);
}

double microsecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    // Counting in nanoseconds first keeps the fraction: 1500 ns gives 1.5.
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1e3;
}

} // namespace

FrameOutcome renderFrame(OVLiveTexture &texture, const EncodableValue &arguments)
{
    LiveTextureResources &r = texture.resources();
    require(r.scene, "Renderer disposed");
    const std::int64_t width = args::integer(args::entry(arguments, "width"));
    const std::int64_t height = args::integer(args::entry(arguments, "height"));
    // The sides are tested before the product, so the multiplication sees only small numbers and
    // cannot overflow.
    require(width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide && width * height <= kMaxPixels,
            "Invalid output size");
    prepareOutput(r, int(width), int(height));

    std::shared_ptr<PixelBuffer> buffer;
    const PixelBufferPool::Status status = r.pool->acquire(buffer);
    // This return comes before the parameters are read, so the skipped frame's values and delta do
    // not reach the scene.
    if (status == PixelBufferPool::Status::WouldExceedThreshold)
        return {EncodableMap{{"paused", true}}, false};
    require(status == PixelBufferPool::Status::Acquired, "Cannot acquire output buffer");
    mesh_raster::TexturePtr target = r.cache->wrap(*buffer);
    require(bool(target), "Cannot bridge IOSurface to Metal");

    // Outside its last frame's ink the buffer is transparent still: clearing that box alone
    // leaves the same pixels as clearing it all.
    clearInk(*buffer);
    OvSoftRenderPass pass{};
    pass.colour = target.get();
    // The colour is kept because clearInk() has already wiped the old drawing. The depth target is
    // shared by all buffers of the pool and still holds the previous frame's depths, so it has to
    // be cleared each time.
    pass.colourLoad = OV_SOFT_LOAD_KEEP;
    pass.depth = r.depth.get();
    pass.depthLoad = OV_SOFT_LOAD_CLEAR;
    pass.clearDepth = 1.0f;

    ParameterBatch &batch = r.batch;
    readBatch(arguments, batch);
    mesh_raster::CommandBufferPtr commands = r.commands->makeCommandBuffer();
    require(bool(commands), "Metal command failed");
    OvGpuFrame frame{};
    // These pointers borrow from the batch in the resources, which must stay unchanged until
    // render() returns.
    frame.ids = batch.ids.empty() ? nullptr : batch.ids.data();
    frame.values = batch.values.empty() ? nullptr : batch.values.data();
    frame.blends = batch.blends.empty() ? nullptr : batch.blends.data();
    frame.count = std::int32_t(batch.ids.size());
    frame.width = std::int32_t(width);
    frame.height = std::int32_t(height);
    frame.delta = args::real(args::entry(arguments, "delta"));
    frame.commandBuffer = commands.get();
    frame.renderPass = &pass;
    double timings[2] = {0, 0};
    // A refusal throws here, before commit(), so the commands of a refused frame are not
    // submitted.
    requireAccepted(r.api->render(r.scene, &frame, timings) == 1, *r.api);

    // These two times enclose commit() alone; the reply sends the difference as presentMicros, and
    // the later present() call is not part of it.
    const auto ta = std::chrono::steady_clock::now();
    mesh_raster::ClipRect drawn;
    r.commands->commit(*commands, &drawn);
    const auto tb = std::chrono::steady_clock::now();
    // The status is read straight after commit(), so this code relies on the work being finished
    // when commit() returns.
    require(commands->status == OV_SOFT_STATUS_COMPLETED, "Metal command failed");
    // The pass cleared the buffer to transparent: only the meshes' box holds ink.
    buffer->setInked({drawn.x0, drawn.y0, drawn.x1, drawn.y1});
    // The wrapper around the buffer is dropped before the buffer itself is handed over. The ink
    // box had to be set by then, as clearInk() relies on it when the buffer comes round again.
    target.reset();
    texture.present(std::move(buffer));
    return {EncodableMap{
                {"updateMicros", timings[0]},
                {"submitMicros", timings[1]},
                {"presentMicros", microsecondsBetween(ta, tb)},
                {"width", std::int32_t(width)},
                {"height", std::int32_t(height)},
            },
            true};
}

QByteArray snapshotFrame(OVLiveTexture &texture)
{
    require(texture.resources().scene, "Renderer disposed");
    // Holding the shared pointer keeps this buffer alive for the whole copy.
    const std::shared_ptr<PixelBuffer> frame = texture.copyPixelBuffer();
    require(bool(frame), "No completed frame");
    const int width = frame->width(), height = frame->height();
    // The bytes can start uninitialised because the loops below write every one of them.
    QByteArray rgba(qsizetype(width) * height * 4, Qt::Uninitialized);
    auto *out = reinterpret_cast<std::uint8_t *>(rgba.data());
    for (int row = 0; row < height; ++row) {
        // Rows are taken in reverse: with a height of 3, output row 0 comes from buffer row 2.
        const std::uint8_t *in = frame->pixels() + std::ptrdiff_t(height - 1 - row) * frame->stride();
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            // The first and third bytes trade places, so 10, 20, 30, 255 becomes 30, 20, 10, 255.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return rgba;
}
