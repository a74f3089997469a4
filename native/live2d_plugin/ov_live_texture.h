#pragma once

#include "pixel_buffer_pool.h"
#include "soft_gpu.h"

#include "embedding/texture_registry.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// A frame's parameters as the scene table reads them: ids as UTF-8 texts (names holds them
// as they came), values and blend modes. Kept from frame to frame for its storage.
struct ParameterBatch
{
    std::vector<QString> names;
    std::vector<QByteArray> texts;
    std::vector<const char *> ids; // into texts
    std::vector<double> values;
    std::vector<std::int32_t> blends;
};

// What a texture holds for drawing. Touched only on the render queue.
struct LiveTextureResources
{
    const OvGpuApi *api = nullptr;
    OvGpuScene *scene = nullptr;
    std::unique_ptr<PixelBufferPool> pool;
    std::unique_ptr<SoftTextureCache> cache;
    mesh_raster::TexturePtr depth;
    std::unique_ptr<SoftCommandQueue> commands;
    std::vector<mesh_raster::TexturePtr> atlases; // in binding order
    int width = 0;                                 // of pool and depth, 0 before the first frame
    int height = 0;
    ParameterBatch batch;                          // of the frame drawn last
};

// One scene's output texture: the UI pulls its latest completed frame, the render queue draws
// the next one.
class OVLiveTexture final : public platform::ExternalTexture
{
public:
    OVLiveTexture() = default;
    // Never destroys the scene: only close() does.
    ~OVLiveTexture() override = default;

    qint64 textureId() const { return m_textureId.load(); }
    // Once, on the main thread, before any work for the texture is queued.
    void setTextureId(qint64 id) { m_textureId.store(id); }

    LiveTextureResources &resources() { return m_resources; }

    // The latest completed frame, held once more, or null before the first.
    std::shared_ptr<PixelBuffer> copyPixelBuffer();
    // The same frame for the UI: an image over the buffer's memory that holds the buffer until
    // the image (and every copy of it) is gone, so a shown frame is never drawn over.
    QImage copyFrame() override;
    QImage copyFrameWithInk(QRect &inked) override;
    // Makes buffer the latest completed frame.
    void present(std::shared_ptr<PixelBuffer> buffer);

    // Destroys the scene and releases every frame, buffer and GPU object. On the render queue;
    // safe to repeat.
    void close();

private:
    std::atomic<qint64> m_textureId{0};
    LiveTextureResources m_resources;
    std::mutex m_frameLock;
    std::shared_ptr<PixelBuffer> m_front; // guarded by m_frameLock
};
