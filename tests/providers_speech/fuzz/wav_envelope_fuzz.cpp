// libFuzzer target: random bytes through the WAV envelope parser. A format error is the expected
// refusal; anything else (another exception, a crash, a sanitizer report) is a finding. A parse
// that succeeds must give levels in 0..1, no levels exactly when it found no whole frame (and so
// no duration), and leave the size of the bytes unchanged.

#include "core/failures.h"
#include "providers/speech/wav_envelope.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const providers::WavEnvelope envelope = providers::WavEnvelope::parse(bytes);
        for (double level : envelope.levels) {
            if (!(level >= 0.0 && level <= 1.0))
                std::abort();
        }
        if (envelope.levels.empty() != (envelope.durationMicros == 0) || envelope.durationMicros < 0
            || bytes.size() != qsizetype(size))
            std::abort();
    } catch (const core::FormatError &) {
        // The documented refusal of malformed input.
    }
    return 0;
}
