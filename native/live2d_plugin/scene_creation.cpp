/*
 * Builds what a texture needs before its first frame and returns the reply map. It checks the
 * function table, makes the device objects, has the table create the scene from the model bytes,
 * then uploads and binds the atlases in list order. Objects go into the texture's resources as
 * they are made, so a throw halfway leaves them there for close() to release. The output pool and
 * the depth texture are not made here.
 */
#include "scene_creation.h"

#include "atlas_upload.h"
#include "channel_arguments.h"
#include "mip_chain.h"
#include "ov_live_texture.h"

#include <chrono>
#include <cstdint>

namespace {

using platform::EncodableList;
using platform::EncodableMap;
using platform::EncodableValue;
namespace args = channel_arguments;

// 67,108,864 bytes. The limit also keeps the model's size within the int32 that create() takes.
constexpr std::size_t kMaxMocBytes = 64u * 1024u * 1024u;

double millisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    // Counts in nanoseconds first to keep the fraction: 1,500,000 ns gives 1.5 ms.
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1e6;
}

} // namespace

EncodableValue createScene(OVLiveTexture &texture, const EncodableValue &arguments)
{
    const auto t0 = std::chrono::steady_clock::now();
    LiveTextureResources &r = texture.resources();

    // Only App, in this process, sends on the channel: the address is trusted once it is not 0
    // and names a table of the version this plug-in speaks.
    const auto address = static_cast<std::uint64_t>(args::integer(args::entry(arguments, "nativeApi")));
    r.api = reinterpret_cast<const OvGpuApi *>(static_cast<std::uintptr_t>(address));
    require(r.api && r.api->version == 1, "Native GPU ABI unavailable");
    OvSoftDevice *device = softDevice();
    require(device, "Metal device unavailable");
    r.commands.reset(new (std::nothrow) SoftCommandQueue(device));
    require(bool(r.commands), "Metal command queue unavailable");
    r.cache.reset(new (std::nothrow) SoftTextureCache(device));
    require(bool(r.cache), "Metal texture cache unavailable");

    const auto moc = args::bytes(args::entry(arguments, "moc"));
    const auto physics = args::bytes(args::entry(arguments, "physics"));
    require(moc && !moc->empty() && moc->size() <= kMaxMocBytes, "Invalid model");
    // Physics is optional: absent and empty data both reach create() as null with length 0.
    const bool withPhysics = physics && !physics->empty();
    OvGpuBounds bounds{};
    r.scene = r.api->create(moc->data(), std::int32_t(moc->size()), withPhysics ? physics->data() : nullptr,
                            withPhysics ? std::int32_t(physics->size()) : 0, device, &bounds);
    requireAccepted(r.scene, *r.api);
    // Splits the two timings: everything up to the finished scene counts as native_init_ms, the
    // atlas loop as atlas_decode_upload_ms.
    const auto t1 = std::chrono::steady_clock::now();

    const int limit = atlasLimit(args::integer(args::entry(arguments, "maxTextureSize")));
    std::uint64_t atlasBytes = 0;
    for (const EncodableValue &encoded : args::list(args::entry(arguments, "textures"))) {
        const auto bytes = args::bytes(&encoded);
        require(bytes && !bytes->empty(), "Invalid atlas");
        mesh_raster::TexturePtr atlas = uploadAtlas(device, *bytes, limit);
        // The slot is the number of atlases stored so far, 0 for the first and 1 for the second,
        // so the push below must come after the bind. The scene gets a raw pointer; r.atlases
        // keeps the ownership.
        requireAccepted(r.api->bindTexture(r.scene, std::int32_t(r.atlases.size()), atlas.get()) == 1, *r.api);
        // Adds up the mip chains at the uploaded size, not the encoded bytes received.
        atlasBytes += mesh_raster::mipChainBytes(atlas->width, atlas->height);
        r.atlases.push_back(std::move(atlas));
    }

    const EncodableMap metrics{
        {"native_init_ms", millisecondsBetween(t0, t1)},
        {"atlas_decode_upload_ms", millisecondsBetween(t1, std::chrono::steady_clock::now())},
    };
    return EncodableMap{
        {"textureId", std::int64_t(texture.textureId())},
        {"meshCount", std::int32_t(bounds.meshCount)},
        {"bounds", EncodableList{bounds.minX, bounds.minY, bounds.maxX, bounds.maxY}},
        {"maxSize", std::int32_t(OV_SOFT_MAX_TEXTURE_SIDE)},
        {"atlasBytes", std::int64_t(atlasBytes)},
        {"backend", "Software"},
        {"loadMetrics", metrics},
    };
}
