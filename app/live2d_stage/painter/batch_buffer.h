#pragma once

#include "live2d_stage/canvas/vertex_object.h"
#include "live2d_stage/model/live_mesh.h"

#include <cstdint>
#include <vector>

namespace live2d_stage {

// One draw call for a run of plain meshes of one texture: their vertices concatenated, indices
// shifted by the vertices before them. Rewrites only the slots whose mesh moved, and rebuilds
// its vertex object only when a written value changed. The painter keeps a batch only while
// every frame uses it.
class BatchBuffer
{
public:
    // Most vertices one run may hold, so that every shifted index fits in 16 bits.
    static constexpr int kMaxVertices = 65535;

    // The meshes at positions first to end - 1 of order, for a textureWidth x textureHeight
    // texture.
    VertexObjectPtr update(const std::vector<LiveMesh> &meshes, const std::vector<int> &order, std::size_t first,
                           std::size_t end, int textureWidth, int textureHeight);
    void release() { m_vertexObject.reset(); }

    int frameSerial() const { return m_frameSerial; }
    void setFrameSerial(int serial) { m_frameSerial = serial; }
    const VertexObjectPtr &vertexObject() const { return m_vertexObject; }

private:
    struct Slot
    {
        std::uint64_t mesh = 0;
        int version = 0;
        std::size_t positionFloats = 0;
        std::size_t indexCount = 0;
    };

    int m_frameSerial = 0;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    std::vector<float> m_positions;
    std::vector<float> m_texCoords;
    std::vector<std::uint16_t> m_indices;
    std::vector<Slot> m_slots;
    VertexObjectPtr m_vertexObject;
};

} // namespace live2d_stage
