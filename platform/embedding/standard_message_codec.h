#pragma once

#include "encodable_value.h"
#include "platform_error.h"

#include <QByteArray>

namespace platform {

// A message that does not follow the codec's format. Decoding never reads outside the message
// and never trusts a length before checking it against the bytes that are left.
class CodecError : public PlatformError
{
public:
    explicit CodecError(QString message) : PlatformError("CodecError", std::move(message)) {}
};

// Reads values one after another from one message.
class MessageReader
{
public:
    explicit MessageReader(const QByteArray &message) : m_message(message) {}

    EncodableValue readValue();
    quint8 readByte();
    bool hasRemaining() const { return m_position < m_message.size(); }
    qsizetype position() const { return m_position; }

private:
    EncodableValue readValueOfType(quint8 type, int depth);
    EncodableValue readNested(int depth);
    quint32 readSize();
    QByteArray readBytes(qsizetype count);
    void align(int alignment);
    template<typename T>
    std::vector<T> readArray(int alignment);

    const QByteArray &m_message;
    qsizetype m_position = 0;
};

// The UI engine's standard message codec: a type byte per value, little-endian numbers, sizes in
// one byte below 254 (else 254 and 16 bits, or 255 and 32 bits), doubles and typed arrays aligned
// to their element size from the start of the message, strings as UTF-8.
class StandardMessageCodec
{
public:
    // Values nest (lists and maps) at most this deep; deeper messages are refused, not recursed.
    static constexpr int kMaxNesting = 512;

    static QByteArray encode(const EncodableValue &value);
    // An empty message is null. Throws CodecError for anything malformed or with bytes left over.
    static EncodableValue decode(const QByteArray &message);

    static void writeValue(QByteArray &out, const EncodableValue &value);
};

} // namespace platform
