/*
 * Replays a recorded list of drawing commands onto a premultiplied ARGB32 image, on the calling
 * thread's own account. Two stacks carry the replay: states hold transform and clip, layers hold
 * the images drawn into. Save pushes a state, SaveLayer pushes onto both stacks, and restoring
 * such a state composites its layer onto the one below. Clips stay in target pixels; only a draw
 * shifts them, with the vertices, into the pixels of its layer.
 */
#include "live2d_stage/canvas/soft_canvas.h"

#include "live2d_stage/canvas/image_memory_pool.h"

#include "image_compositor.h"
#include "mesh_drawer.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace live2d_stage {

namespace {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "premultiplied ARGB32 is read as BGRA bytes");

// x' = sx x + tx, y' = sy y + ty.
struct Transform
{
    double sx = 1, sy = 1, tx = 0, ty = 0;
};

// An edge at 2.5 gives 2, whose centre lies exactly there; 2.6 gives 3. Both ends of a rectangle
// use this, so its range is half open and rectangles sharing an edge never cover the same pixel.
// NaN, unequal to itself, gives 0.
int pixelEdge(double at)
{
    // The first pixel whose centre lies at or past at; kept well inside int.
    if (!(at == at))
        return 0;
    return int(std::clamp(std::ceil(at - 0.5), -1e9, 1e9));
}

mesh_raster::ClipRect pixelsOf(const Transform &m, const QRectF &rect)
{
    double x0 = m.sx * rect.left() + m.tx, x1 = m.sx * rect.right() + m.tx;
    double y0 = m.sy * rect.top() + m.ty, y1 = m.sy * rect.bottom() + m.ty;
    // A negative scale mirrors the rectangle, so its edges can arrive in reverse order.
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    return {pixelEdge(x0), pixelEdge(y0), pixelEdge(x1), pixelEdge(y1)};
}

mesh_raster::ClipRect intersected(const mesh_raster::ClipRect &a, const mesh_raster::ClipRect &b)
{
    // Ranges 0 to 4 and 6 to 9 give 6 to 4, so callers ask isEmpty before taking a size from the
    // result.
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

mesh_raster::Blend rasterBlendOf(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Plus: return mesh_raster::Blend::CanvasPlus;
    case BlendMode::Multiply: return mesh_raster::Blend::CanvasMultiply;
    // DestinationIn and DestinationOut count only between layers; a mesh painted with either is
    // blended as Normal.
    default: return mesh_raster::Blend::Normal;
    }
}

mesh_raster::Composite compositeOf(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Plus: return mesh_raster::Composite::Plus;
    case BlendMode::Multiply: return mesh_raster::Composite::Multiply;
    case BlendMode::DestinationIn: return mesh_raster::Composite::DestinationIn;
    case BlendMode::DestinationOut: return mesh_raster::Composite::DestinationOut;
    case BlendMode::SourceOver: break;
    }
    return mesh_raster::Composite::SourceOver;
}

mesh_raster::Surface surfaceOf(QImage &image)
{
    // bits() detaches an image that shares its pixels, so drawing never alters another copy.
    return {image.bits(), image.width(), image.height(), image.bytesPerLine(), mesh_raster::ChannelOrder::Bgra};
}

// Transparent, on this thread: the toolkit's own fill hands large images to other threads.
void clearImage(QImage &image)
{
    std::memset(image.bits(), 0, std::size_t(image.sizeInBytes()));
}

class Replayer
{
public:
    explicit Replayer(QImage &target)
    {
        // The bottom layer and state stand for the target itself. They are never popped, which
        // lets the rest of the class call back() unchecked.
        m_layers.push_back({&target, {}, {0, 0}, BlendMode::SourceOver});
        m_states.push_back({Transform{}, {0, 0, target.width(), target.height()}, false});
    }

    void run(const DrawList &list)
    {
        for (const DrawList::Command &command : list.commands())
            std::visit([this](const auto &c) { apply(c); }, command);
        // Closes what the recording left open, so that the pixels of those layers still reach the
        // target.
        while (m_states.size() > 1)
            restore();
    }

private:
    struct Layer
    {
        QImage *target; // the replay's target for the bottom layer, else null
        QImage own;
        QPoint origin; // of the image, in target pixels
        BlendMode mode;

        // Worked out at each call: a stored pointer to own would go stale when the vector moves
        // its layers.
        QImage &image() { return target ? *target : own; }
    };
    struct State
    {
        Transform transform;
        mesh_raster::ClipRect clip; // target pixels
        bool opensLayer;
    };

    State &state() { return m_states.back(); }

    void apply(const DrawList::Save &) { m_states.push_back({state().transform, state().clip, false}); }
    void apply(const DrawList::Restore &)
    {
        // A restore without a save is ignored.
        if (m_states.size() > 1)
            restore();
    }
    void apply(const DrawList::Translate &c)
    {
        Transform &m = state().transform;
        // The offset is in current units, so it is scaled first: with sx 2 and tx 10, a dx of 3
        // makes tx 16.
        m.tx += m.sx * c.dx;
        m.ty += m.sy * c.dy;
    }
    void apply(const DrawList::Scale &c)
    {
        Transform &m = state().transform;
        m.sx *= c.sx;
        m.sy *= c.sy;
    }
    // A clip can only shrink; the wider one comes back with the saved state.
    void apply(const DrawList::ClipRect &c) { state().clip = intersected(state().clip, pixelsOf(state().transform, c.rect)); }

