/*
 * Executes a recorded command buffer on the CPU. It checks target, viewport and ranges before
 * touching a pixel, clears the target if asked, then draws the listed meshes in order. A masked
 * mesh first has its mask set rasterised into the coverage buffer that belongs to the device, and
 * that result is reused while the next masked mesh needs the same set over the same box. Since the
 * coverage buffer is shared without a lock, two recordings with masks must not run on one device
 * at the same time.
 */
#include "command_executor.h"

#include "mesh_drawer.h"
#include "soft_objects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace mesh_raster {

namespace {

// The stride test makes sure that a row holds all its pixels at 4 bytes each: a width of 100 needs
// a stride of at least 400.
bool isColourTarget(const OvSoftTexture *texture)
{
    return texture && (texture->format == OV_SOFT_FORMAT_BGRA8 || texture->format == OV_SOFT_FORMAT_RGBA8)
           && texture->levelCount >= 1 && texture->levels[0].pixels && texture->levels[0].width > 0
           && texture->levels[0].height > 0 && texture->levels[0].stride >= 4 * texture->levels[0].width;
}

// A mesh whose texture fails this test is skipped, while the rest of the recording is still drawn.
// The upper limit on levelCount matters because the level arrays in PassRunner have
// OV_SOFT_MAX_LEVELS entries.
bool isAtlas(const OvSoftTexture *texture)
{
    if (!texture || texture->format != OV_SOFT_FORMAT_RGBA8 || texture->levelCount < 1
        || texture->levelCount > OV_SOFT_MAX_LEVELS)
        return false;
    for (int level = 0; level < texture->levelCount; ++level) {
        const OvSoftLevel &l = texture->levels[level];
        if (!l.pixels || l.width < 1 || l.height < 1 || l.stride < 4 * l.width)
            return false;
    }
    return true;
}

bool within(std::uint32_t first, std::uint32_t count, std::uint32_t size)
{
    // Adds in 64 bits because a 32-bit sum could wrap: first 4294967295 with count 2 would become
    // 1 and pass.
    return std::uint64_t(first) + count <= size;
}

// Every range and index of the display list points inside it.
bool isWellFormed(const OvSoftCommandBuffer &buffer)
{
    // The vertex numbers in buffer.indices are not compared with anything here; they go to the
    // drawer together with the mesh's vertex count.
    for (std::uint32_t m = 0; m < buffer.meshCount; ++m) {
        const OvSoftMesh &mesh = buffer.meshes[m];
        if (!within(mesh.firstVertex, mesh.vertexCount, buffer.vertexCount)
            || !within(mesh.firstIndex, mesh.indexCount, buffer.indexCount)
            || !within(mesh.firstMask, mesh.maskCount, buffer.maskCount))
            return false;
    }
    // Masks and draws hold mesh numbers, which the pass later uses as subscripts without another
    // test.
    for (std::uint32_t i = 0; i < buffer.maskCount; ++i) {
        if (buffer.masks[i] >= buffer.meshCount)
            return false;
    }
    for (std::uint32_t i = 0; i < buffer.drawCount; ++i) {
        if (buffer.draws[i] >= buffer.meshCount)
            return false;
    }
    return true;
}

// The viewport is x, y, width, height. The bound of 1e7 lets PassRunner convert the edges to int:
// even x plus width stays near 2e7.
bool hasViewport(const OvSoftCommandBuffer &buffer)
{
    const float *v = buffer.viewport;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e7f)
            return false;
    }
    return v[2] > 0 && v[3] > 0;
}

// Looks only at meshes in the draw list, so a mask set on an undrawn mesh does not call for a mask
// buffer. Must run after isWellFormed(), since it subscripts meshes with the draw entries.
bool drawsMasks(const OvSoftCommandBuffer &buffer)
{
    for (std::uint32_t i = 0; i < buffer.drawCount; ++i) {
        if (buffer.meshes[buffer.draws[i]].maskCount > 0)
            return true;
    }
    return false;
}

// Fills the whole target, not just the viewport, and leaves any padding between rows alone.
void clear(const Surface &target, const float colour[4])
{
    std::uint8_t bytes[4];
    // NaN and infinity count as 0; other values are clamped and rounded, so 0.5 becomes 127.5 and
    // then 128.
    for (int c = 0; c < 4; ++c)
        bytes[c] = std::uint8_t(std::lround(std::clamp(std::isfinite(colour[c]) ? colour[c] : 0.0f, 0.0f, 1.0f) * 255.0f));
    if (target.order == ChannelOrder::Bgra)
        std::swap(bytes[0], bytes[2]);
    for (int y = 0; y < target.height; ++y) {
        std::uint8_t *row = target.pixels + y * target.stride;
        if ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) == 0) {
            std::memset(row, 0, std::size_t(target.width) * 4u);
            continue;
        }
        for (int x = 0; x < target.width; ++x)
            std::memcpy(row + 4 * x, bytes, 4);
    }
}

