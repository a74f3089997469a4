// libFuzzer target: random bytes as a request head and then a chunked body, split where the first
// byte says. A crash, a sanitizer report or a broken promise of the readers is a finding.

#include "agent/http/http_request_head.h"

#include <cstddef>
#include <cstdint>

using namespace agent_http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype limit = 64 + data[0] * 16;
    const HeadParse parse = parseRequestHead(input, limit);
    if (parse.state == HeadParse::State::Complete) {
        if (parse.consumed <= 0 || parse.consumed > limit || parse.consumed > input.size()
            || !parse.head.path.startsWith('/') || parse.framing.length < 0)
            __builtin_trap();
        for (const auto &header : parse.head.headers) {
            if (header.first != header.first.toLower())
                __builtin_trap();
        }
    }
    if (parse.state != HeadParse::State::Complete && parse.consumed != 0)
        __builtin_trap();

    // The same bytes as a chunked body, whole and in pieces of the first byte's size: both readings
    // agree, and the output never exceeds the input.
    QByteArray whole;
    ChunkedBodyDecoder once;
    const ChunkedBodyDecoder::State onceState = once.feed(input, whole);
    QByteArray pieces;
    ChunkedBodyDecoder split;
    ChunkedBodyDecoder::State splitState = ChunkedBodyDecoder::State::Reading;
    const qsizetype step = 1 + data[0] % 7;
    for (qsizetype at = 0; at < input.size(); at += step)
        splitState = split.feed(input.mid(at, step), pieces);
    if (input.isEmpty())
        splitState = ChunkedBodyDecoder::State::Reading;
    if (onceState != splitState || whole != pieces || whole.size() > input.size())
        __builtin_trap();
    return 0;
}
