#pragma once

#include "live2d_stage/canvas/draw_list.h"
#include "live2d_stage/painter/batch_buffer.h"
#include "live2d_stage/painter/mesh_buffer.h"
#include "live2d_stage/painter/raster_frame.h"

#include <QSizeF>

#include <map>
#include <vector>

namespace live2d_stage {

class Live2DModel;

// Draws one frame of a canvas model as pieces, one per blend group: the meshes in render order,
// cut into groups wherever the blend mode changes; masked meshes through a content layer and a
// mask layer; runs of plain meshes of one texture merged into one draw. Keeps the buffers that
// let the next frame rebuild only what moved. The model's bounds, centred, fill 94 % of the
// view along its tighter axis.
class FrameDrawer
{
public:
    // Meshes that a view must show at least this many of in a group before it rasterises the
    // group within the budget.
    static constexpr int kRasterGroupMeshes = 12;

    explicit FrameDrawer(const Live2DModel &model);

    // The pieces of one frame for a view of size (logical pixels) at pixelRatio device pixels
    // each. With rasterBudget above 0, a large group of plain meshes in a view of more than 1.2
    // times that many device pixels is drawn within rasterBudget pixels instead.
    std::vector<RasterPiece> drawFrame(const QSizeF &size, double pixelRatio, int rasterBudget);
    // Lets go of every buffer and shader.
    void release();

    int frameSerial() const { return m_frameSerial; }
    // For tests: the buffer kept for a mesh index or a batch's first mesh index, or null.
    const MeshBuffer *meshBuffer(int meshIndex) const;
    const BatchBuffer *batchBuffer(int firstMeshIndex) const;
    const std::vector<std::vector<int>> &groups() const { return m_groups; }

private:
    void refreshDrawOrder();
    bool shouldRasterise(const std::vector<int> &group, const QSizeF &size, double pixelRatio, int budget) const;
    QRectF groupBounds(const std::vector<int> &group, const QSizeF &size, double scale);
    void paintGroup(DrawList &canvas, const QSizeF &size, const std::vector<int> &group, double scale);
    void draw(DrawList &canvas, int meshIndex, const LiveMesh &mesh, BlendMode mode, bool mask = false);
    bool isBatchable(const LiveMesh &mesh) const;
    ImageShaderPtr shaderFor(int textureIndex);

    const Live2DModel &m_model;
    std::map<int, MeshBuffer> m_meshBuffers;
    std::map<int, BatchBuffer> m_batchBuffers;
    std::vector<int> m_drawOrder;
    std::vector<int> m_cachedRenderOrders;
    std::vector<int> m_cachedFlags;
    std::vector<std::vector<int>> m_groups;
    bool m_orderStale = true;
    int m_frameSerial = 0;
    std::vector<ImageShaderPtr> m_shaders;
    Paint m_batchPaint;
};

BlendMode blendModeOf(const LiveMesh &mesh);

} // namespace live2d_stage
