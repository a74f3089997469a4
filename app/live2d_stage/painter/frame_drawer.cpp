/*
 * Turns the current state of a model into recorded pictures, one for each blend group that covers
 * part of the view. A frame first brings the draw order and groups up to date, then measures each
 * group, picks its resolution and records its meshes masked, batched or singly. Buffers are kept
 * by mesh index between frames, and a frame serial tells which batches were used. Group bounds and
 * painting must apply the same centring and scale, or pieces would cut off their meshes.
 */
#include "live2d_stage/painter/frame_drawer.h"

#include "live2d_stage/model/live2d_model.h"
#include "live2d_stage/painter/piece_geometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace live2d_stage {

namespace {

constexpr double kFill = 0.94;
// Logical pixels around a masked mesh and a group, so that filtering at the edge is kept.
constexpr double kMargin = 2;

bool hasArea(const QRectF &rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

bool isShown(const LiveMesh &mesh)
{
    return mesh.visible && mesh.opacity > 0 && !mesh.indices.empty();
}

} // namespace

BlendMode blendModeOf(const LiveMesh &mesh)
{
    // Additive wins when both flags are set.
    if (mesh.constantFlags & LiveMesh::kAdditive)
        return BlendMode::Plus;
    if (mesh.constantFlags & LiveMesh::kMultiplicative)
        return BlendMode::Multiply;
    return BlendMode::SourceOver;
}

FrameDrawer::FrameDrawer(const Live2DModel &model) : m_model(model)
{
}

const MeshBuffer *FrameDrawer::meshBuffer(int meshIndex) const
{
    const auto found = m_meshBuffers.find(meshIndex);
    return found == m_meshBuffers.end() ? nullptr : &found->second;
}

const BatchBuffer *FrameDrawer::batchBuffer(int firstMeshIndex) const
{
    const auto found = m_batchBuffers.find(firstMeshIndex);
    return found == m_batchBuffers.end() ? nullptr : &found->second;
}

std::vector<RasterPiece> FrameDrawer::drawFrame(const QSizeF &size, double pixelRatio, int rasterBudget)
{
    const QRectF bounds = m_model.bounds();
    const std::vector<LiveMesh> &meshes = m_model.meshes();
    // The comparisons are written so that a NaN size also ends here, before the frame serial or a
    // buffer is touched.
    if (!hasArea(bounds) || !(size.width() > 0 && size.height() > 0) || meshes.empty())
        return {};
    if (!(pixelRatio > 0 && std::isfinite(pixelRatio)))
        pixelRatio = 1;
    ++m_frameSerial;
    // Bounds of 2 x 4 in a 400 x 600 view give min(200, 150) = 150, times 0.94 = 141 logical
    // pixels per model unit.
    const double scale = kFill * std::min(size.width() / bounds.width(), size.height() / bounds.height());
    refreshDrawOrder();

    std::vector<RasterPiece> pieces;
    for (const std::vector<int> &group : m_groups) {
        // A group that is hidden or lies outside the view yields no piece, so there can be fewer
        // pieces than groups.
        const QRectF area = groupBounds(group, size, scale);
        if (area.isEmpty())
            continue;
        const bool raster = shouldRasterise(group, size, pixelRatio, rasterBudget);
        const PieceGeometry geometry =
            raster ? pieceWithinBudget(area, pixelRatio, rasterBudget) : pieceAtScale(area, pixelRatio);
        auto picture = std::make_shared<DrawList>();
        // Together these map a logical x to x * scale - left, which puts the piece's own corner at
        // its pixel 0, 0; left and top are therefore in the piece's pixels.
        picture->scale(geometry.scale, geometry.scale);
        picture->translate(-geometry.left / geometry.scale, -geometry.top / geometry.scale);
        paintGroup(*picture, size, group, scale);
        // The first mesh can speak for the group's blend mode because a group holds only one.
        pieces.push_back({std::move(picture), QImage(), geometry.destination, geometry.pixels,
                          blendModeOf(meshes[std::size_t(group.front())]), raster});
    }
    // A batch is keyed by the first mesh of its run, so when runs split or shift the old key goes
    // unused. Dropping those keeps the map from growing with every run there ever was.
    for (auto batch = m_batchBuffers.begin(); batch != m_batchBuffers.end();) {
        if (batch->second.frameSerial() != m_frameSerial)
            batch = m_batchBuffers.erase(batch);
        else
            ++batch;
    }
    return pieces;
}

void FrameDrawer::refreshDrawOrder()
{
    const std::vector<LiveMesh> &meshes = m_model.meshes();
    const std::size_t count = meshes.size();
    if (m_cachedRenderOrders.size() != count) {
        // Another mesh list: nothing kept for the old one may be reused.
        for (auto &[index, buffer] : m_meshBuffers)
            buffer.release();
        m_meshBuffers.clear();
        m_cachedRenderOrders.assign(count, -1);
        m_cachedFlags.assign(count, -1);
        m_drawOrder.resize(count);
        std::iota(m_drawOrder.begin(), m_drawOrder.end(), 0);
        m_groups.clear();
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Flags matter as much as order here, since they decide the blend mode and so where groups
        // are cut.
        if (meshes[i].renderOrder != m_cachedRenderOrders[i] || meshes[i].constantFlags != m_cachedFlags[i]) {
            m_cachedRenderOrders[i] = meshes[i].renderOrder;
            m_cachedFlags[i] = meshes[i].constantFlags;
            m_orderStale = true;
        }
    }
    // The check for empty groups forces a build after a reset even if the meshes' values happen to
    // equal the -1 placeholders.
    if (!m_orderStale && !m_groups.empty())
        return;
    // std::sort is not stable, so equal render orders fall back to the mesh index; otherwise their
    // order could vary between sorts.
    std::sort(m_drawOrder.begin(), m_drawOrder.end(), [this](int a, int b) {
        const int orderA = m_cachedRenderOrders[std::size_t(a)], orderB = m_cachedRenderOrders[std::size_t(b)];
        return orderA != orderB ? orderA < orderB : a < b;
    });
    m_groups.clear();
    for (const int index : m_drawOrder) {
        const BlendMode mode = blendModeOf(meshes[std::size_t(index)]);
        // Only neighbours in draw order join, as merging across another mode would change what
        // covers what: normal, normal, additive, normal makes three groups.
        if (m_groups.empty() || blendModeOf(meshes[std::size_t(m_groups.back().back())]) != mode)
            m_groups.emplace_back();
        m_groups.back().push_back(index);
    }
    m_orderStale = false;
}

bool FrameDrawer::shouldRasterise(const std::vector<int> &group, const QSizeF &size, double pixelRatio,
                                  int budget) const
{
    // A 1000 x 800 view at ratio 2 has 3,200,000 device pixels; with a budget of 2,000,000 the
    // limit is 2,400,000, so the group may be rasterised. A budget of 0 or less turns this off.
    if (budget <= 0 || !(size.width() * size.height() * pixelRatio * pixelRatio > 1.2 * budget))
        return false;
    const std::vector<LiveMesh> &meshes = m_model.meshes();
    if (blendModeOf(meshes[std::size_t(group.front())]) != BlendMode::SourceOver)
        return false;
    const auto shown = std::count_if(group.begin(), group.end(), [&meshes](int index) {
        const LiveMesh &mesh = meshes[std::size_t(index)];
        return mesh.visible && mesh.opacity > 0;
    });
    return shown >= kRasterGroupMeshes;
}

QRectF FrameDrawer::groupBounds(const std::vector<int> &group, const QSizeF &size, double scale)
{
    const std::vector<LiveMesh> &meshes = m_model.meshes();
    bool any = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const int index : group) {
        const LiveMesh &mesh = meshes[std::size_t(index)];
        if (!isShown(mesh))
            continue;
        // This creates the mesh's buffer on first use; paintGroup later finds the same one.
        const QRectF rect = m_meshBuffers[index].bounds(mesh);
        if (rect.isEmpty())
            continue;
        left = any ? std::min(left, rect.left()) : rect.left();
        top = any ? std::min(top, rect.top()) : rect.top();
        right = any ? std::max(right, rect.right()) : rect.right();
        bottom = any ? std::max(bottom, rect.bottom()) : rect.bottom();
        any = true;
    }
    if (!any)
        return {};
    const QPointF centre = m_model.bounds().center();
    const double dx = size.width() / 2 - centre.x() * scale, dy = size.height() / 2 - centre.y() * scale;
    const QRectF mapped(QPointF(left * scale + dx, top * scale + dy), QPointF(right * scale + dx, bottom * scale + dy));
    // The margin is added after scaling, so it stays 2 logical pixels at any model size, and the
    // result is cut to the view.
    return mapped.adjusted(-kMargin, -kMargin, kMargin, kMargin).intersected(QRectF(QPointF(0, 0), size));
}

