#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace live2d_stage {

// One drawable of a model as the canvas painter reads it. The three views may alias memory the
// model owns (the native model's own arrays, rewritten in place at every tick); they stay valid
// until the model is disposed.
struct LiveMesh
{
    // Bits of constantFlags.
    static constexpr int kAdditive = 1 << 0;
    static constexpr int kMultiplicative = 1 << 1;
    static constexpr int kDoubleSided = 1 << 2;
    static constexpr int kInvertedMask = 1 << 3;

    std::span<const float> positions; // x, y pairs in model units, y up
    std::span<const float> uvs;       // u, v pairs in 0..1, v up
    std::span<const std::uint16_t> indices;
    int textureIndex = 0;
    int constantFlags = 0;
    int renderOrder = 0;
    bool visible = false;
    double opacity = 0;
    // Raised whenever the positions moved, so that copies of them can be kept until then.
    int version = 0;
    std::vector<int> masks; // drawables whose union clips this one
    std::array<double, 4> multiplyColor{1, 1, 1, 1};
    std::array<double, 4> screenColor{0, 0, 0, 1};
    // Tells meshes apart the way an object reference would: a new mesh gets a new identity, a
    // copy keeps it (it reads the same memory).
    std::uint64_t identity = nextIdentity();

    int vertexCount() const { return int(positions.size() / 2); }
    bool isTinted() const;

    static std::uint64_t nextIdentity();
};

} // namespace live2d_stage