    void apply(const DrawList::SaveLayer &c)
    {
        const mesh_raster::ClipRect area = intersected(state().clip, pixelsOf(state().transform, c.bounds));
        // The layer's area becomes the clip, so later draws stay inside the layer's image.
        m_states.push_back({state().transform, area, true});
        Layer layer{nullptr, {}, {area.x0, area.y0}, c.mode};
        // An empty area gets no image, yet its layer is still pushed, because the matching restore
        // pops one. Draws into it return early.
        if (!area.isEmpty()) {
            layer.own = ImageMemoryPool::shared().image(QSize(area.x1 - area.x0, area.y1 - area.y0));
            if (layer.own.isNull())
                throw std::bad_alloc();
            // Pooled memory still holds the pixels of an earlier image.
            clearImage(layer.own);
        }
        m_layers.push_back(std::move(layer));
    }

    void apply(const DrawList::DrawVertices &c)
    {
        Layer &layer = m_layers.back();
        const mesh_raster::ClipRect &clip = state().clip;
        if (clip.isEmpty() || layer.image().isNull())
            return;
        const VertexObject &object = *c.vertices;
        const QImage &texture = c.paint.texture->image();
        const Transform &m = state().transform;
        const std::size_t count = std::min(object.positions.size(), object.texCoords.size()) / 2;
        // Kept between draws, so that its memory is reused.
        m_vertices.resize(count);
        const double ox = layer.origin.x(), oy = layer.origin.y();
        const float toU = 1.0f / float(texture.width()), toV = 1.0f / float(texture.height());
        for (std::size_t i = 0; i < count; ++i) {
            // In a layer with origin 100, a target x of 110 becomes 10. In a texture 256 wide, a
            // coordinate of 64 becomes 0.25.
            m_vertices[i] = {float(m.sx * object.positions[2 * i] + m.tx - ox),
                             float(m.sy * object.positions[2 * i + 1] + m.ty - oy), object.texCoords[2 * i] * toU,
                             object.texCoords[2 * i + 1] * toV};
        }
        const mesh_raster::Surface surface = surfaceOf(layer.image());
        const mesh_raster::ClipRect local{clip.x0 - layer.origin.x(), clip.y0 - layer.origin.y(),
                                          clip.x1 - layer.origin.x(), clip.y1 - layer.origin.y()};
        const mesh_raster::TextureLevel level{texture.constBits(), texture.width(), texture.height(),
                                              texture.bytesPerLine()};
        mesh_raster::Shading shading;
        if (c.paint.tinted) {
            std::copy(c.paint.multiply.begin(), c.paint.multiply.end(), shading.multiply);
            std::copy(c.paint.screen.begin(), c.paint.screen.end(), shading.screen);
        }
        shading.opacity = c.paint.alpha;
        shading.blend = rasterBlendOf(c.paint.blendMode);
        const mesh_raster::MeshView mesh{m_vertices.data(), int(count), object.indices.data(),
                                         int(object.indices.size())};
        mesh_raster::drawMesh(surface, local, mesh, {&level, 1}, shading);
    }

    void restore()
    {
        const bool closesLayer = state().opensLayer;
        m_states.pop_back();
        if (!closesLayer)
            return;
        // The layer is moved out before the pop, so that back() then names the layer below.
        Layer layer = std::move(m_layers.back());
        m_layers.pop_back();
        if (layer.own.isNull())
            return;
        Layer &below = m_layers.back();
        // Both origins are in target pixels: a layer at 120 above one at 100 lands at 20.
        const QPoint at = layer.origin - below.origin;
        mesh_raster::compositeImage(surfaceOf(below.image()), surfaceOf(layer.own), at.x(), at.y(),
                                    compositeOf(layer.mode));
    }

    std::vector<Layer> m_layers;
    std::vector<State> m_states;
    std::vector<mesh_raster::MeshVertex> m_vertices;
};

} // namespace

void replayDrawList(const DrawList &list, QImage &target)
{
    if (target.format() != QImage::Format_ARGB32_Premultiplied)
        throw std::invalid_argument("a recording replays onto premultiplied ARGB32");
    if (target.isNull())
        return;
    Replayer(target).run(list);
}

QImage rasterizeDrawList(const DrawList &list, QSize pixels)
{
    if (pixels.isEmpty())
        return {};
    QImage image = ImageMemoryPool::shared().image(pixels);
    if (image.isNull())
        throw std::bad_alloc();
    // The replay blends with what is there, so the image must start out transparent.
    clearImage(image);
    replayDrawList(list, image);
    return image;
}

} // namespace live2d_stage