void FrameDrawer::paintGroup(DrawList &canvas, const QSizeF &size, const std::vector<int> &group, double scale)
{
    const std::vector<LiveMesh> &meshes = m_model.meshes();
    const int meshCount = int(meshes.size());
    const QPointF centre = m_model.bounds().center();
    canvas.save();
    // The same mapping as in groupBounds: model coordinates are scaled, then moved so that the
    // model's centre meets the view's.
    canvas.translate(size.width() / 2 - centre.x() * scale, size.height() / 2 - centre.y() * scale);
    canvas.scale(scale, scale);
    for (std::size_t i = 0; i < group.size(); ++i) {
        const int index = group[i];
        const LiveMesh &mesh = meshes[std::size_t(index)];
        if (!isShown(mesh))
            continue;
        if (!mesh.masks.empty()) {
            // The canvas is already scaled, so the margin is divided back into model units to come
            // out as 2 logical pixels.
            const double margin = kMargin / scale;
            const QRectF area = m_meshBuffers[index].bounds(mesh).adjusted(-margin, -margin, margin, margin);
            canvas.save();
            canvas.clipRect(area);
            // The mesh is drawn plainly inside this layer, and its blend mode applies only when
            // the masked result is laid on what is below.
            canvas.saveLayer(area, blendModeOf(mesh));
            draw(canvas, index, mesh, BlendMode::SourceOver);
            const bool inverted = mesh.constantFlags & LiveMesh::kInvertedMask;
            // DestinationIn keeps the content where the masks have painted, DestinationOut where
            // they have not. Collecting all masks in one layer first makes them act as a union.
            canvas.saveLayer(area, inverted ? BlendMode::DestinationOut : BlendMode::DestinationIn);
            for (const int maskIndex : mesh.masks) {
                // A mask counts even when its own mesh is hidden, since neither this loop nor
                // draw() looks at visibility.
                if (maskIndex >= 0 && maskIndex < meshCount)
                    draw(canvas, maskIndex, meshes[std::size_t(maskIndex)], BlendMode::SourceOver, true);
            }
            // The restores close the mask layer, the content layer and the clip, in that order;
            // the mask has to be applied before the content reaches the canvas.
            canvas.restore();
            canvas.restore();
            canvas.restore();
            continue;
        }
        if (!isBatchable(mesh)) {
            draw(canvas, index, mesh, blendModeOf(mesh));
            continue;
        }
        std::size_t end = i + 1;
        long long vertices = mesh.vertexCount();
        // The run grows only through direct neighbours, which keeps the render order. A hidden
        // mesh also ends it, because isBatchable refuses it.
        while (end < group.size()) {
            const LiveMesh &next = meshes[std::size_t(group[end])];
            if (!isBatchable(next) || next.textureIndex != mesh.textureIndex || next.opacity != mesh.opacity
                || blendModeOf(next) != blendModeOf(mesh) || vertices + next.vertexCount() > BatchBuffer::kMaxVertices)
                break;
            vertices += next.vertexCount();
            ++end;
        }
        if (end - i == 1) {
            draw(canvas, index, mesh, blendModeOf(mesh));
            continue;
        }
        const ImageShaderPtr texture = shaderFor(mesh.textureIndex);
        BatchBuffer &batch = m_batchBuffers[index];
        // Without this mark drawFrame would erase the batch at the end of the frame.
        batch.setFrameSerial(m_frameSerial);
        const VertexObjectPtr vertexObject = batch.update(meshes, group, i, end, texture->width(), texture->height());
        m_batchPaint.blendMode = blendModeOf(mesh);
        m_batchPaint.alpha = mesh.opacity;
        m_batchPaint.shader = texture;
        canvas.drawVertices(vertexObject, m_batchPaint);
        // The loop's own increment then moves on to the first mesh after the run.
        i = end - 1;
    }
    canvas.restore();
}

