// Feeds arbitrary bytes to every decoder of the standard codec (fuzzing builds only:
// scripts/fuzz-smoke builds and runs it).
#include "embedding/standard_method_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const platform::EncodableValue value = platform::StandardMessageCodec::decode(bytes);
        // Whatever decodes must encode into a message that decodes again.
        platform::StandardMessageCodec::decode(platform::StandardMessageCodec::encode(value));
    } catch (const platform::CodecError &) {
    }
    try {
        platform::StandardMethodCodec::decodeMethodCall(bytes);
    } catch (const platform::CodecError &) {
    }
    try {
        platform::StandardMethodCodec::decodeEnvelope(bytes);
    } catch (const platform::CodecError &) {
    }
    return 0;
}
