#pragma once

#include "orvessa_cubism_core.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace native_cubism_bridge_test {

// The exports of liborvessa_cubism_core.so, looked up by name the way the application binds
// them, so the tests run against the built library and its own copy of the kit.
struct BridgeLibrary
{
    decltype(&ov_available) available;
    decltype(&ov_create) create;
    decltype(&ov_destroy) destroy;
    decltype(&ov_begin) begin;
    decltype(&ov_parameter) parameter;
    decltype(&ov_update) update;
    decltype(&ov_mesh_count) meshCount;
    decltype(&ov_mesh) mesh;
    decltype(&ov_meshes) meshes;
    decltype(&ov_audio_envelope) audioEnvelope;
    decltype(&ov_debug_probe) probe;
    decltype(&ov_gpu_api) gpuApi;
};

// Loaded once for the whole test run; fails the calling test when the library is missing.
const BridgeLibrary &bridge();

OvKitProbe kitProbe();

std::vector<std::uint8_t> readAsset(const std::string &relativePath);

// The fixture rig and its springs, and one model made from them.
struct FixtureFiles
{
    std::vector<std::uint8_t> rig;
    std::vector<std::uint8_t> springs;
};
const FixtureFiles &fixtureFiles();

// Byte offset of a field of the fixture rig, from the layout map the puppet compiler writes.
std::size_t fixtureOffset(const std::string &field);

// The fixture rig with one field (or a point extra bytes into it) overwritten.
template<typename T>
std::vector<std::uint8_t> patchedFixture(const std::string &field, T value, std::size_t extra = 0)
{
    std::vector<std::uint8_t> rig = fixtureFiles().rig;
    std::memcpy(rig.data() + fixtureOffset(field) + extra, &value, sizeof value);
    return rig;
}

// Owns one handle of the library; releases it on scope exit.
template<typename T, typename Release>
class OwnedHandle
{
public:
    explicit OwnedHandle(T *handle = nullptr) : m_handle(handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle &&other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;

    T *get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void reset()
    {
        if (m_handle)
            Release{}(m_handle);
        m_handle = nullptr;
    }

private:
    T *m_handle;
};

struct DestroyModel
{
    void operator()(OvModel *model) const { bridge().destroy(model); }
};
using ModelHandle = OwnedHandle<OvModel, DestroyModel>;

ModelHandle createModel(const std::vector<std::uint8_t> &rig, const std::vector<std::uint8_t> &springs = {});
ModelHandle createFixture(bool withSprings = true);

} // namespace native_cubism_bridge_test
