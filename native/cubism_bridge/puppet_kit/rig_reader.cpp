/*
 * Parses a rig container into RigData, refusing it at the first broken rule. One cursor moves
 * forward through the header, the parameters and then the drawables, and its failure state sticks,
 * so several fields can be read before a single test. Bounds and index rules are tested on every
 * load, while rules about values and names depend on the check argument. Variable-length data goes
 * into shared arrays, and each record keeps its first element and count. Parameters have to come
 * before drawables because bindings are checked against them.
 */
#include "rig.h"

#include "name_table.h"
#include "rig_format.h"
#include "runtime.h"

#include <bit>
#include <cmath>
#include <cstring>

// The cursor copies raw bytes straight into values without swapping them, so the host must use the
// file's byte order.
static_assert(std::endian::native == std::endian::little, "the rig reader assumes a little-endian host");

namespace puppet_kit {

using namespace rig_format;

namespace {

// Bounds-checked little-endian reader; every failed read latches the failure.
class Cursor
{
public:
    Cursor(const std::uint8_t *bytes, std::size_t length) : m_bytes(bytes), m_length(length) {}

    bool ok() const { return m_ok; }
    std::size_t position() const { return m_position; }
    // Zero after a failure, so a later request for one or more records fails as well.
    std::size_t left() const { return m_ok ? m_length - m_position : 0; }
    // Returns false so that a caller can latch the failure and leave in one statement.
    bool fail() { return m_ok = false; }

    // Checks that count records of recordSize bytes remain, before anything is allocated for them.
    bool has(std::size_t count, std::size_t recordSize)
    {
        // Dividing avoids the overflow that count * recordSize could have. With 10 bytes left and
        // 4-byte records, 10 / 4 = 2, so a count of 3 is refused.
        if (!m_ok || (recordSize != 0 && count > left() / recordSize))
            return fail();
        return true;
    }

    template<typename T>
    T read()
    {
        // A failed read yields zero, so callers must test ok() before they rely on a value.
        T value{};
        if (!has(1, sizeof(T)))
            return value;
        // Fields are packed without alignment, so the value is copied out rather than read through
        // a cast pointer.
        std::memcpy(&value, m_bytes + m_position, sizeof(T));
        m_position += sizeof(T);
        return value;
    }

    template<typename T>
    bool readArray(T *out, std::size_t count)
    {
        if (!has(count, sizeof(T)))
            return false;
        // An empty vector may hand in a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (count != 0)
            std::memcpy(out, m_bytes + m_position, count * sizeof(T));
        m_position += count * sizeof(T);
        return true;
    }

    std::string_view readName()
    {
        const auto length = read<std::uint8_t>();
        if (!m_ok || length == 0 || length > kMaxNameLength || !has(length, 1)) {
            fail();
            return {};
        }
        // The view points into the container's bytes and is not a copy, so it must not be kept
        // longer than they are.
        std::string_view name(reinterpret_cast<const char *>(m_bytes + m_position), length);
        m_position += length;
        return name;
    }

private:
    const std::uint8_t *m_bytes;
    std::size_t m_length;
    std::size_t m_position = 0;
    bool m_ok = true;
};

bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
        || c == '-';
}

bool isValidName(std::string_view name)
{
    // An empty name would pass here, but readName has already refused length 0.
    for (char c : name) {
        if (!isNameCharacter(c))
            return false;
    }
    return true;
}

bool allFinite(const float *values, std::size_t count, float limit)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The finite test is needed as well as the limit, because NaN > limit is false. A value
        // equal to the limit passes.
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > limit)
            return false;
    }
    return true;
}

bool inUnitRange(float value)
{
    return value >= 0.0f && value <= 1.0f;  // false for NaN
}

// Reads one section header and returns the cursor position where its payload must end.
bool openSection(Cursor &cursor, std::uint32_t tag, std::size_t &end)
{
    if (cursor.read<std::uint32_t>() != tag)
        return cursor.fail();
    const auto length = cursor.read<std::uint32_t>();
    // The payload must fit in the bytes left, so the end computed below lies inside the container.
    // For a header at byte 36 with length 20, the position is 44 and the end is 64.
    if (!cursor.has(length, 1))
        return false;
    end = cursor.position() + length;
    return true;
}

