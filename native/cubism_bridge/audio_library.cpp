// ov_audio_envelope, forwarded to liborvessa_cubism_audio beside this library, opened at the
// first call and kept open.

#include "orvessa_cubism_core.h"

#include "audio_envelope.h"

#include <dlfcn.h>

#include <string>

namespace {

using Envelope = decltype(&ov_audio_envelope_decode);

Envelope openEnvelope()
{
    std::string path = cubism_bridge::kAudioLibrary;
    Dl_info self{};
    // Asks the loader which file this function came from, so the audio library is taken from the
    // same directory. Without a directory in that answer, the bare name is left to dlopen's own
    // search.
    if (dladdr(reinterpret_cast<const void *>(&ov_audio_envelope), &self) != 0 && self.dli_fname) {
        const std::string own = self.dli_fname;
        const std::size_t slash = own.rfind('/');
        if (slash != std::string::npos)
            path = own.substr(0, slash + 1) + path;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a decode. The
    // handle is not closed, which keeps the returned pointer valid.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<Envelope>(dlsym(library, cubism_bridge::kAudioEnvelopeSymbol)) : nullptr;
}

} // namespace

extern "C" OV_EXPORT int32_t ov_audio_envelope(const uint8_t *data, uint32_t length, float *values,
                                               uint32_t capacity, double *durationMs)
{
    // Opened once, whichever thread asks first.
    static const Envelope envelope = openEnvelope();
    // A failed opening is remembered as well: later calls answer -1 without trying again.
    return envelope ? envelope(data, length, values, capacity, durationMs) : -1;
}
