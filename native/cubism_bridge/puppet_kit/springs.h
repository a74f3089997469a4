#pragma once

#include "kit_memory.h"

#include <cstddef>
#include <cstdint>

namespace puppet_kit {

class Name;
class Puppet;

// Damped springs that make parameters follow others with some lag and overshoot (hair,
// ribbons). Read from a small JSON file:
//   {"Version": 1, "Springs": [{"Name": "...", "Inputs": [{"Id": "ParamAngleX", "Weight": 0.5}],
//     "Output": {"Id": "ParamHairFront", "Scale": 1.0}, "Stiffness": 60, "Damping": 6}]}
// Each spring pulls its position towards the weighted sum of its inputs; the output parameter
// receives position x scale. Ids the puppet lacks are ignored. A spring starts at rest at 0.
class Springs
{
public:
    static constexpr std::size_t kMaxSprings = 256;
    static constexpr std::size_t kMaxInputs = 16;
    static constexpr double kMaxStiffness = 10000.0;
    static constexpr double kMaxDamping = 1000.0;
    static constexpr double kMaxWeight = 1000.0;
    // Simulation steps are at most this long, whatever the frame time.
    static constexpr double kStepSeconds = 1.0 / 240.0;

    struct Input
    {
        const Name *name = nullptr;
        double weight = 0;
    };

    struct Spring
    {
        std::uint32_t firstInput = 0;
        std::uint32_t inputCount = 0;
        const Name *output = nullptr;
        double scale = 1;
        double stiffness = 0;
        double damping = 0;
        double position = 0;
        double velocity = 0;
    };

    // Null when the JSON does not follow the schema. Needs a prepared runtime.
    static Springs *create(const void *json, std::size_t length);
    static void destroy(Springs *springs) noexcept;

    // Advances every spring by seconds (no advance for 0, negative or NaN; at most 1 s at once)
    // and writes the outputs into the puppet's parameters.
    void evaluate(Puppet &puppet, float seconds);

    std::size_t size() const { return m_springs.size(); }
    const Spring &spring(std::size_t index) const { return m_springs[index]; }

private:
    KitVector<Input> m_inputs;
    KitVector<Spring> m_springs;
};

} // namespace puppet_kit