bool readParameters(Cursor &cursor, std::uint32_t count, bool check, RigData &data)
{
    std::size_t end = 0;
    if (!openSection(cursor, kParameterTag, end))
        return false;
    // A length byte, a one-character name and three floats make 14 bytes. Testing the count
    // against this before reserve() keeps a short file from claiming a large allocation: 4096
    // parameters need at least 57344 bytes.
    constexpr std::size_t kSmallestRecord = 2 + 3 * sizeof(float);
    if (!cursor.has(count, kSmallestRecord))
        return false;
    data.parameters.reserve(count);
    NameTable &names = Runtime::names();
    for (std::uint32_t i = 0; i < count; ++i) {
        ParameterSpec parameter;
        const auto name = cursor.readName();
        parameter.minimum = cursor.read<float>();
        parameter.maximum = cursor.read<float>();
        parameter.defaultValue = cursor.read<float>();
        if (!cursor.ok())
            return false;
        if (check) {
            // Any NaN makes one of these comparisons false. Infinities can pass them, which is why
            // allFinite also runs on the three values.
            const bool ordered = parameter.minimum < parameter.maximum && parameter.minimum <= parameter.defaultValue
                && parameter.defaultValue <= parameter.maximum;
            const float bounds[3] = {parameter.minimum, parameter.maximum, parameter.defaultValue};
            bool unique = true;
            for (const auto &earlier : data.parameters)
                unique = unique && earlier.name->text() != name;
            if (!isValidName(name) || !ordered || !allFinite(bounds, 3, 1e6f) || !unique)
                return cursor.fail();
        }
        // Interned after the checks, so a name refused by them does not enter the table.
        parameter.name = names.intern(name);
        data.parameters.push_back(parameter);
    }
    // Reads are bounded by the whole container, not by the section, so this is what catches
    // records that stop short of the declared end or run past it.
    return cursor.position() == end || cursor.fail();
}

bool readBindings(Cursor &cursor, const DrawableSpec &drawable, bool check, RigData &data)
{
    const auto bindingCount = cursor.read<std::uint32_t>();
    if (!cursor.ok() || bindingCount > kMaxBindings)
        return cursor.fail();
    const std::size_t offsetFloats = 2u * drawable.vertexCount;
    // Three 4-byte fields plus an x and y offset per vertex: 12 + 8 * 4 = 44 bytes for 4 vertices.
    // The keys are tested against this size before the offsets array grows.
    const std::size_t keySize = 3 * 4 + offsetFloats * sizeof(float);
    for (std::uint32_t b = 0; b < bindingCount; ++b) {
        BindingSpec binding;
        binding.parameter = cursor.read<std::uint32_t>();
        binding.keyCount = cursor.read<std::uint32_t>();
        if (!cursor.ok() || binding.parameter >= data.parameters.size() || binding.keyCount == 0
                || binding.keyCount > kMaxKeys || !cursor.has(binding.keyCount, keySize))
            return cursor.fail();
        binding.firstKey = static_cast<std::uint32_t>(data.keys.size());
        const ParameterSpec &parameter = data.parameters[binding.parameter];
        for (std::uint32_t k = 0; k < binding.keyCount; ++k) {
            KeySpec key;
            key.at = cursor.read<float>();
            key.opacityFactor = cursor.read<float>();
            key.drawOrderOffset = cursor.read<std::int32_t>();
            // An index rather than a pointer, because the resize below may move the array.
            key.firstOffset = static_cast<std::uint32_t>(data.offsets.size());
            data.offsets.resize(data.offsets.size() + offsetFloats);
            if (!cursor.readArray(data.offsets.data() + key.firstOffset, offsetFloats))
                return false;
            if (check) {
                // The first key is exempt because keys.back() would then belong to another binding
                // or not exist. Later keys must be strictly greater, since two equal keys would
                // leave no interval to interpolate across.
                const bool ascending = k == 0 || key.at > data.keys.back().at;
                if (!std::isfinite(key.at) || key.at < parameter.minimum || key.at > parameter.maximum || !ascending
                        || !inUnitRange(key.opacityFactor) || key.drawOrderOffset < -kMaxDrawOrder
                        || key.drawOrderOffset > kMaxDrawOrder
                        || !allFinite(data.offsets.data() + key.firstOffset, offsetFloats, kMaxCoordinate))
                    return cursor.fail();
            }
            data.keys.push_back(key);
        }
        data.bindings.push_back(binding);
    }
    return true;
}

