#pragma once

#include "live2d_stage/canvas/paint.h"
#include "live2d_stage/canvas/vertex_object.h"
#include "live2d_stage/model/live_mesh.h"

#include <QRectF>

#include <array>
#include <cstdint>
#include <vector>

namespace live2d_stage {

// What the painter keeps of one mesh between frames: copies of its vertices in canvas form,
// the vertex object built from them (rebuilt only when a copied value changed), its bounds, its
// paints and its tint shader.
class MeshBuffer
{
public:
    // The mesh as a vertex object: positions (x, -y), texture coordinates in pixels of a
    // textureWidth x textureHeight texture, indices. For the mesh seen last time, uvs and
    // indices are taken as unchanged and positions are compared only after a version change.
    VertexObjectPtr update(const LiveMesh &mesh, int textureWidth, int textureHeight);
    // The rectangle of the mesh's positions (x, -y), cached until its version changes; empty
    // for a mesh without positions.
    QRectF bounds(const LiveMesh &mesh);
    // The tint shader made from program the first time it is needed; its colour uniforms are
    // written only when they change.
    TintShaderPtr shaderTint(const TintProgramPtr &program, const ImageShaderPtr &texture,
                             const std::array<double, 4> &multiply, const std::array<double, 4> &screen);
    // Lets go of the vertex object and the tint shader.
    void release();

    Paint &paint() { return m_paint; }
    Paint &maskPaint() { return m_maskPaint; }
    const VertexObjectPtr &vertexObject() const { return m_vertexObject; }
    const TintShaderPtr &tintShader() const { return m_tint; }

private:
    std::uint64_t m_boundsMesh = 0;
    int m_boundsVersion = 0;
    QRectF m_bounds;

    std::vector<float> m_positions;
    std::vector<float> m_texCoords;
    std::vector<std::uint16_t> m_indices;
    VertexObjectPtr m_vertexObject;
    std::vector<float> m_uvSnapshot;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    std::uint64_t m_lastMesh = 0;
    int m_lastVersion = 0;

    Paint m_paint;
    Paint m_maskPaint;
    TintShaderPtr m_tint;
    std::array<double, 6> m_lastTint;
};

// The rectangle of (x, -y) over x, y pairs, skipping values that are not finite; empty for none.
QRectF flippedBounds(std::span<const float> positions);

} // namespace live2d_stage
