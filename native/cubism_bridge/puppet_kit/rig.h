#pragma once

#include "kit_memory.h"

#include <cstddef>
#include <cstdint>

namespace puppet_kit {

class Name;
class Puppet;

struct ParameterSpec
{
    const Name *name = nullptr;
    float minimum = 0;
    float maximum = 0;
    float defaultValue = 0;
};

struct KeySpec
{
    float at = 0;
    float opacityFactor = 1;
    std::int32_t drawOrderOffset = 0;
    std::uint32_t firstOffset = 0;  // into RigData::offsets, 2 x vertex count floats
};

struct BindingSpec
{
    std::uint32_t parameter = 0;
    std::uint32_t firstKey = 0;
    std::uint32_t keyCount = 0;
};

struct DrawableSpec
{
    const Name *name = nullptr;
    std::uint8_t constantFlags = 0;
    std::int32_t textureIndex = 0;
    std::int32_t drawOrder = 0;
    float opacity = 1;
    float multiplyColor[4] = {1, 1, 1, 1};
    float screenColor[4] = {0, 0, 0, 1};
    std::uint32_t firstVertex = 0;  // into positions/uvs, in vertices
    std::uint32_t vertexCount = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t firstMask = 0;
    std::uint32_t maskCount = 0;
    std::uint32_t firstBinding = 0;
    std::uint32_t bindingCount = 0;
};

struct RigData
{
    std::uint32_t flags = 0;
    std::uint32_t offscreenCount = 0;
    std::uint32_t textureCount = 0;
    std::uint32_t totalVertices = 0;
    std::uint32_t largestVertexCount = 0;
    KitVector<ParameterSpec> parameters;
    KitVector<DrawableSpec> drawables;
    KitVector<float> positions;
    KitVector<float> uvs;
    KitVector<std::uint16_t> indices;
    KitVector<std::int32_t> masks;
    KitVector<BindingSpec> bindings;
    KitVector<KeySpec> keys;
    KitVector<float> offsets;
};

// A checked rig container. Puppets made from it refer to its constant arrays (texture
// coordinates, indices, masks), so it must outlive them.
class Rig
{
public:
    // Copies the bytes into the kit's memory and reads them from that copy. The structure is
    // always checked (every count against the bytes left, every index against what it
    // indexes); checkConsistency adds the value rules (finite numbers, ranges, ascending keys,
    // unique names). Null when the bytes are refused. Needs a prepared runtime.
    static Rig *create(const void *bytes, std::size_t length, bool checkConsistency);
    static void destroy(Rig *rig) noexcept;

    // Null when the puppet cannot be made.
    Puppet *createPuppet() const;
    void destroyPuppet(Puppet *puppet) const noexcept;

    const RigData &data() const { return m_data; }

    Rig() = default;

private:
    RigData m_data;
};

// Reads the container into data; false when it is refused. Exposed for the fuzzer.
bool readRig(const std::uint8_t *bytes, std::size_t length, bool checkConsistency, RigData &data);

} // namespace puppet_kit
