#pragma once

#include <QByteArray>
#include <QString>

namespace core {

// Strict UTF-8 checking of a byte stream that arrives in arbitrary chunks: a sequence split
// between chunks is joined, a malformed one (or one cut off by the end) throws FormatError.
class Utf8StreamDecoder
{
public:
    explicit Utf8StreamDecoder(QString failureMessage = QStringLiteral("内容不是有效的 UTF-8"))
        : m_failureMessage(std::move(failureMessage)) {}

    // The complete characters the chunk ends, as UTF-8 bytes (a sequence it leaves unfinished
    // waits for the next chunk).
    QByteArray decode(const QByteArray &chunk);
    // Call once the stream has ended.
    void finish();

private:
    QString m_failureMessage;
    QByteArray m_pending;
};

} // namespace core