bool readDrawable(Cursor &cursor, std::uint32_t self, std::uint32_t drawableCount, bool check, RigData &data)
{
    DrawableSpec drawable;
    const auto name = cursor.readName();
    drawable.constantFlags = cursor.read<std::uint8_t>();
    drawable.textureIndex = cursor.read<std::int32_t>();
    drawable.drawOrder = cursor.read<std::int32_t>();
    drawable.opacity = cursor.read<float>();
    cursor.readArray(drawable.multiplyColor, 4);
    cursor.readArray(drawable.screenColor, 4);
    drawable.vertexCount = cursor.read<std::uint32_t>();
    drawable.indexCount = cursor.read<std::uint32_t>();
    if (!cursor.ok())
        return false;
    // Tested on every load because later code uses these values as indexes and sizes. With a
    // texture count of 0, no drawable can pass.
    if ((drawable.constantFlags & ~kKnownConstantFlags) != 0 || drawable.textureIndex < 0
            || static_cast<std::uint32_t>(drawable.textureIndex) >= data.textureCount || drawable.vertexCount == 0
            || drawable.vertexCount > kMaxVertices || drawable.indexCount > kMaxIndices || drawable.indexCount % 3 != 0
            || drawable.drawOrder < 0 || drawable.drawOrder > kMaxDrawOrder)
        return cursor.fail();

    // Floats in one array, two per vertex. Positions and texture coordinates each take that many,
    // so 4 vertices need 2 * 8 floats, or 64 bytes.
    const std::size_t floats = 2u * drawable.vertexCount;
    if (!cursor.has(2 * floats, sizeof(float)))
        return false;
    // Counted in vertices, hence the halving: after a 4-vertex drawable the size is 8, so the next
    // one starts at vertex 4, float 8. Both arrays grow in step, so one start serves both.
    drawable.firstVertex = static_cast<std::uint32_t>(data.positions.size() / 2);
    data.positions.resize(data.positions.size() + floats);
    data.uvs.resize(data.uvs.size() + floats);
    cursor.readArray(data.positions.data() + 2u * drawable.firstVertex, floats);
    cursor.readArray(data.uvs.data() + 2u * drawable.firstVertex, floats);

    if (!cursor.has(drawable.indexCount, sizeof(std::uint16_t)))
        return false;
    drawable.firstIndex = static_cast<std::uint32_t>(data.indices.size());
    data.indices.resize(data.indices.size() + drawable.indexCount);
    cursor.readArray(data.indices.data() + drawable.firstIndex, drawable.indexCount);
    for (std::uint32_t i = 0; i < drawable.indexCount; ++i) {
        // Indices are local to the drawable, so a larger one would reach vertices outside its
        // range.
        if (data.indices[drawable.firstIndex + i] >= drawable.vertexCount)
            return cursor.fail();
    }

    drawable.maskCount = cursor.read<std::uint32_t>();
    if (!cursor.ok() || drawable.maskCount > kMaxMasks || !cursor.has(drawable.maskCount, sizeof(std::int32_t)))
        return cursor.fail();
    drawable.firstMask = static_cast<std::uint32_t>(data.masks.size());
    data.masks.resize(data.masks.size() + drawable.maskCount);
    cursor.readArray(data.masks.data() + drawable.firstMask, drawable.maskCount);
    for (std::uint32_t i = 0; i < drawable.maskCount; ++i) {
        const std::int32_t mask = data.masks[drawable.firstMask + i];
        // The sign is tested before the casts, which would turn a negative into a large number.
        // The bound is the declared count, not the number read so far, so drawable 0 of 3 may be
        // masked by drawable 2.
        if (mask < 0 || static_cast<std::uint32_t>(mask) >= drawableCount || static_cast<std::uint32_t>(mask) == self)
            return cursor.fail();
        if (check) {
            for (std::uint32_t j = 0; j < i; ++j) {
                if (data.masks[drawable.firstMask + j] == mask)
                    return cursor.fail();
            }
        }
    }

    drawable.firstBinding = static_cast<std::uint32_t>(data.bindings.size());
    if (!readBindings(cursor, drawable, check, data))
        return false;
    // readBindings appends this drawable's bindings in one run, so the growth of the array is
    // their count.
    drawable.bindingCount = static_cast<std::uint32_t>(data.bindings.size()) - drawable.firstBinding;

    if (check) {
        const bool bothBlends = (drawable.constantFlags & kBlendAdditive) && (drawable.constantFlags & kBlendMultiplicative);
        bool colours = true;
        for (int c = 0; c < 4; ++c)
            colours = colours && inUnitRange(drawable.multiplyColor[c]) && inUnitRange(drawable.screenColor[c]);
        // Names are compared among drawables alone; a parameter may have the same name.
        bool unique = true;
        for (const auto &earlier : data.drawables)
            unique = unique && earlier.name->text() != name;
        if (!isValidName(name) || bothBlends || !colours || !unique || !inUnitRange(drawable.opacity)
                || !allFinite(data.positions.data() + 2u * drawable.firstVertex, floats, kMaxCoordinate)
                || !allFinite(data.uvs.data() + 2u * drawable.firstVertex, floats, kMaxCoordinate))
            return cursor.fail();
    }
    drawable.name = Runtime::names().intern(name);
    if (drawable.vertexCount > data.largestVertexCount)
        data.largestVertexCount = drawable.vertexCount;
    // Cannot overflow: 4096 drawables of 65535 vertices make 268431360.
    data.totalVertices += drawable.vertexCount;
    data.drawables.push_back(drawable);
    return true;
}

