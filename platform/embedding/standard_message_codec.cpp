/*
 * Turns an EncodableValue into bytes and back. Writing appends to one growing buffer, recursing
 * through lists and maps; reading moves a MessageReader's single position over the message and
 * dispatches on each value's type byte. Both sides must place padding identically and measure it
 * from the start of the whole message, so a value cannot be encoded into a separate buffer and
 * pasted in at another offset. Malformed input ends in a CodecError, and counts are compared with
 * the remaining bytes before memory is reserved for them.
 */
#include "standard_message_codec.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cstring>
#include <type_traits>

namespace platform {
namespace {

// Type bytes of the wire format.
enum Type : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kLargeInt = 5, // a hexadecimal text; read as a string, never written
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// Floating-point values go through an unsigned integer of the same width, so that the byte swap on
// a big-endian host acts on the raw bits and not on a number.
template<typename T>
void appendLittleEndian(QByteArray &out, T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        using Bits = std::conditional_t<sizeof(T) == 8, quint64, quint32>;
        Bits bits;
        std::memcpy(&bits, &value, sizeof bits);
        appendLittleEndian(out, bits);
    } else {
        const T little = qToLittleEndian(value);
        out.append(reinterpret_cast<const char *>(&little), sizeof little);
    }
}

// Takes the shortest form: 253 is the single byte 253, 254 becomes 254, 0xFE, 0x00, and 300
// becomes 254, 0x2C, 0x01. A first byte of 254 or 255 is a marker, hence the limit below 254.
void writeSize(QByteArray &out, qsizetype size)
{
    if (size < 254) {
        out.append(char(size));
    } else if (size <= 0xffff) {
        out.append(char(254));
        appendLittleEndian(out, quint16(size));
    } else {
        out.append(char(255));
        appendLittleEndian(out, quint32(size));
    }
}

// Pads with zeros up to the next multiple of alignment in out, which must begin where the message
// begins. A double at the top of a message has its type byte at offset 0, so 7 zeros follow and
// the number starts at offset 8.
void writeAlignment(QByteArray &out, int alignment)
{
    const qsizetype mod = out.size() % alignment;
    if (mod != 0)
        out.append(QByteArray(alignment - mod, '\0'));
}

template<typename T>
void writeArray(QByteArray &out, Type type, const std::vector<T> &values)
{
    out.append(char(type));
    writeSize(out, qsizetype(values.size()));
    // Written even for an empty array, because readArray() aligns whatever the count is. Three
    // int32 values at the start of a message take a type byte, a size byte, 2 zeros and 12 bytes
    // of data.
    writeAlignment(out, sizeof(T));
    for (const T value : values)
        appendLittleEndian(out, value);
}

template<typename T>
T fromLittleEndianBytes(const char *bytes)
{
    if constexpr (std::is_floating_point_v<T>) {
        using Bits = std::conditional_t<sizeof(T) == 8, quint64, quint32>;
        const Bits bits = qFromLittleEndian<Bits>(bytes);
        T value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else {
        return qFromLittleEndian<T>(bytes);
    }
}

} // namespace

// The alternative that the value holds picks the type byte, not its magnitude: an int64 holding 5
// is still written in 8 bytes.
void StandardMessageCodec::writeValue(QByteArray &out, const EncodableValue &value)
{
    std::visit([&out](const auto &v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
            out.append(char(kNull));
        } else if constexpr (std::is_same_v<T, bool>) {
            out.append(char(v ? kTrue : kFalse));
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
            out.append(char(kInt32));
            appendLittleEndian(out, v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            out.append(char(kInt64));
            appendLittleEndian(out, v);
        } else if constexpr (std::is_same_v<T, double>) {
            out.append(char(kFloat64));
            writeAlignment(out, 8);
            appendLittleEndian(out, v);
        } else if constexpr (std::is_same_v<T, QString>) {
            const QByteArray utf8 = v.toUtf8();
            out.append(char(kString));
            writeSize(out, utf8.size());
            out.append(utf8);
        } else if constexpr (std::is_same_v<T, QByteArray>) {
            out.append(char(kUint8List));
            writeSize(out, v.size());
            out.append(v);
        } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
            writeArray(out, kInt32List, v);
        } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
            writeArray(out, kInt64List, v);
        } else if constexpr (std::is_same_v<T, std::vector<float>>) {
            writeArray(out, kFloat32List, v);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
            writeArray(out, kFloat64List, v);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
            out.append(char(kList));
            writeSize(out, qsizetype(v.size()));
            for (const EncodableValue &item : v)
                writeValue(out, item);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
            out.append(char(kMap));
            writeSize(out, qsizetype(v.size()));
            for (const auto &[key, item] : v) {
                writeValue(out, key);
                writeValue(out, item);
            }
        }
    }, static_cast<const EncodableVariant &>(value));
}

