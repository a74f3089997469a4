#include "core/utf8_stream_decoder.h"

#include "core/failures.h"

namespace core {
namespace {

// Length of the sequence a lead byte starts, or 0 for a byte that cannot start one.
int sequenceLength(uchar lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

QByteArray Utf8StreamDecoder::decode(const QByteArray &chunk)
{
    QByteArray bytes = m_pending.isEmpty() ? chunk : m_pending + chunk;
    m_pending.clear();
    // Hold back an incomplete sequence at the end for the next chunk.
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const uchar byte = uchar(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue;
        const int length = sequenceLength(byte);
        if (length > back)
            m_pending = bytes.right(back);
        break;
    }
    bytes.chop(m_pending.size());
    if (!QByteArrayView(bytes).isValidUtf8())
        throw FormatError(m_failureMessage);
    return bytes;
}

void Utf8StreamDecoder::finish()
{
    if (!m_pending.isEmpty())
        throw FormatError(m_failureMessage);
}

} // namespace core