bool readDrawables(Cursor &cursor, std::uint32_t count, bool check, RigData &data)
{
    std::size_t end = 0;
    if (!openSection(cursor, kDrawableTag, end))
        return false;
    // Name 2, flags 1, three 4-byte fields 12, colours 32, vertex and index counts 8, one vertex
    // 16, mask count 4 and binding count 4: 79 bytes in total.
    constexpr std::size_t kSmallestDrawable = 2 + 1 + 4 * 3 + 4 * 8 + 4 * 2 + 16 + 4 + 4;
    if (!cursor.has(count, kSmallestDrawable))
        return false;
    data.drawables.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!readDrawable(cursor, i, count, check, data))
            return false;
    }
    return cursor.position() == end || cursor.fail();
}

} // namespace

bool readRig(const std::uint8_t *bytes, std::size_t length, bool checkConsistency, RigData &data)
{
    // data must arrive empty, because the arrays are appended to while bindings and masks refer to
    // absolute positions. After a refusal it may be partly filled, and the caller has to discard
    // it.
    Cursor cursor(bytes, length);
    char magic[4] = {};
    cursor.readArray(magic, 4);
    const auto version = cursor.read<std::uint32_t>();
    const auto totalLength = cursor.read<std::uint32_t>();
    data.flags = cursor.read<std::uint32_t>();
    data.offscreenCount = cursor.read<std::uint32_t>();
    data.textureCount = cursor.read<std::uint32_t>();
    const auto parameterCount = cursor.read<std::uint32_t>();
    const auto drawableCount = cursor.read<std::uint32_t>();
    const auto reserved = cursor.read<std::uint32_t>();
    // The 32-bit total must equal the real length, which keeps the container under 4 GiB and the
    // array starts stored as 32-bit numbers from wrapping.
    if (!cursor.ok() || std::memcmp(magic, kMagic, 4) != 0 || version != kVersion || totalLength != length
            || (data.flags & ~kFlagExtendedBlending) != 0 || data.textureCount > kMaxTextures
            || parameterCount > kMaxParameters || drawableCount > kMaxDrawables || reserved != 0)
        return false;
    if (!readParameters(cursor, parameterCount, checkConsistency, data)
            || !readDrawables(cursor, drawableCount, checkConsistency, data))
        return false;
    // Refuses trailing bytes. left() is also zero after a failure, but both readers have succeeded
    // by this point.
    return cursor.left() == 0;
}

} // namespace puppet_kit
