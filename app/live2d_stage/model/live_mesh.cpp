/*
 * Tells whether a mesh's colours differ from the neutral white multiply and black screen, alpha
 * ignored, and numbers meshes from 1 through an atomic counter.
 */
#include "live2d_stage/model/live_mesh.h"

#include <atomic>

namespace live2d_stage {

bool LiveMesh::isTinted() const
{
    return multiplyColor[0] != 1 || multiplyColor[1] != 1 || multiplyColor[2] != 1 || screenColor[0] != 0
           || screenColor[1] != 0 || screenColor[2] != 0;
}

std::uint64_t LiveMesh::nextIdentity()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace live2d_stage