Shading shadingOf(const OvSoftMesh &mesh)
{
    Shading shading;
    for (int c = 0; c < 3; ++c) {
        shading.multiply[c] = mesh.multiplyColor[c];
        shading.screen[c] = mesh.screenColor[c];
    }
    shading.opacity = mesh.opacity;
    // Any blend value other than the two named here is drawn as Normal.
    shading.blend = mesh.blend == OV_SOFT_BLEND_ADDITIVE         ? Blend::Additive
                    : mesh.blend == OV_SOFT_BLEND_MULTIPLICATIVE ? Blend::Multiplicative
                                                                 : Blend::Normal;
    return shading;
}

// One pass: the vertices in target pixels, and the mask set drawn last, kept while the next
// masked mesh uses the same set.
class PassRunner
{
public:
    PassRunner(const OvSoftCommandBuffer &buffer, const Surface &target) : m_buffer(buffer), m_target(target)
    {
        const float *v = buffer.viewport;
        // Rounds outwards so that partly covered pixels stay in: x 10.5 with width 20.2 ends at
        // 30.7 and gives columns 10 to 30, with 31 as the open end. The next statement cuts this
        // to the target.
        m_clip = {int(std::floor(v[0])), int(std::floor(v[1])), int(std::ceil(v[0] + v[2])), int(std::ceil(v[1] + v[3]))};
        m_clip = {std::max(m_clip.x0, 0), std::max(m_clip.y0, 0), std::min(m_clip.x1, target.width),
                  std::min(m_clip.y1, target.height)};
        m_vertices.resize(buffer.vertexCount);
        for (std::uint32_t i = 0; i < buffer.vertexCount; ++i) {
            // Four floats a vertex: x and y in clip space, then u and v. With a viewport of 0, 0,
            // 200, 100 the point (0, 0.5) lands at x 100, y 25.
            const float *in = buffer.vertices + 4 * i;
            // Clip space has y up; rows count down. The model's v counts up from the atlas's bottom.
            m_vertices[i] = {v[0] + (in[0] + 1.0f) * 0.5f * v[2], v[1] + (1.0f - in[1]) * 0.5f * v[3], in[2], 1.0f - in[3]};
        }
    }

    // Returns the box the drawn meshes span.
    ClipRect run()
    {
        ClipRect drawn;
        for (std::uint32_t i = 0; i < m_buffer.drawCount; ++i) {
            const std::uint32_t index = m_buffer.draws[i];
            const OvSoftMesh &mesh = m_buffer.meshes[index];
            MipChain chain;
            if (!chainOf(mesh, chain, m_levels))
                continue;
            // Taken after the atlas test so that a skipped mesh does not widen the reported box.
            const ClipRect spanned = spanOf(&index, 1);
            if (!spanned.isEmpty())
                drawn = drawn.isEmpty() ? spanned
                                        : ClipRect{std::min(drawn.x0, spanned.x0), std::min(drawn.y0, spanned.y0),
                                                   std::max(drawn.x1, spanned.x1), std::max(drawn.y1, spanned.y1)};
            const MeshView view{m_vertices.data() + mesh.firstVertex, int(mesh.vertexCount),
                                m_buffer.indices + mesh.firstIndex, int(mesh.indexCount)};
            if (mesh.maskCount == 0) {
                drawMesh(m_target, m_clip, view, chain, shadingOf(mesh));
                continue;
            }
            // A copy of the cached mask, so setting inverted below does not alter the cache, and
            // one coverage image can serve both a normal and an inverted mesh.
            MaskView mask = maskFor(m_buffer.masks + mesh.firstMask, mesh.maskCount, spanned);
            mask.inverted = (mesh.flags & OV_SOFT_MESH_INVERTED_MASK) != 0;
            drawMesh(m_target, m_clip, view, chain, shadingOf(mesh), &mask);
        }
        return drawn;
    }

private:
    static bool chainOf(const OvSoftMesh &mesh, MipChain &chain, TextureLevel *levels)
    {
        if (!isAtlas(mesh.texture))
            return false;
        chain = mipChainOf(*mesh.texture, levels);
        return true;
    }

