// libFuzzer target: random bytes as a provider's JSON answer through the audio extraction and the
// format sniffing. Malformed JSON, UTF-8 or Base64 (FormatError) and a missing or unknown audio
// (ApiFailure) are the expected refusals; anything else is a finding.

#include "core/failures.h"
#include "providers/speech/speech_audio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        providers::sniffSpeechAudio(providers::speechAudioFromJson(body));
    } catch (const core::FormatError &) {
        // The documented refusal of malformed input.
    } catch (const core::ApiFailure &) {
        // No audio text, or bytes that are neither WAV nor MP3.
    }
    return 0;
}
