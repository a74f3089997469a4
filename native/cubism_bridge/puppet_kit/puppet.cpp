/*
 * Holds one pose of a rig and works out the drawables that follow from it. Parameter setters
 * change only the values; update then rebuilds each drawable from the rig's base shape and the
 * keys its bindings select, compares it with the previous result and raises change flags. Those
 * flags add up until resetDynamicFlags, so call that before each update to see one update's
 * changes. The drawable getters return the last results and do not check the index, while the
 * parameter getters do.
 */
#include "puppet.h"

#include "rig.h"

#include <algorithm>
#include <cmath>

namespace puppet_kit {

namespace {

// Where a binding's parameter value falls between its keys: value = a x (1 - t) + b x t.
struct Segment
{
    const KeySpec *a;
    const KeySpec *b;
    float t;
};

// Needs at least one key, in rising order. Outside the keys the nearest end key holds. With keys
// at -1, 0 and 1, the value 0.25 lies between the second and third key with t = 0.25.
Segment segmentFor(const KeySpec *keys, std::uint32_t count, float value)
{
    // The negated test also sends NaN to the first key.
    if (count == 1 || !(value > keys[0].at))
        return {&keys[0], &keys[0], 0.0f};
    if (!(value < keys[count - 1].at))
        return {&keys[count - 1], &keys[count - 1], 0.0f};
    std::uint32_t i = 0;
    // Stops at the last but one key at the latest, so that i + 1 is always a key.
    while (i + 2 < count && value >= keys[i + 1].at)
        ++i;
    const float span = keys[i + 1].at - keys[i].at;
    // Two keys at the same place give t = 0 instead of a division by zero.
    float t = span > 0.0f ? (value - keys[i].at) / span : 0.0f;
    if (!(t >= 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    return {&keys[i], &keys[i + 1], t};
}

// An empty array may have no storage at all; offsetting a null pointer, even by 0, is not allowed.
template<typename T>
T *elementAt(KitVector<T> &values, std::size_t offset)
{
    return values.empty() ? nullptr : values.data() + offset;
}

template<typename T>
const T *elementAt(const KitVector<T> &values, std::size_t offset)
{
    return values.empty() ? nullptr : values.data() + offset;
}

// In this form t = 0 gives exactly a and t = 1 exactly b for finite inputs, so a pose on a key
// matches that key.
float mix(float a, float b, float t)
{
    return a * (1.0f - t) + b * t;
}

} // namespace

Puppet::Puppet(const Rig &rig) : m_rig(rig), m_data(rig.data())
{
    const auto parameters = m_data.parameters.size();
    const auto drawables = m_data.drawables.size();
    m_values.resize(parameters);
    m_saved.resize(parameters);
    for (std::size_t i = 0; i < parameters; ++i)
        m_values[i] = m_saved[i] = m_data.parameters[i].defaultValue;
    m_positions.assign(m_data.positions.begin(), m_data.positions.end());
    // One work buffer, two floats per vertex, large enough for the biggest drawable; update uses
    // it for one drawable after another.
    m_scratch.resize(2u * m_data.largestVertexCount);
    m_opacities.resize(drawables);
    m_drawOrders.resize(drawables);
    m_renderOrders.resize(drawables);
    m_sortedDrawables.resize(drawables);
    m_constantFlags.resize(drawables);
    m_dynamicFlags.resize(drawables);
    for (std::size_t d = 0; d < drawables; ++d) {
        const DrawableSpec &shape = m_data.drawables[d];
        m_opacities[d] = shape.opacity;
        m_drawOrders[d] = shape.drawOrder;
        m_constantFlags[d] = shape.constantFlags;
        m_dynamicFlags[d] = shape.opacity > 0.0f ? Visible : 0;
    }
    // Needs the draw orders filled in above, and makes the render orders valid before the first
    // update.
    sortRenderOrders();
}

std::uint32_t Puppet::offscreenCount() const
{
    return m_data.offscreenCount;
}

bool Puppet::usesExtendedBlending() const
{
    return (m_data.flags & 1u) != 0;
}

int Puppet::parameterCount() const
{
    return static_cast<int>(m_values.size());
}

// Compares addresses, so the name must come from the same name table as the rig's names.
int Puppet::parameterIndex(const Name *name) const
{
    if (!name)
        return -1;
    for (std::size_t i = 0; i < m_data.parameters.size(); ++i) {
        if (m_data.parameters[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

const Name *Puppet::parameterName(int index) const
{
    return index >= 0 && index < parameterCount() ? m_data.parameters[index].name : nullptr;
}

float Puppet::parameterMinimum(int index) const
{
    return index >= 0 && index < parameterCount() ? m_data.parameters[index].minimum : 0.0f;
}

float Puppet::parameterMaximum(int index) const
{
    return index >= 0 && index < parameterCount() ? m_data.parameters[index].maximum : 0.0f;
}

float Puppet::parameterDefault(int index) const
{
    return index >= 0 && index < parameterCount() ? m_data.parameters[index].defaultValue : 0.0f;
}

float Puppet::parameterValue(int index) const
{
    return index >= 0 && index < parameterCount() ? m_values[index] : 0.0f;
}

// The setters all store through here, which keeps values inside the parameter's range. A bad index
// or a value or weight that is not finite changes nothing. The rig must have minimum <= maximum,
// as std::clamp requires.
void Puppet::clampAndStore(int index, float value, float weight)
{
    if (index < 0 || index >= parameterCount() || !std::isfinite(value) || !std::isfinite(weight))
        return;
    const ParameterSpec &shape = m_data.parameters[index];
    value = std::clamp(value, shape.minimum, shape.maximum);
    weight = std::clamp(weight, 0.0f, 1.0f);
    // Weight 1 must land exactly on the value, weight 0 exactly on the current one.
    float &current = m_values[index];
    if (weight == 1.0f)
        current = value;
    else if (weight != 0.0f)
        current = std::clamp(current * (1.0f - weight) + value * weight, shape.minimum, shape.maximum);
}

void Puppet::setParameterValue(int index, float value, float weight)
{
    clampAndStore(index, value, weight);
}

void Puppet::addParameterValue(int index, float value, float weight)
{
    // The weight scales the amount added: 3 plus 2 at weight 0.5 gives 4. The sum is then stored
    // in full and clamped.
    if (index >= 0 && index < parameterCount())
        clampAndStore(index, m_values[index] + value * weight, 1.0f);
}

void Puppet::multiplyParameterValue(int index, float value, float weight)
{
    // The weight fades the factor towards 1: a factor of 3 at weight 0.5 multiplies by 2, and at
    // weight 0 by 1.
    if (index >= 0 && index < parameterCount())
        clampAndStore(index, m_values[index] * (1.0f + (value - 1.0f) * weight), 1.0f);
}

void Puppet::saveParameters()
{
    std::copy(m_values.begin(), m_values.end(), m_saved.begin());
}

void Puppet::loadParameters()
{
    std::copy(m_saved.begin(), m_saved.end(), m_values.begin());
}

void Puppet::resetDynamicFlags()
{
    // Visible is a state and not a change, and update compares against it to notice a switch, so
    // it has to survive.
    for (auto &flags : m_dynamicFlags)
        flags &= Visible;
}

void Puppet::update()
{
    // The first run raises every change flag for every drawable, even where the results equal what
    // the constructor set.
    const bool first = !m_updatedOnce;
    m_updatedOnce = true;
    bool anyOrderChanged = first;
    for (std::size_t d = 0; d < m_data.drawables.size(); ++d) {
        const DrawableSpec &shape = m_data.drawables[d];
        const std::size_t floats = 2u * shape.vertexCount;
        // Each update starts from the rig's base shape and not from the last result, so offsets
        // never build up over time.
        const float *base = m_data.positions.data() + 2u * shape.firstVertex;
        float *scratch = m_scratch.data();
        std::copy(base, base + floats, scratch);
        float opacity = shape.opacity;
        float order = static_cast<float>(shape.drawOrder);

        // Bindings combine without regard to each other: position and draw order offsets add up,
        // opacity factors multiply. A base order of 500 with key offsets 10 and 20 at t = 0.25
        // becomes 512.5, which lround takes to 513.
        for (std::uint32_t b = 0; b < shape.bindingCount; ++b) {
            const BindingSpec &binding = m_data.bindings[shape.firstBinding + b];
            const Segment segment
                = segmentFor(m_data.keys.data() + binding.firstKey, binding.keyCount, m_values[binding.parameter]);
            const float *offsetsA = m_data.offsets.data() + segment.a->firstOffset;
            const float *offsetsB = m_data.offsets.data() + segment.b->firstOffset;
            for (std::size_t i = 0; i < floats; ++i)
                scratch[i] += mix(offsetsA[i], offsetsB[i], segment.t);
            opacity *= mix(segment.a->opacityFactor, segment.b->opacityFactor, segment.t);
            order += mix(static_cast<float>(segment.a->drawOrderOffset), static_cast<float>(segment.b->drawOrderOffset),
                         segment.t);
        }

        // The negated test turns a NaN opacity into 0, which hides the drawable.
        if (!(opacity > 0.0f))
            opacity = 0.0f;
        else if (opacity > 1.0f)
            opacity = 1.0f;
        // Draw orders stay small: the reader bounds the base and every offset.
        const auto drawOrder = std::isfinite(order) ? static_cast<std::int32_t>(std::lround(order)) : shape.drawOrder;

        std::uint8_t flags = m_dynamicFlags[d];
        const bool visible = opacity > 0.0f;
        // Has to look at the old Visible bit, so it comes before the line that replaces it.
        if (first || visible != ((flags & Visible) != 0))
            flags |= VisibilityChanged;
        flags = visible ? (flags | Visible) : (flags & ~Visible);
        if (first || opacity != m_opacities[d])
            flags |= OpacityChanged;
        if (first || drawOrder != m_drawOrders[d]) {
            flags |= DrawOrderChanged;
            anyOrderChanged = true;
        }
        float *positions = m_positions.data() + 2u * shape.firstVertex;
        bool moved = first;
        for (std::size_t i = 0; i < floats; ++i) {
            // Exact comparison is enough here: an unchanged pose goes through the same arithmetic
            // to the same floats, and so raises no flag.
            if (positions[i] != scratch[i]) {
                moved = true;
                positions[i] = scratch[i];
            }
        }
        if (moved)
            flags |= VertexPositionsChanged;
        m_opacities[d] = opacity;
        m_drawOrders[d] = drawOrder;
        m_dynamicFlags[d] = flags;
    }

    // Sorting waits until after the loop. It needs all the new draw orders, and it sets flags in
    // m_dynamicFlags, which the loop would overwrite with its local copy.
    if (anyOrderChanged)
        sortRenderOrders();
    // The constructor has sorted already, so the first sort may find no rank changed; the flag is
    // raised by hand for all.
    if (first) {
        for (auto &flags : m_dynamicFlags)
            flags |= RenderOrderChanged;
    }
}

// Turns draw orders into ranks from 0 without gaps: orders 500, 300, 500 give render orders 1, 0,
// 2.
void Puppet::sortRenderOrders()
{
    const auto count = m_sortedDrawables.size();
    for (std::size_t d = 0; d < count; ++d)
        m_sortedDrawables[d] = static_cast<std::int32_t>(d);
    std::sort(m_sortedDrawables.begin(), m_sortedDrawables.end(), [this](std::int32_t a, std::int32_t b) {
        // Equal orders fall back to the index, so the result is fully determined although
        // std::sort is not stable.
        return m_drawOrders[a] != m_drawOrders[b] ? m_drawOrders[a] < m_drawOrders[b] : a < b;
    });
    for (std::size_t rank = 0; rank < count; ++rank) {
        const auto drawable = static_cast<std::size_t>(m_sortedDrawables[rank]);
        // Only drawables whose rank really moved are flagged, which may include ones whose own
        // draw order stayed the same.
        if (m_renderOrders[drawable] != static_cast<std::int32_t>(rank))
            m_dynamicFlags[drawable] |= RenderOrderChanged;
        m_renderOrders[drawable] = static_cast<std::int32_t>(rank);
    }
}

int Puppet::drawableCount() const
{
    return static_cast<int>(m_data.drawables.size());
}

const Name *Puppet::drawableName(int index) const
{
    return m_data.drawables[index].name;
}

int Puppet::vertexCount(int index) const
{
    return static_cast<int>(m_data.drawables[index].vertexCount);
}

int Puppet::indexCount(int index) const
{
    return static_cast<int>(m_data.drawables[index].indexCount);
}

int Puppet::textureIndex(int index) const
{
    return m_data.drawables[index].textureIndex;
}

std::uint8_t Puppet::constantFlags(int index) const
{
    return m_constantFlags[index];
}

std::uint8_t Puppet::dynamicFlags(int index) const
{
    return m_dynamicFlags[index];
}

int Puppet::drawOrder(int index) const
{
    return m_drawOrders[index];
}

float Puppet::opacity(int index) const
{
    return m_opacities[index];
}

const float *Puppet::positions(int index) const
{
    // Two floats per vertex. Update writes into this array in place, so the pointer stays good
    // while the numbers behind it change.
    return elementAt(m_positions, 2u * m_data.drawables[index].firstVertex);
}

const float *Puppet::uvs(int index) const
{
    return elementAt(m_data.uvs, 2u * m_data.drawables[index].firstVertex);
}

const std::uint16_t *Puppet::indices(int index) const
{
    return elementAt(m_data.indices, m_data.drawables[index].firstIndex);
}

int Puppet::maskCount(int index) const
{
    return static_cast<int>(m_data.drawables[index].maskCount);
}

const std::int32_t *Puppet::masks(int index) const
{
    // With maskCount 0 the pointer may be null or lead to another drawable's masks, so read the
    // count first.
    return elementAt(m_data.masks, m_data.drawables[index].firstMask);
}

const float *Puppet::multiplyColor(int index) const
{
    return m_data.drawables[index].multiplyColor;
}

const float *Puppet::screenColor(int index) const
{
    return m_data.drawables[index].screenColor;
}

} // namespace puppet_kit
