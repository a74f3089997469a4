#pragma once

// The loudness envelope's decoders (libsndfile, libmpg123 and the codec libraries they bring)
// live in liborvessa_cubism_audio, which the bridge opens at the first envelope, so loading a
// model maps none of them.

#include <stdint.h>

namespace cubism_bridge {

inline constexpr const char *kAudioLibrary = "liborvessa_cubism_audio.so";
inline constexpr const char *kAudioEnvelopeSymbol = "ov_audio_envelope_decode";

} // namespace cubism_bridge

// ov_audio_envelope itself, exported by liborvessa_cubism_audio.
extern "C" int32_t ov_audio_envelope_decode(const uint8_t *data, uint32_t length, float *values, uint32_t capacity,
                                            double *durationMs);