    // The pixels that the meshes' vertices span, a pixel wider all round, within the clip.
    ClipRect spanOf(const std::uint32_t *meshes, std::uint32_t count) const
    {
        // Starting from reversed infinities means that a set with no finite vertex keeps min above
        // max and yields the empty box below.
        float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (std::uint32_t i = 0; i < count; ++i) {
            const OvSoftMesh &mesh = m_buffer.meshes[meshes[i]];
            if (!isAtlas(mesh.texture))
                continue;
            for (std::uint32_t v = 0; v < mesh.vertexCount; ++v) {
                const MeshVertex &p = m_vertices[mesh.firstVertex + v];
                if (!std::isfinite(p.x) || !std::isfinite(p.y))
                    continue;
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
        }
        if (!(minX <= maxX && minY <= maxY))
            return {};
        // Vertices from x 3.4 to 7.2 give 2 to 9 before the clip is applied: floor and ceil make
        // it 3 to 8, then one pixel is added on each side.
        return {std::max(m_clip.x0, int(std::max(std::floor(minX) - 1.0f, -1e9f))),
                std::max(m_clip.y0, int(std::max(std::floor(minY) - 1.0f, -1e9f))),
                std::min(m_clip.x1, int(std::min(std::ceil(maxX) + 1.0f, 1e9f))),
                std::min(m_clip.y1, int(std::min(std::ceil(maxY) + 1.0f, 1e9f)))};
    }

    // Target pixels to add on each side of an extent so that it still reaches one buffer texel
    // past itself once squeezed into side texels.
    static int marginFor(int extent, int side)
    {
        // The extent fits with one texel to spare on both sides, so nothing is squeezed and one
        // pixel is one texel.
        if (extent + 2 <= side)
            return 1;
        // The extent divided by side - 2, rounded up, plus one. An extent of 300 in 128 texels
        // gives 425 / 126 = 3, plus 1 = 4; the 308 pixels then take about 2.4 to a texel, which
        // the margin of 4 covers. The max() keeps the divisor at 1 or more for tiny sides.
        return (extent + std::max(1, side - 2) - 1) / std::max(1, side - 2) + 1;
    }

    // The set's coverage over the box where it meets the drawn mesh (outside it the coverage is
    // 0 and nothing of the mesh is there to clip), 1:1 with the target while the box fits the
    // mask buffer and squeezed into it when it does not. Kept for the next mesh that needs the
    // same set over the same box.
    MaskView maskFor(const std::uint32_t *set, std::uint32_t count, const ClipRect &drawn)
    {
        const ClipRect spanned = spanOf(set, count);
        // Limiting the box to the drawn mesh leaves more mask texels for the part that matters. It
        // also makes the box part of the cache key, so the same set under another mesh is usually
        // drawn again.
        const ClipRect box{std::max(spanned.x0, drawn.x0), std::max(spanned.y0, drawn.y0),
                           std::min(spanned.x1, drawn.x1), std::min(spanned.y1, drawn.y1)};
        // Only one set is remembered because the next one overwrites the same device pixels. The
        // comparison follows the order of the set, so the same masks listed differently are
        // redrawn.
        if (m_maskSet.size() == count && std::equal(m_maskSet.begin(), m_maskSet.end(), set)
            && box.x0 == m_maskBox.x0 && box.y0 == m_maskBox.y0 && box.x1 == m_maskBox.x1 && box.y1 == m_maskBox.y1)
            return m_mask;
        // The key is stored before the empty-box return, so an empty result is remembered too.
        m_maskSet.assign(set, set + count);
        m_maskBox = box;
        m_mask = {};
        if (box.isEmpty())
            return m_mask;
        // Read back bilinearly, coverage near the box's edge takes in the texels around it: the
        // buffer reaches a texel (squeezed or not) past the box on every side.
        const int marginX = marginFor(box.x1 - box.x0, m_buffer.maskWidth);
        const int marginY = marginFor(box.y1 - box.y0, m_buffer.maskHeight);
        const int x0 = box.x0 - marginX, y0 = box.y0 - marginY, x1 = box.x1 + marginX, y1 = box.y1 + marginY;
        OvSoftDevice &device = *m_buffer.device;
        // With a 128-texel mask buffer, a box 100 wide becomes 102 with its margins and keeps
        // scale 1, while a box 300 wide becomes 308, uses all 128 texels and gets scale 2.40625.
        const int width = std::min(x1 - x0, m_buffer.maskWidth), height = std::min(y1 - y0, m_buffer.maskHeight);
        const float scaleX = float(x1 - x0) / float(width), scaleY = float(y1 - y0) / float(height);
        // The stride is the device buffer's own width, which may exceed the recorded mask width;
        // executeCommandBuffer() has checked that it is not smaller.
        const CoverageImage image{device.maskPixels, width, height, device.maskWidth};
        // The masks of a set accumulate in one image, so what an earlier set left in the used part
        // has to be wiped first.
        for (int y = 0; y < height; ++y)
            std::memset(image.pixels + y * image.stride, 0, std::size_t(width));
        for (std::uint32_t i = 0; i < count; ++i) {
            const OvSoftMesh &mesh = m_buffer.meshes[set[i]];
            MipChain chain;
            if (!chainOf(mesh, chain, m_maskLevels))
                continue;
            m_maskVertices.resize(mesh.vertexCount);
            for (std::uint32_t v = 0; v < mesh.vertexCount; ++v) {
                const MeshVertex &p = m_vertices[mesh.firstVertex + v];
                // Moves the vertex into mask texels, in a scratch array because m_vertices still
                // serves the target. With x0 96 and scale 2.40625, x 192.25 lands at 40.
                m_maskVertices[v] = {(p.x - float(x0)) / scaleX, (p.y - float(y0)) / scaleY, p.u, p.v};
            }
            drawCoverage(image, {0, 0, width, height},
                         {m_maskVertices.data(), int(mesh.vertexCount), m_buffer.indices + mesh.firstIndex,
                          int(mesh.indexCount)},
                         chain);
        }
        // Origin and scale record the mapping used above, so that a target pixel can be matched to
        // its mask texel.
        m_mask.image = image;
        m_mask.originX = float(x0);
        m_mask.originY = float(y0);
        m_mask.scaleX = scaleX;
        m_mask.scaleY = scaleY;
        return m_mask;
    }

    // Both references must outlive the runner, which is used as a temporary within
    // executeCommandBuffer().
    const OvSoftCommandBuffer &m_buffer;
    const Surface &m_target;
    ClipRect m_clip;
    std::vector<MeshVertex> m_vertices;
    std::vector<MeshVertex> m_maskVertices;
    // The set and the box are the key for the coverage described by m_mask.
    std::vector<std::uint32_t> m_maskSet;
    ClipRect m_maskBox;
    MaskView m_mask;
    // The drawn mesh's levels and those of the mask being drawn while it waits.
    TextureLevel m_levels[OV_SOFT_MAX_LEVELS];
    TextureLevel m_maskLevels[OV_SOFT_MAX_LEVELS];
};

bool fail(OvSoftCommandBuffer &buffer)
{
    buffer.status = OV_SOFT_STATUS_ERROR;
    // The device may be missing here, since its absence can be the very reason for the failure.
    if (buffer.device)
        std::atomic_ref<std::int64_t>(buffer.device->failedBuffers).fetch_add(1, std::memory_order_relaxed);
    return false;
}

} // namespace

