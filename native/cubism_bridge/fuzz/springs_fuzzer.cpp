// Spring files: the JSON reader and the schema check must refuse or accept safely, and
// accepted springs must keep the puppet's parameters finite and in range.

#include "fuzz_support.h"

#include "puppet_kit/puppet.h"
#include "puppet_kit/rig.h"
#include "puppet_kit/springs.h"

#include <cmath>
#include <cstdint>
#include <new>

using namespace puppet_kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    startKit();
    // Loaded once and kept for the whole run, so an input costs only its own springs and puppet.
    // The bytes are static as well and stay in place as long as the rig.
    static const std::vector<unsigned char> rigBytes = readAssetFile("live2d/fixture/fixture.ovmoc");
    static Rig *rig = Rig::create(rigBytes.data(), rigBytes.size(), true);
    FUZZ_CHECK(rig != nullptr);

    Springs *springs = nullptr;
    try {
        springs = Springs::create(data, size);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    if (!springs)
        return 0;
    // A new puppet for each input keeps one input's pose from leaking into the next, so a failure
    // can be reproduced from its bytes alone.
    Puppet *puppet = rig->createPuppet();
    for (int frame = 0; frame < 20; ++frame) {
        // Even frames put every parameter at its minimum and odd frames at its maximum, the widest
        // swing the springs can be given.
        for (int p = 0; p < puppet->parameterCount(); ++p)
            puppet->setParameterValue(p, frame % 2 ? puppet->parameterMaximum(p) : puppet->parameterMinimum(p));
        // Frame 7 steps 5 seconds, a hundred times the usual 0.05, to show whether a long stall
        // makes the springs diverge.
        springs->evaluate(*puppet, frame == 7 ? 5.0f : 0.05f);
        puppet->update();
        for (int p = 0; p < puppet->parameterCount(); ++p) {
            const float value = puppet->parameterValue(p);
            FUZZ_CHECK(std::isfinite(value) && value >= puppet->parameterMinimum(p) && value <= puppet->parameterMaximum(p));
        }
    }
    rig->destroyPuppet(puppet);
    Springs::destroy(springs);
    return 0;
}
