#pragma once

#include <QString>

namespace providers {

// A text that grows piece by piece within a UTF-8 byte budget. The running count is the UTF-8
// length of the whole text even when a surrogate pair is split between two pieces (an unpaired
// surrogate counts three bytes until its partner arrives).
class WireText
{
public:
    WireText() = default;

    // Appends a piece; throws core::ApiFailure "模型协议内容超过安全上限" when the whole text would
    // pass limit bytes, leaving the text unchanged. An empty piece changes nothing.
    void add(const QString &piece, qint64 limit);
    // The same when the caller already knows the piece's UTF-8 length (pieces taken from valid
    // UTF-8 carry no unpaired surrogate).
    void add(const QString &piece, qint64 pieceBytes, qint64 limit);

    const QString &text() const { return m_text; }
    qint64 bytes() const { return m_bytes; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    QString m_text;
    qint64 m_bytes = 0;
};

} // namespace providers
