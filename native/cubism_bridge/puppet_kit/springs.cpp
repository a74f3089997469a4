/*
 * Turns a JSON description into springs and moves them forward once per evaluate() call. All
 * inputs lie in one shared array, and each spring holds a range of it by index. create() builds
 * either the whole set or nothing. evaluate() handles the springs in list order, so a later spring
 * reads its inputs after the earlier ones have written their outputs.
 */
#include "springs.h"

#include "kit_json.h"
#include "name_table.h"
#include "puppet.h"
#include "runtime.h"

#include <cmath>

namespace puppet_kit {

namespace {

// Both bounds are inclusive, and out keeps its value when the check fails.
bool readNumber(const KitJson *value, double low, double high, double &out)
{
    if (!value || !value->isNumber() || value->number() < low || value->number() > high)
        return false;
    out = value->number();
    return true;
}

const Name *readId(const KitJson *value)
{
    if (!value || !value->isString())
        return nullptr;
    return Runtime::names().intern(value->text());
}

// A failure may leave inputs already appended; that is harmless only because create() then
// discards the whole set.
bool readSpring(const KitJson &entry, KitVector<Springs::Input> &inputs, Springs::Spring &spring)
{
    const KitJson *inputList = entry.member("Inputs");
    const KitJson *output = entry.member("Output");
    if (!entry.isObject() || !inputList || !inputList->isArray() || inputList->items().empty()
            || inputList->items().size() > Springs::kMaxInputs || !output || !output->isObject())
        return false;
    // The range is stored as an index because the shared array may move while it grows. If the
    // first spring has two inputs, the second one starts at 2.
    spring.firstInput = static_cast<std::uint32_t>(inputs.size());
    for (const KitJson &item : inputList->items()) {
        Springs::Input input;
        input.name = readId(item.member("Id"));
        if (!input.name || !readNumber(item.member("Weight"), -Springs::kMaxWeight, Springs::kMaxWeight, input.weight))
            return false;
        inputs.push_back(input);
    }
    spring.inputCount = static_cast<std::uint32_t>(inputList->items().size());
    spring.output = readId(output->member("Id"));
    // Zero stiffness is refused, as such a spring would never be pulled, while zero damping is
    // accepted.
    return spring.output
        && readNumber(output->member("Scale"), -Springs::kMaxWeight, Springs::kMaxWeight, spring.scale)
        && readNumber(entry.member("Stiffness"), 0.0, Springs::kMaxStiffness, spring.stiffness)
        && spring.stiffness > 0.0 && readNumber(entry.member("Damping"), 0.0, Springs::kMaxDamping, spring.damping);
}

} // namespace

Springs *Springs::create(const void *json, std::size_t length)
{
    KitJson document;
    if (!json || !KitJson::parse(static_cast<const char *>(json), length, document))
        return nullptr;
    const KitJson *version = document.member("Version");
    const KitJson *list = document.member("Springs");
    if (!version || !version->isNumber() || version->number() != 1.0 || !list || !list->isArray()
            || list->items().size() > kMaxSprings)
        return nullptr;

    // Until it is returned, the new object belongs to this function, so the refusal path and the
    // exception path both have to delete it.
    Springs *springs = kitNew<Springs>();
    try {
        springs->m_springs.reserve(list->items().size());
        for (const KitJson &entry : list->items()) {
            Spring spring;
            if (!readSpring(entry, springs->m_inputs, spring)) {
                kitDelete(springs);
                return nullptr;
            }
            springs->m_springs.push_back(spring);
        }
    } catch (...) {
        kitDelete(springs);
        throw;
    }
    return springs;
}

void Springs::destroy(Springs *springs) noexcept
{
    kitDelete(springs);
}

void Springs::evaluate(Puppet &puppet, float seconds)
{
    // An infinite time also counts as no advance; it is not cut to one second.
    double remaining = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0;
    if (remaining > 1.0)
        remaining = 1.0;
    // Rounding up keeps each step within kStepSeconds: 0.01 s is 2.4 steps long, so it is split
    // into 3 steps of about 0.0033 s.
    const int steps = remaining > 0.0 ? static_cast<int>(std::ceil(remaining / kStepSeconds)) : 0;
    const double step = steps > 0 ? remaining / steps : 0.0;

    for (Spring &spring : m_springs) {
        // The target is worked out once and held for all steps of this call.
        double target = 0.0;
        for (std::uint32_t i = 0; i < spring.inputCount; ++i) {
            const Input &input = m_inputs[spring.firstInput + i];
            const int index = puppet.parameterIndex(input.name);
            if (index >= 0)
                target += input.weight * puppet.parameterValue(index);
        }
        // Semi-implicit Euler with the damping taken implicitly: stable for every stiffness and
        // damping the schema allows at this step length.
        for (int s = 0; s < steps; ++s) {
            // The position must move by the new velocity, not the old one. With stiffness 60,
            // damping 6, a step of 1/240 and a target of 1, a spring at rest gets pull 60,
            // velocity 0.25 / 1.025 = 0.244 and position 0.00102.
            const double pull = spring.stiffness * (target - spring.position);
            spring.velocity = (spring.velocity + pull * step) / (1.0 + spring.damping * step);
            spring.position += spring.velocity * step;
        }
        // The output is written even when no step was taken, so the parameter is set to the
        // spring's held position again.
        const int output = puppet.parameterIndex(spring.output);
        if (output >= 0)
            puppet.setParameterValue(output, static_cast<float>(spring.position * spring.scale));
    }
}

} // namespace puppet_kit
