// Rig containers: the reader must refuse or accept without reading out of bounds, and an
// accepted rig must give a puppet whose data stays in range at every pose.

#include "fuzz_support.h"

#include "puppet_kit/puppet.h"
#include "puppet_kit/rig.h"

#include <cmath>
#include <cstdint>
#include <new>

using namespace puppet_kit;

namespace {

void exercise(const Rig &rig)
{
    Puppet *puppet = rig.createPuppet();
    const int drawables = puppet->drawableCount();
    // Both ends of every parameter's range and a point between: for a range of -30..30, 0.37 gives
    // -30 + 60 x 0.37 = -7.8.
    for (float fraction : {0.0f, 0.37f, 1.0f}) {
        for (int p = 0; p < puppet->parameterCount(); ++p) {
            const float low = puppet->parameterMinimum(p);
            puppet->setParameterValue(p, low + (puppet->parameterMaximum(p) - low) * fraction);
        }
        puppet->resetDynamicFlags();
        puppet->update();
        std::vector<bool> seen(static_cast<std::size_t>(drawables), false);
        for (int d = 0; d < drawables; ++d) {
            const int rank = puppet->renderOrders()[d];
            // In range and never repeated means the ranks form a permutation: with three drawables
            // 2, 0, 1 passes, while 0, 0, 1 aborts at the second drawable.
            FUZZ_CHECK(rank >= 0 && rank < drawables && !seen[static_cast<std::size_t>(rank)]);
            seen[static_cast<std::size_t>(rank)] = true;
            FUZZ_CHECK(puppet->opacity(d) >= 0.0f && puppet->opacity(d) <= 1.0f);
            const int vertices = puppet->vertexCount(d);
            for (int i = 0; i < puppet->indexCount(d); ++i)
                FUZZ_CHECK(puppet->indices(d)[i] < vertices);
            for (int m = 0; m < puppet->maskCount(d); ++m)
                FUZZ_CHECK(puppet->masks(d)[m] >= 0 && puppet->masks(d)[m] < drawables);
            // The volatile sink forces each position and uv float to be really read, two per
            // vertex, so that a memory checker can notice an array shorter than vertexCount
            // promises.
            volatile float sink = 0;
            for (int v = 0; v < 2 * vertices; ++v)
                sink = sink + puppet->positions(d)[v] + puppet->uvs(d)[v];
        }
    }
    rig.destroyPuppet(puppet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    startKit();
    // The same bytes are tried with create's last argument on and off, each time with a rig of its
    // own.
    for (bool check : {true, false}) {
        Rig *rig = nullptr;
        try {
            rig = Rig::create(data, size, check);
        } catch (const std::bad_alloc &) {
            // Running out of memory counts as a refusal, not a finding; the other setting still
            // gets its turn.
            continue;
        }
        if (!rig)
            continue;
        exercise(*rig);
        // The puppet was already given back inside exercise, so the rig goes last.
        Rig::destroy(rig);
    }
    return 0;
}
