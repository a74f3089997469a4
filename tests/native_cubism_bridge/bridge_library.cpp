/*
 * Opens the bridge library, gathers its exports in one table and builds the test helpers on top of
 * it: asset reading, fixture offsets and model creation. The table, the fixture files and the
 * layout map are function-local statics, so each is set up on first use and then shared by later
 * callers. If that first setup throws, the static stays uninitialised and the next call tries
 * again.
 */
#include "bridge_library.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace native_cubism_bridge_test {

namespace {

// Function is deduced from the table member, so the cast takes its signature from the library's
// header. A missing symbol throws here, before anyone can call through a null pointer.
template<typename Function>
void resolve(void *library, const char *symbol, Function &out)
{
    out = reinterpret_cast<Function>(dlsym(library, symbol));
    if (!out)
        throw std::runtime_error(std::string("missing export ") + symbol);
}

BridgeLibrary load()
{
    // By name: the test's run path points at the build's library folder. Under
    // AddressSanitizer dlopen is intercepted and the run path of the caller is lost, so the
    // build folder is named once more.
    void *library = dlopen("liborvessa_cubism_core.so", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        library = dlopen(ORVESSA_LIBRARY_DIR "/liborvessa_cubism_core.so", RTLD_NOW | RTLD_LOCAL);
    // dlerror() describes the latest failure, which is the attempt with the full folder path.
    if (!library)
        throw std::runtime_error(std::string("cannot load liborvessa_cubism_core.so: ") + dlerror());
    BridgeLibrary api{};
    resolve(library, "ov_available", api.available);
    resolve(library, "ov_create", api.create);
    resolve(library, "ov_destroy", api.destroy);
    resolve(library, "ov_begin", api.begin);
    resolve(library, "ov_parameter", api.parameter);
    resolve(library, "ov_update", api.update);
    resolve(library, "ov_mesh_count", api.meshCount);
    resolve(library, "ov_mesh", api.mesh);
    resolve(library, "ov_meshes", api.meshes);
    resolve(library, "ov_audio_envelope", api.audioEnvelope);
    resolve(library, "ov_debug_probe", api.probe);
    resolve(library, "ov_gpu_api", api.gpuApi);
    return api;
}

} // namespace

const BridgeLibrary &bridge()
{
    static const BridgeLibrary api = load();
    return api;
}

OvKitProbe kitProbe()
{
    OvKitProbe probe{};
    // A failed expectation does not stop the function, so the caller still gets the probe, which
    // started out zeroed.
    EXPECT_EQ(bridge().probe(&probe), 1);
    return probe;
}

std::vector<std::uint8_t> readAsset(const std::string &relativePath)
{
    // Without the variable, paths are taken from "assets" under the working directory.
    const char *root = std::getenv("ORVESSA_ASSET_ROOT");
    const std::string path = std::string(root ? root : "assets") + "/" + relativePath;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const FixtureFiles &fixtureFiles()
{
    static const FixtureFiles files{readAsset("live2d/fixture/fixture.ovmoc"),
                                    readAsset("live2d/fixture/fixture.physics.json")};
    return files;
}

std::size_t fixtureOffset(const std::string &field)
{
    static const nlohmann::json layout = [] {
        const auto bytes = readAsset("live2d/fixture/fixture.layout.json");
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    }();
    // An unknown field throws, so a misspelt name cannot turn into an offset that patches the
    // wrong bytes.
    if (!layout.contains(field))
        throw std::runtime_error("no layout entry " + field);
    return layout.at(field).get<std::size_t>();
}

ModelHandle createModel(const std::vector<std::uint8_t> &rig, const std::vector<std::uint8_t> &springs)
{
    // An empty vector's data() need not be null, so missing springs are passed as an explicit null
    // with length 0. Callers test the returned handle before using it.
    return ModelHandle(bridge().create(rig.data(), static_cast<uint32_t>(rig.size()),
                                       springs.empty() ? nullptr : springs.data(),
                                       static_cast<int32_t>(springs.size())));
}

ModelHandle createFixture(bool withSprings)
{
    return createModel(fixtureFiles().rig, withSprings ? fixtureFiles().springs : std::vector<std::uint8_t>{});
}

} // namespace native_cubism_bridge_test
