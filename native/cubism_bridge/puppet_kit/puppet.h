#pragma once

#include "kit_memory.h"

#include <cstdint>

namespace puppet_kit {

class Name;
class Rig;
struct RigData;

// A posable instance of a rig: parameter values in, deformed drawables out. Every array it
// hands out keeps its address for the puppet's whole life; update() rewrites them in place.
class Puppet
{
public:
    // Per-drawable flags that update() sets and resetDynamicFlags() clears, except Visible,
    // which always tells the state after the last update.
    enum DynamicFlag : std::uint8_t {
        Visible = 1u << 0,
        VisibilityChanged = 1u << 1,
        OpacityChanged = 1u << 2,
        DrawOrderChanged = 1u << 3,
        RenderOrderChanged = 1u << 4,
        VertexPositionsChanged = 1u << 5,
    };

    explicit Puppet(const Rig &rig);

    const Rig &rig() const { return m_rig; }

    std::uint32_t offscreenCount() const;
    bool usesExtendedBlending() const;

    // Parameters. Values are kept inside the parameter's range; index -1 means "not in this
    // puppet" and every setter ignores it, as it ignores values that are not finite.
    int parameterCount() const;
    int parameterIndex(const Name *name) const;
    const Name *parameterName(int index) const;
    float parameterMinimum(int index) const;
    float parameterMaximum(int index) const;
    float parameterDefault(int index) const;
    float parameterValue(int index) const;
    // weight 1 sets the value; weight w blends current x (1 - w) + value x w.
    void setParameterValue(int index, float value, float weight = 1.0f);
    void addParameterValue(int index, float value, float weight = 1.0f);
    void multiplyParameterValue(int index, float value, float weight = 1.0f);
    void saveParameters();
    void loadParameters();

    // Deforms every drawable from the current parameter values and raises the change flags.
    void update();
    void resetDynamicFlags();

    int drawableCount() const;
    const Name *drawableName(int index) const;
    int vertexCount(int index) const;
    int indexCount(int index) const;
    int textureIndex(int index) const;
    std::uint8_t constantFlags(int index) const;
    const std::uint8_t *constantFlagsArray() const { return m_constantFlags.data(); }
    std::uint8_t dynamicFlags(int index) const;
    int drawOrder(int index) const;
    // Rank of each drawable in drawing order (ascending draw order, ties by index).
    const std::int32_t *renderOrders() const { return m_renderOrders.data(); }
    float opacity(int index) const;
    const float *positions(int index) const;
    const float *uvs(int index) const;
    const std::uint16_t *indices(int index) const;
    int maskCount(int index) const;
    const std::int32_t *masks(int index) const;
    const float *multiplyColor(int index) const;
    const float *screenColor(int index) const;

private:
    void clampAndStore(int index, float value, float weight);
    void sortRenderOrders();

    const Rig &m_rig;
    const RigData &m_data;
    bool m_updatedOnce = false;
    KitVector<float> m_values;
    KitVector<float> m_saved;
    KitVector<float> m_positions;
    KitVector<float> m_scratch;
    KitVector<float> m_opacities;
    KitVector<std::int32_t> m_drawOrders;
    KitVector<std::int32_t> m_renderOrders;
    KitVector<std::int32_t> m_sortedDrawables;
    KitVector<std::uint8_t> m_constantFlags;
    KitVector<std::uint8_t> m_dynamicFlags;
};

} // namespace puppet_kit
