/*
 * Keeps a growing text and its UTF-8 byte count in step, so the budget is checked without
 * measuring the whole text again.
 */
#include "providers/wire_text.h"

#include "core/failures.h"
#include "core/text_measure.h"
#include "core/stream/model_bound.h"

namespace providers {

void WireText::add(const QString &piece, qint64 limit)
{
    if (piece.isEmpty())
        return;
    add(piece, core::utf8ByteCount(piece), limit);
}

void WireText::add(const QString &piece, qint64 pieceBytes, qint64 limit)
{
    if (piece.isEmpty())
        return;
    qint64 bytes = m_bytes + pieceBytes;
    // Two unpaired surrogates (3 + 3 bytes) that join into one pair take 4 bytes.
    if (!m_text.isEmpty() && m_text.back().isHighSurrogate() && piece.front().isLowSurrogate())
        bytes -= 2;
    // Checked before either member changes; a total equal to limit still passes.
    if (bytes > limit)
        throw core::ApiFailure(core::kModelContentTooLarge);
    m_text += piece;
    m_bytes = bytes;
}

} // namespace providers