bool executeCommandBuffer(OvSoftCommandBuffer &buffer, ClipRect *drawn)
{
    if (drawn)
        *drawn = {};
    const OvSoftRenderPass *pass = buffer.pass;
    // Requiring RECORDING lets a buffer run once: executing a completed one again turns its status
    // to ERROR. The null test on pass must stay ahead of the use of pass->colour.
    if (buffer.status != OV_SOFT_STATUS_RECORDING || !pass || !isColourTarget(pass->colour) || !hasViewport(buffer)
        || !isWellFormed(buffer))
        return fail(buffer);
    // Only masks need the device's memory, so a recording without them runs even with no device.
    // The sizes are compared because maskFor() writes up to maskWidth by maskHeight texels.
    if (drawsMasks(buffer)
        && (!buffer.device || !buffer.device->maskPixels || buffer.maskWidth < 1 || buffer.maskHeight < 1
            || buffer.device->maskWidth < buffer.maskWidth || buffer.device->maskHeight < buffer.maskHeight))
        return fail(buffer);
    const OvSoftLevel &level = pass->colour->levels[0];
    const Surface target{level.pixels, level.width, level.height, level.stride,
                         pass->colour->format == OV_SOFT_FORMAT_BGRA8 ? ChannelOrder::Bgra : ChannelOrder::Rgba};
    // With any other load action the target's existing pixels stay and the meshes are blended over
    // them.
    if (pass->colourLoad == OV_SOFT_LOAD_CLEAR)
        clear(target, pass->clearColour);
    // Covers the meshes only: a clear changes pixels outside this box without being reported in
    // it.
    const ClipRect spanned = PassRunner(buffer, target).run();
    if (drawn)
        *drawn = spanned;
    buffer.status = OV_SOFT_STATUS_COMPLETED;
    if (buffer.device)
        std::atomic_ref<std::int64_t>(buffer.device->committedBuffers).fetch_add(1, std::memory_order_relaxed);
    return true;
}

} // namespace mesh_raster
