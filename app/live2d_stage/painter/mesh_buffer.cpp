/*
 * Keeps canvas-ready copies of one mesh and rebuilds the shared objects made from them only when
 * something differs. update() compares the incoming mesh with its copies, using identity and
 * version to skip comparisons, and bounds() caches with an identity and version of its own, so the
 * two may be called in any order. shaderTint() likewise writes only the colours that changed.
 */
#include "live2d_stage/painter/mesh_buffer.h"

#include <cmath>
#include <limits>

namespace live2d_stage {

QRectF flippedBounds(std::span<const float> positions)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double left = kInfinity, top = kInfinity, right = -kInfinity, bottom = -kInfinity;
    // For the pairs (1, 2) and (3, -4) the flipped y values are -2 and 4, giving a rectangle from
    // (1, -2) to (3, 4). A pair with one value that is not finite is skipped whole.
    for (std::size_t at = 0; at + 1 < positions.size(); at += 2) {
        const double x = positions[at], y = -double(positions[at + 1]);
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // Without a finite point left is still +infinity and right -infinity, so the test fails and
    // the result is empty.
    if (!(left <= right))
        return {};
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

VertexObjectPtr MeshBuffer::update(const LiveMesh &mesh, int textureWidth, int textureHeight)
{
    bool rebuild = !m_vertexObject;
    bool sameMesh = mesh.identity == m_lastMesh;
    if (mesh.positions.size() != m_positions.size() || mesh.uvs.size() != m_texCoords.size()
        || mesh.indices.size() != m_indices.size()) {
        m_positions.assign(mesh.positions.size(), 0.0f);
        m_texCoords.assign(mesh.uvs.size(), 0.0f);
        m_indices.assign(mesh.indices.size(), 0);
        rebuild = true;
        sameMesh = false; // nothing of the old copies fits any more
    }
    if (!sameMesh || mesh.version != m_lastVersion) {
        for (std::size_t at = 0; at + 1 < mesh.positions.size(); at += 2) {
            const float x = mesh.positions[at], y = -mesh.positions[at + 1];
            if (x != m_positions[at] || y != m_positions[at + 1]) {
                m_positions[at] = x;
                m_positions[at + 1] = y;
                rebuild = true;
            }
        }
    }
    bool texCoordsDue = textureWidth != m_textureWidth || textureHeight != m_textureHeight;
    if (m_uvSnapshot.size() != mesh.uvs.size()) {
        // NaN equals nothing, so every coordinate counts as changed and is copied below.
        m_uvSnapshot.assign(mesh.uvs.size(), std::numeric_limits<float>::quiet_NaN());
        rebuild = true;
        texCoordsDue = true;
    }
    if (!sameMesh) {
        for (std::size_t at = 0; at < mesh.uvs.size(); ++at) {
            // Compared bit for bit, so that a NaN in the snapshot counts as a change.
            if (!(mesh.uvs[at] == m_uvSnapshot[at])) {
                m_uvSnapshot[at] = mesh.uvs[at];
                texCoordsDue = true;
            }
        }
    }
    if (texCoordsDue) {
        for (std::size_t at = 0; at + 1 < m_uvSnapshot.size(); at += 2) {
            // Scaled from the snapshot, so a new texture size needs no second look at the mesh.
            // With a 1024 x 512 texture, (0.25, 0.75) becomes (256, 128), v being flipped.
            m_texCoords[at] = m_uvSnapshot[at] * float(textureWidth);
            m_texCoords[at + 1] = (1.0f - m_uvSnapshot[at + 1]) * float(textureHeight);
        }
        m_textureWidth = textureWidth;
        m_textureHeight = textureHeight;
        rebuild = true;
    }
    if (!sameMesh) {
        for (std::size_t at = 0; at < mesh.indices.size(); ++at) {
            if (mesh.indices[at] != m_indices[at]) {
                m_indices[at] = mesh.indices[at];
                rebuild = true;
            }
        }
    }
    // A change puts a new object in place of the old one, which stays as it was for whoever still
    // holds it.
    if (rebuild)
        m_vertexObject = std::make_shared<const VertexObject>(VertexObject{m_positions, m_texCoords, m_indices});
    m_lastMesh = mesh.identity;
    m_lastVersion = mesh.version;
    return m_vertexObject;
}

QRectF MeshBuffer::bounds(const LiveMesh &mesh)
{
    if (mesh.identity != m_boundsMesh || mesh.version != m_boundsVersion) {
        m_bounds = flippedBounds(mesh.positions);
        m_boundsMesh = mesh.identity;
        m_boundsVersion = mesh.version;
    }
    return m_bounds;
}

TintShaderPtr MeshBuffer::shaderTint(const TintProgramPtr &program, const ImageShaderPtr &texture,
                                     const std::array<double, 4> &multiply, const std::array<double, 4> &screen)
{
    // Program and texture are taken only while there is no shader; after release() the next call
    // takes them anew.
    if (!m_tint) {
        m_tint = std::make_shared<TintShader>(program);
        m_tint->setFloat(0, texture->width());
        m_tint->setFloat(1, texture->height());
        m_tint->setImageSampler(0, texture);
        m_lastTint.fill(std::numeric_limits<double>::quiet_NaN());
    }
    // Uniforms 0 and 1 hold the texture size, 2 to 4 the multiply colour and 5 to 7 the screen
    // colour; the fourth component of each colour is not passed on.
    const double values[6] = {multiply[0], multiply[1], multiply[2], screen[0], screen[1], screen[2]};
    for (int k = 0; k < 6; ++k) {
        if (!(values[k] == m_lastTint[std::size_t(k)])) {
            m_tint->setFloat(2 + k, values[k]);
            m_lastTint[std::size_t(k)] = values[k];
        }
    }
    return m_tint;
}

void MeshBuffer::release()
{
    // The vertex copies stay, but the missing object makes the next update() build one again. The
    // paints hold references to the tint shader too, so theirs are dropped as well.
    m_vertexObject.reset();
    m_tint.reset();
    m_paint.tint.reset();
    m_maskPaint.tint.reset();
}

} // namespace live2d_stage