void FrameDrawer::draw(DrawList &canvas, int meshIndex, const LiveMesh &mesh, BlendMode mode, bool mask)
{
    if (mesh.textureIndex < 0 || mesh.textureIndex >= m_model.textures().size() || mesh.positions.empty())
        return;
    const ImageShaderPtr texture = shaderFor(mesh.textureIndex);
    MeshBuffer &buffer = m_meshBuffers[meshIndex];
    const VertexObjectPtr vertexObject = buffer.update(mesh, texture->width(), texture->height());
    // A mesh may be drawn for itself and as a mask in one frame, so each role has its own paint. A
    // mask is drawn at full opacity and without tint, so only its shape and texture count.
    Paint &paint = mask ? buffer.maskPaint() : buffer.paint();
    paint.blendMode = mode;
    paint.alpha = mask ? 1.0 : mesh.opacity;
    paint.shader = texture;
    // The paint is kept between frames, so a tint from an earlier frame has to be cleared first.
    paint.tint.reset();
    if (!mask && mesh.isTinted())
        paint.tint = buffer.shaderTint(m_model.tintProgram(), texture, mesh.multiplyColor, mesh.screenColor);
    canvas.drawVertices(vertexObject, paint);
}

bool FrameDrawer::isBatchable(const LiveMesh &mesh) const
{
    // A batch has a single paint, so a mesh that needs a mask, a tint, its own opacity or another
    // blend mode is left out. The texture index is checked here because shaderFor does not check
    // it.
    return mesh.visible && mesh.opacity == 1 && !(mesh.constantFlags & (LiveMesh::kAdditive | LiveMesh::kMultiplicative))
           && mesh.masks.empty() && !mesh.indices.empty() && !mesh.positions.empty() && mesh.textureIndex >= 0
           && mesh.textureIndex < m_model.textures().size() && !mesh.isTinted();
}

ImageShaderPtr FrameDrawer::shaderFor(int textureIndex)
{
    const QList<QImage> &textures = m_model.textures();
    if (m_shaders.size() != std::size_t(textures.size()))
        m_shaders.resize(std::size_t(textures.size()));
    ImageShaderPtr &shader = m_shaders[std::size_t(textureIndex)];
    // Shaders are made on first use and then kept until release(), so a texture that is never
    // drawn costs nothing here.
    if (!shader)
        shader = std::make_shared<const ImageShader>(textures[textureIndex]);
    return shader;
}

void FrameDrawer::release()
{
    for (auto &[index, buffer] : m_meshBuffers)
        buffer.release();
    m_meshBuffers.clear();
    for (auto &[index, batch] : m_batchBuffers)
        batch.release();
    m_batchBuffers.clear();
    m_shaders.clear();
    // The paint holds a reference to the last batch's shader, which would otherwise keep that
    // texture alive.
    m_batchPaint = Paint{};
}

} // namespace live2d_stage
