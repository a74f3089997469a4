/*
 * Flattens a posed puppet into the display list of a software-GPU command buffer. The setters just
 * store the matrix, viewport, sizes, textures and frame; drawModel then checks the frame and
 * device, copies the settings into the buffer, appends geometry and one mesh record per drawable,
 * and ends with the drawing sequence. It reads the puppet as the last update() left it, so
 * update() has to run first. startFrame must have named a buffer that is still recording and
 * belongs to the one device that the renderers share.
 */
#include "puppet_renderer.h"

#include "kit_error.h"
#include "puppet.h"
#include "rig_format.h"
#include "soft_objects.h"

#include <algorithm>
#include <cstring>

namespace puppet_kit {

namespace {

OvSoftDevice *g_device = nullptr;

std::uint32_t blendOf(std::uint8_t flags)
{
    // Additive is tested first, so it wins when a rig loaded without the consistency check carries
    // both blend bits.
    if (flags & rig_format::kBlendAdditive)
        return OV_SOFT_BLEND_ADDITIVE;
    if (flags & rig_format::kBlendMultiplicative)
        return OV_SOFT_BLEND_MULTIPLICATIVE;
    return OV_SOFT_BLEND_NORMAL;
}

} // namespace

void PuppetRenderer::setConstantSettings(OvSoftDevice *device, int)
{
    // Replaces the pointer and nothing else. A mask buffer kept on the previous device is not
    // released here, so call releaseAllDeviceState() first, while g_device still names that
    // device.
    g_device = device;
}

OvSoftDevice *PuppetRenderer::device()
{
    return g_device;
}

void PuppetRenderer::releaseAllDeviceState() noexcept
{
    // g_device stays set, so drawModel goes on accepting buffers of this device afterwards.
    if (g_device)
        mesh_raster::releaseMaskBuffer(*g_device);
}

PuppetRenderer *PuppetRenderer::create()
{
    return kitNew<PuppetRenderer>();
}

void PuppetRenderer::destroy(PuppetRenderer *renderer) noexcept
{
    kitDelete(renderer);
}

void PuppetRenderer::initialize(const Puppet &puppet)
{
    // Keeps the address alone, so the puppet must stay alive for as long as drawModel may be
    // called.
    m_puppet = &puppet;
}

bool PuppetRenderer::setClippingMaskBufferSize(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxMaskBufferSide || height > kMaxMaskBufferSide)
        return false;
    // The new size takes effect at the next drawModel, which passes it to ensureMaskBuffer.
    m_maskWidth = width;
    m_maskHeight = height;
    return true;
}

bool PuppetRenderer::bindTexture(int atlas, const void *texture)
{
    if (atlas < 0 || atlas >= kMaxAtlases)
        return false;
    m_textures[atlas] = texture;
    return true;
}

const void *PuppetRenderer::boundTexture(int atlas) const
{
    return atlas >= 0 && atlas < kMaxAtlases ? m_textures[atlas] : nullptr;
}

void PuppetRenderer::setMvpMatrix(const float matrix[16])
{
    std::copy(matrix, matrix + 16, m_mvp);
}

bool PuppetRenderer::setRenderTargetSize(int width, int height)
{
    if (width < 1 || height < 1)
        return false;
    m_targetWidth = width;
    m_targetHeight = height;
    return true;
}

void PuppetRenderer::startFrame(OvSoftCommandBuffer *buffer, OvSoftRenderPass *pass)
{
    m_buffer = buffer;
    m_pass = pass;
}

void PuppetRenderer::setRenderViewport(const float viewport[6])
{
    std::copy(viewport, viewport + 6, m_viewport);
}

