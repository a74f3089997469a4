#pragma once

#include "kit_memory.h"

#include "orvessa_gpu_soft.h"

#include <cstdint>

namespace puppet_kit {

class Puppet;

// Draws one puppet on the software GPU: which texture each atlas index samples, alpha mode,
// clipping-mask buffer, projection and target size, and the recording of the puppet's draw
// into a frame's command buffer. A renderer never owns the puppet, the textures, the command
// buffer or the pass. Drawing assumes premultiplied atlases.
class PuppetRenderer
{
public:
    static constexpr int kMaxAtlases = 64;
    static constexpr int kMaxMaskBufferSide = 4096;

    // The device every renderer records for; the kit knows one at a time.
    static void setConstantSettings(OvSoftDevice *device, int bufferSetCount);
    static OvSoftDevice *device();
    // Drops what the kit keeps on its device (the clipping-mask buffer); the next recording
    // makes it again.
    static void releaseAllDeviceState() noexcept;

    static PuppetRenderer *create();
    static void destroy(PuppetRenderer *renderer) noexcept;

    void initialize(const Puppet &puppet);
    const Puppet *puppet() const { return m_puppet; }

    void setPremultipliedAlpha(bool on) { m_premultipliedAlpha = on; }
    bool isPremultipliedAlpha() const { return m_premultipliedAlpha; }
    void setHighPrecisionMask(bool on) { m_highPrecisionMask = on; }
    bool isHighPrecisionMask() const { return m_highPrecisionMask; }

    // False (and nothing changed) for a side outside 1..kMaxMaskBufferSide.
    bool setClippingMaskBufferSize(int width, int height);
    int clippingMaskBufferWidth() const { return m_maskWidth; }
    int clippingMaskBufferHeight() const { return m_maskHeight; }

    // False for an index outside 0..kMaxAtlases-1; a null texture unbinds.
    bool bindTexture(int atlas, const void *texture);
    const void *boundTexture(int atlas) const;

    // Column-major 4 x 4 model-view-projection matrix.
    void setMvpMatrix(const float matrix[16]);
    const float *mvpMatrix() const { return m_mvp; }

    // False (and nothing changed) for a side below 1.
    bool setRenderTargetSize(int width, int height);
    int renderTargetWidth() const { return m_targetWidth; }
    int renderTargetHeight() const { return m_targetHeight; }

    // The frame the next drawModel records into, and its viewport: x, y, width, height, near, far.
    void startFrame(OvSoftCommandBuffer *buffer, OvSoftRenderPass *pass);
    void setRenderViewport(const float viewport[6]);

    // Replaces the frame's display list with this puppet's draw: every drawable's vertices in
    // clip space, texture coordinates, indices, masks, colours, blend and texture; drawables
    // visible after the last update in render order. Throws KitError, or std::bad_alloc when
    // the list cannot grow.
    void drawModel();

private:
    const Puppet *m_puppet = nullptr;
    bool m_premultipliedAlpha = false;
    bool m_highPrecisionMask = false;
    int m_maskWidth = 256;
    int m_maskHeight = 256;
    int m_targetWidth = 0;
    int m_targetHeight = 0;
    float m_mvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m_viewport[6] = {};
    OvSoftCommandBuffer *m_buffer = nullptr;
    OvSoftRenderPass *m_pass = nullptr;
    const void *m_textures[kMaxAtlases] = {};
};

} // namespace puppet_kit
