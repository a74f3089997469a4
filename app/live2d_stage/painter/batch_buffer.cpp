/*
 * Merges the meshes of one run into shared position, texture coordinate and index arrays that a
 * single draw can use. Each update first compares the run with the slots left by the previous one,
 * then rewrites only the arrays whose inputs changed, and makes a new vertex object if a written
 * value differs. A mesh's data lies right after that of the meshes before it, so a change of
 * layout rewrites everything.
 */
#include "live2d_stage/painter/batch_buffer.h"

namespace live2d_stage {

namespace {

// Writes value at *at and tells whether that changed what was there. A NaN always changes.
template<typename T>
bool store(T &at, T value)
{
    if (at == value)
        return false;
    at = value;
    return true;
}

} // namespace

VertexObjectPtr BatchBuffer::update(const std::vector<LiveMesh> &meshes, const std::vector<int> &order,
                                    std::size_t first, std::size_t end, int textureWidth, int textureHeight)
{
    const std::size_t run = end - first;
    bool layoutChanged = m_slots.size() != run;
    std::size_t floatTotal = 0, indexTotal = 0;
    for (std::size_t k = 0; k < run; ++k) {
        const LiveMesh &mesh = meshes[std::size_t(order[first + k])];
        floatTotal += mesh.positions.size();
        indexTotal += mesh.indices.size();
        if (!layoutChanged) {
            const Slot &slot = m_slots[k];
            // Comparing the identity as well as the sizes makes another mesh in the same place
            // force a full rewrite, even when its counts are equal.
            layoutChanged = slot.mesh != mesh.identity || slot.positionFloats != mesh.positions.size()
                            || slot.indexCount != mesh.indices.size();
        }
    }
    if (floatTotal != m_positions.size() || indexTotal != m_indices.size()) {
        m_positions.assign(floatTotal, 0.0f);
        m_texCoords.assign(floatTotal, 0.0f);
        m_indices.assign(indexTotal, 0);
        layoutChanged = true;
    }
    if (m_slots.size() != run)
        m_slots.assign(run, Slot{});
    bool rebuild = !m_vertexObject || layoutChanged;
    const bool textureChanged = textureWidth != m_textureWidth || textureHeight != m_textureHeight;
    std::size_t floatAt = 0, indexAt = 0;
    std::uint32_t verticesBefore = 0;
    for (std::size_t k = 0; k < run; ++k) {
        const LiveMesh &mesh = meshes[std::size_t(order[first + k])];
        Slot &slot = m_slots[k];
        const std::size_t floats = std::min(mesh.positions.size(), mesh.uvs.size());
        // A new version alone touches only positions; texture coordinates wait for a change of
        // layout or texture size, indices for a change of layout.
        if (layoutChanged || mesh.version != slot.version) {
            for (std::size_t at = 0; at + 1 < mesh.positions.size(); at += 2) {
                rebuild |= store(m_positions[floatAt + at], mesh.positions[at]);
                rebuild |= store(m_positions[floatAt + at + 1], -mesh.positions[at + 1]);
            }
        }
        if (layoutChanged || textureChanged) {
            for (std::size_t at = 0; at + 1 < floats; at += 2) {
                rebuild |= store(m_texCoords[floatAt + at], mesh.uvs[at] * float(textureWidth));
                // Coordinates become texture pixels with v flipped: on a texture 512 high, v 0.25
                // lands at 384.
                rebuild |= store(m_texCoords[floatAt + at + 1], (1.0f - mesh.uvs[at + 1]) * float(textureHeight));
            }
        }
        if (layoutChanged) {
            const auto vertices = std::uint32_t(mesh.positions.size() / 2);
            for (std::size_t at = 0; at < mesh.indices.size(); ++at) {
                // An index past its mesh points past the whole batch, where the rasteriser
                // skips its triangle, never into a neighbour.
                const std::uint32_t index = mesh.indices[at];
                // After a mesh of 4 vertices, index 2 of a 3-vertex mesh becomes 6, while its
                // index 3 is out of range and becomes 65535, one past the last vertex a full run
                // can hold.
                const auto shifted = std::uint16_t(index < vertices ? verticesBefore + index : kMaxVertices);
                rebuild |= store(m_indices[indexAt + at], shifted);
            }
        }
        slot = {mesh.identity, mesh.version, mesh.positions.size(), mesh.indices.size()};
        floatAt += mesh.positions.size();
        indexAt += mesh.indices.size();
        verticesBefore += std::uint32_t(mesh.positions.size() / 2);
    }
    m_textureWidth = textureWidth;
    m_textureHeight = textureHeight;
    // The arrays are copied into a new object, so one handed out earlier keeps its values.
    if (rebuild)
        m_vertexObject = std::make_shared<const VertexObject>(VertexObject{m_positions, m_texCoords, m_indices});
    return m_vertexObject;
}

} // namespace live2d_stage