void PuppetRenderer::drawModel()
{
    // These checks and the mask buffer come before the reset, so a call refused here leaves the
    // buffer's earlier list in place.
    if (!m_puppet)
        throw KitError("Renderer has no model");
    if (!m_buffer || !m_pass || !m_pass->colour)
        throw KitError("Renderer has no frame to draw into");
    if (!g_device || m_buffer->device != g_device)
        throw KitError("Command buffer belongs to another device");
    if (m_buffer->status != OV_SOFT_STATUS_RECORDING)
        throw KitError("Command buffer is no longer recording");
    mesh_raster::ensureMaskBuffer(*g_device, m_maskWidth, m_maskHeight);

    OvSoftCommandBuffer &buffer = *m_buffer;
    mesh_raster::resetCommandBuffer(buffer);
    buffer.pass = m_pass;
    std::copy(m_mvp, m_mvp + 16, buffer.matrix);
    buffer.targetWidth = m_targetWidth;
    buffer.targetHeight = m_targetHeight;
    std::copy(m_viewport, m_viewport + 6, buffer.viewport);
    buffer.maskWidth = m_maskWidth;
    buffer.maskHeight = m_maskHeight;

    const Puppet &puppet = *m_puppet;
    const int drawables = puppet.drawableCount();
    const float *m = m_mvp;
    for (int d = 0; d < drawables; ++d) {
        const auto vertexCount = std::uint32_t(puppet.vertexCount(d));
        const auto indexCount = std::uint32_t(puppet.indexCount(d));
        const auto maskCount = std::uint32_t(puppet.maskCount(d));
        // Taken before the appends below, so they mark where this drawable's own ranges begin.
        const std::uint32_t firstVertex = buffer.vertexCount, firstIndex = buffer.indexCount,
                            firstMask = buffer.maskCount;
        float *out = mesh_raster::appendVertices(buffer, vertexCount);
        const float *positions = puppet.positions(d);
        const float *uvs = puppet.uvs(d);
        for (std::uint32_t v = 0; v < vertexCount; ++v) {
            const float x = positions[2 * v], y = positions[2 * v + 1];
            // A zero w becomes 1 so that the division below stays defined. With m[0] = 2, m[12] =
            // -1, m[15] = 1 and the other terms 0, x = 0.75 gives (1.5 - 1) / 1 = 0.5.
            float w = m[3] * x + m[7] * y + m[15];
            if (w == 0.0f)
                w = 1.0f;
            out[4 * v] = (m[0] * x + m[4] * y + m[12]) / w;
            out[4 * v + 1] = (m[1] * x + m[5] * y + m[13]) / w;
            out[4 * v + 2] = uvs[2 * v];
            out[4 * v + 3] = uvs[2 * v + 1];
        }
        // The indices are copied unchanged and so stay relative to firstVertex, not to the start
        // of the buffer.
        if (indexCount)
            std::memcpy(mesh_raster::appendIndices(buffer, indexCount), puppet.indices(d), indexCount * sizeof(std::uint16_t));
        if (maskCount) {
            const std::int32_t *masks = puppet.masks(d);
            std::uint32_t *target = mesh_raster::appendMasks(buffer, maskCount);
            for (std::uint32_t i = 0; i < maskCount; ++i)
                target[i] = std::uint32_t(masks[i]);
        }
        // Hidden drawables get a mesh too. That keeps mesh numbers equal to drawable numbers,
        // which the mask indices and the drawing sequence refer to.
        OvSoftMesh &mesh = *mesh_raster::appendMesh(buffer);
        // An atlas with no texture bound gives null here, and the mesh is still recorded.
        mesh.texture = static_cast<const OvSoftTexture *>(boundTexture(puppet.textureIndex(d)));
        mesh.firstVertex = firstVertex;
        mesh.vertexCount = vertexCount;
        mesh.firstIndex = firstIndex;
        mesh.indexCount = indexCount;
        mesh.firstMask = firstMask;
        mesh.maskCount = maskCount;
        mesh.blend = blendOf(puppet.constantFlags(d));
        mesh.flags = (puppet.constantFlags(d) & rig_format::kInvertedMask) ? OV_SOFT_MESH_INVERTED_MASK : 0u;
        mesh.opacity = puppet.opacity(d);
        std::copy(puppet.multiplyColor(d), puppet.multiplyColor(d) + 4, mesh.multiplyColor);
        std::copy(puppet.screenColor(d), puppet.screenColor(d) + 4, mesh.screenColor);
    }

    // Render orders are ranks: invert them into a drawing sequence of the visible drawables.
    std::uint32_t *sequence = drawables > 0 ? mesh_raster::appendDraws(buffer, std::uint32_t(drawables)) : nullptr;
    const std::int32_t *ranks = puppet.renderOrders();
    // The ranks must be a permutation of 0 to drawables - 1, or a slot would stay unfilled. Ranks
    // {2, 0, 1} give the sequence {1, 2, 0}.
    for (int d = 0; d < drawables; ++d)
        sequence[ranks[d]] = std::uint32_t(d);
    std::uint32_t visible = 0;
    // Compacts in place: visible never runs ahead of rank, so no entry is overwritten before it is
    // read. With drawable 2 hidden, {1, 2, 0} becomes {1, 0} and the count is 2.
    for (int rank = 0; rank < drawables; ++rank) {
        const std::uint32_t d = sequence[rank];
        if (puppet.dynamicFlags(int(d)) & Puppet::Visible)
            sequence[visible++] = d;
    }
    buffer.drawCount = visible;
}

} // namespace puppet_kit
