// Audio bytes of any kind through the envelope: the result is -1 or a count within the
// capacity, with values in 0..1 and a finite duration.

#include "orvessa_cubism_core.h"

#include "fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::uint32_t kCapacity = 2000;
    static std::vector<float> values(kCapacity);
    double duration = -1;
    const std::int32_t count = ov_audio_envelope(data, static_cast<std::uint32_t>(size), values.data(), kCapacity, &duration);
    FUZZ_CHECK(count == -1 || (count >= 1 && count <= static_cast<std::int32_t>(kCapacity)));
    if (count > 0) {
        FUZZ_CHECK(std::isfinite(duration) && duration > 0);
        for (std::int32_t i = 0; i < count; ++i)
            FUZZ_CHECK(values[static_cast<std::size_t>(i)] >= 0.0f && values[static_cast<std::size_t>(i)] <= 1.0f);
    }
    return 0;
}
