#pragma once

#include <cstdint>

// The rig container: everything the kit needs to build a puppet, little-endian, packed (no
// alignment), written by tools/puppet/compile_puppet.py.
//
//   header, 36 bytes
//     char[4] "OVRG"; u32 version (1); u32 total length of the file;
//     u32 flags (bit 0: uses the extended blend modes, which this kit does not draw);
//     u32 offscreen drawable count (this kit draws none); u32 texture count (0..64);
//     u32 parameter count (0..4096); u32 drawable count (0..4096); u32 reserved (0)
//   section "PARM": u32 tag, u32 payload length, then per parameter:
//     u8 name length (1..127), name ([A-Za-z0-9_.-]), f32 minimum, f32 maximum, f32 default
//   section "DRAW": u32 tag, u32 payload length, then per drawable:
//     u8 name length, name; u8 constant flags (bits 0..3); i32 texture index;
//     i32 draw order (0..1000); f32 opacity (0..1); f32[4] multiply colour; f32[4] screen colour;
//     u32 vertex count (1..65535); u32 index count (multiple of 3);
//     f32[2 x vertices] positions (model units, y up); f32[2 x vertices] texture coordinates;
//     u16[indices] triangle indices; u32 mask count (0..64); i32[masks] mask drawable indices;
//     u32 binding count (0..32), then per binding:
//       u32 parameter index; u32 key count (1..32); per key, keys strictly ascending:
//         f32 parameter value; f32 opacity factor (0..1); i32 draw-order offset (-1000..1000);
//         f32[2 x vertices] vertex offsets
//   The file ends right after the last section.
//
// A drawable's pose for the current parameter values: every binding interpolates linearly
// between the two keys around its parameter's value (clamped to the first and last key); the
// offsets are summed onto the positions, the opacity factors multiply the opacity and the
// rounded draw-order offsets add to the draw order.
namespace puppet_kit::rig_format {

constexpr char kMagic[4] = {'O', 'V', 'R', 'G'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kHeaderSize = 36;
constexpr std::uint32_t kParameterTag = 0x4D524150;  // "PARM"
constexpr std::uint32_t kDrawableTag = 0x57415244;   // "DRAW"

constexpr std::uint32_t kFlagExtendedBlending = 1u << 0;

constexpr std::uint32_t kMaxTextures = 64;
constexpr std::uint32_t kMaxParameters = 4096;
constexpr std::uint32_t kMaxDrawables = 4096;
constexpr std::uint32_t kMaxNameLength = 127;
constexpr std::uint32_t kMaxVertices = 65535;
constexpr std::uint32_t kMaxIndices = 3u * 65536u;
constexpr std::uint32_t kMaxMasks = 64;
constexpr std::uint32_t kMaxBindings = 32;
constexpr std::uint32_t kMaxKeys = 32;
constexpr std::int32_t kMaxDrawOrder = 1000;
constexpr float kMaxCoordinate = 10000.0f;

// Constant flags of a drawable.
constexpr std::uint8_t kBlendAdditive = 1u << 0;
constexpr std::uint8_t kBlendMultiplicative = 1u << 1;
constexpr std::uint8_t kDoubleSided = 1u << 2;
constexpr std::uint8_t kInvertedMask = 1u << 3;
constexpr std::uint8_t kKnownConstantFlags = 0x0F;

} // namespace puppet_kit::rig_format
