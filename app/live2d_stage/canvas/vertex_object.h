#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace live2d_stage {

// A triangle list ready to draw: never changed once built, so a recorded frame may keep it while
// its owner builds the next one.
struct VertexObject
{
    std::vector<float> positions; // x, y pairs in the canvas's units, y down
    std::vector<float> texCoords; // pairs in texture pixels, origin at the texture's top-left
    std::vector<std::uint16_t> indices;
};

using VertexObjectPtr = std::shared_ptr<const VertexObject>;

} // namespace live2d_stage