QByteArray StandardMessageCodec::encode(const EncodableValue &value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

EncodableValue StandardMessageCodec::decode(const QByteArray &message)
{
    if (message.isEmpty())
        return {};
    MessageReader reader(message);
    EncodableValue value = reader.readValue();
    if (reader.hasRemaining())
        throw CodecError(QStringLiteral("message corrupted: %1 bytes left after the value")
                             .arg(message.size() - reader.position()));
    return value;
}

quint8 MessageReader::readByte()
{
    if (!hasRemaining())
        throw CodecError(QStringLiteral("message corrupted: truncated at byte %1").arg(m_position));
    return quint8(m_message.at(m_position++));
}

QByteArray MessageReader::readBytes(qsizetype count)
{
    // Comparing with what is left, instead of adding count to the position, avoids an overflow.
    // The position moves only after this check has passed.
    if (count > m_message.size() - m_position)
        throw CodecError(QStringLiteral("message corrupted: %1 bytes announced at byte %2, %3 left")
                             .arg(count)
                             .arg(m_position)
                             .arg(m_message.size() - m_position));
    QByteArray bytes = m_message.mid(m_position, count);
    m_position += count;
    return bytes;
}

quint32 MessageReader::readSize()
{
    const quint8 first = readByte();
    if (first < 254)
        return first;
    if (first == 254)
        return qFromLittleEndian<quint16>(readBytes(2).constData());
    return qFromLittleEndian<quint32>(readBytes(4).constData());
}

// Skips what writeAlignment() wrote, without checking that the bytes are zero; padding cut off by
// the end of the message throws.
void MessageReader::align(int alignment)
{
    const qsizetype mod = m_position % alignment;
    if (mod != 0)
        readBytes(alignment - mod);
}

template<typename T>
std::vector<T> MessageReader::readArray(int alignment)
{
    const quint32 count = readSize();
    align(alignment);
    // Reading the bytes before reserving lets readBytes() refuse a count that the message cannot
    // hold, before memory is set aside for the elements.
    const QByteArray bytes = readBytes(qsizetype(count) * qsizetype(sizeof(T)));
    std::vector<T> values;
    values.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        values.push_back(fromLittleEndianBytes<T>(bytes.constData() + i * sizeof(T)));
    return values;
}

EncodableValue MessageReader::readValue()
{
    return readNested(0);
}

// The outermost value has depth 0 and depth 512 is still accepted, so 512 lists around a null
// decode and 513 fail. The limit bounds the recursion and with it the stack use.
EncodableValue MessageReader::readNested(int depth)
{
    if (depth > StandardMessageCodec::kMaxNesting)
        throw CodecError(QStringLiteral("message corrupted: values nested deeper than %1 levels")
                             .arg(StandardMessageCodec::kMaxNesting));
    return readValueOfType(readByte(), depth);
}

EncodableValue MessageReader::readValueOfType(quint8 type, int depth)
{
    switch (type) {
    case kNull:
        return {};
    case kTrue:
        return true;
    case kFalse:
        return false;
    case kInt32:
        return qFromLittleEndian<std::int32_t>(readBytes(4).constData());
    case kInt64:
        return qFromLittleEndian<std::int64_t>(readBytes(8).constData());
    case kFloat64:
        align(8);
        return fromLittleEndianBytes<double>(readBytes(8).constData());
    case kLargeInt:
    case kString: {
        const qsizetype start = m_position;
        const QByteArray utf8 = readBytes(readSize());
        // Stateless makes a sequence cut off at the end of the string an error; ConvertInitialBom
        // keeps a leading U+FEFF as a character, where the decoder would drop it by default.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // The decoder converts only when its result is turned into a QString, so the type must be
        // spelled out: with auto, hasError() would be asked before any decoding had happened.
        QString text = decoder(utf8);
        if (decoder.hasError())
            throw CodecError(QStringLiteral("message corrupted: invalid UTF-8 in the string at byte %1").arg(start));
        return text;
    }
    case kUint8List:
        return readBytes(readSize());
    case kInt32List:
        return readArray<std::int32_t>(4);
    case kInt64List:
        return readArray<std::int64_t>(8);
    case kFloat32List:
        return readArray<float>(4);
    case kFloat64List:
        return readArray<double>(8);
    case kList: {
        const quint32 count = readSize();
        // Every item takes at least one byte: a larger count cannot be real.
        if (count > m_message.size() - m_position)
            throw CodecError(QStringLiteral("message corrupted: a list of %1 items in %2 bytes")
                                 .arg(count)
                                 .arg(m_message.size() - m_position));
        EncodableList list;
        list.reserve(count);
        for (quint32 i = 0; i < count; ++i)
            list.push_back(readNested(depth + 1));
        return list;
    }
    case kMap: {
        const quint32 count = readSize();
        // A key and a value take at least one byte each, so 3 entries with 5 bytes left are
        // refused.
        if (qsizetype(count) * 2 > m_message.size() - m_position)
            throw CodecError(QStringLiteral("message corrupted: a map of %1 entries in %2 bytes")
                                 .arg(count)
                                 .arg(m_message.size() - m_position));
        EncodableMap map;
        map.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            // Two statements fix the order, key first; as arguments of one call the two reads
            // could run in either order.
            EncodableValue key = readNested(depth + 1);
            EncodableValue value = readNested(depth + 1);
            map.emplace_back(std::move(key), std::move(value));
        }
        return map;
    }
    default:
        // The type byte has just been consumed by readNested(), so it lies one before the
        // position.
        throw CodecError(QStringLiteral("message corrupted: unknown value type %1 at byte %2")
                             .arg(type)
                             .arg(m_position - 1));
    }
}

} // namespace platform
