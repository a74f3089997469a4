/*
 * Frames method calls and their replies as sequences of standard-codec values, with a leading kind
 * byte on non-empty replies. Each message is written straight into one buffer and read by one
 * MessageReader, so that the kind byte and earlier values count towards alignment on both sides.
 * Decoding throws CodecError when values have unexpected types or bytes remain.
 */
#include "standard_method_codec.h"

namespace platform {

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    QByteArray out;
    StandardMessageCodec::writeValue(out, call.method);
    StandardMessageCodec::writeValue(out, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray &message)
{
    MessageReader reader(message);
    EncodableValue method = reader.readValue();
    // A call without arguments still carries a null here; a message that ends after the name
    // throws in readValue().
    EncodableValue arguments = reader.readValue();
    const auto *name = method.as<QString>();
    if (!name || reader.hasRemaining())
        throw CodecError(QStringLiteral("invalid method call"));
    return {*name, std::move(arguments)};
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue &result)
{
    // This byte shifts what follows: a double result has its type byte at offset 1, then 6 zeros,
    // and its number at offset 8.
    QByteArray out(1, '\0');
    StandardMessageCodec::writeValue(out, result);
    return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const MethodError &error)
{
    QByteArray out(1, '\1');
    StandardMessageCodec::writeValue(out, error.code);
    // A missing message is written as null, so the details stay the third value.
    StandardMessageCodec::writeValue(out, error.message ? EncodableValue(*error.message) : EncodableValue());
    StandardMessageCodec::writeValue(out, error.details);
    return out;
}

MethodResponse StandardMethodCodec::decodeEnvelope(const QByteArray &envelope)
{
    if (envelope.isEmpty())
        return MethodNotImplemented{};
    MessageReader reader(envelope);
    const quint8 kind = reader.readByte();
    if (kind == 0) {
        EncodableValue result = reader.readValue();
        if (reader.hasRemaining())
            throw CodecError(QStringLiteral("invalid envelope: bytes left after the result"));
        return result;
    }
    if (kind == 1) {
        EncodableValue code = reader.readValue();
        EncodableValue message = reader.readValue();
        EncodableValue details = reader.readValue();
        bool traceOk = true;
        // encodeErrorEnvelope() writes no trace, so an envelope may end here; after a trace
        // nothing more may follow.
        if (reader.hasRemaining()) {
            const EncodableValue trace = reader.readValue();
            traceOk = trace.isNull() || trace.is<QString>();
        }
        const auto *codeText = code.as<QString>();
        if (!codeText || !(message.isNull() || message.is<QString>()) || !traceOk || reader.hasRemaining())
            throw CodecError(QStringLiteral("invalid envelope: malformed error"));
        std::optional<QString> messageText;
        if (const auto *text = message.as<QString>())
            messageText = *text;
        return MethodError{*codeText, messageText, std::move(details)};
    }
    throw CodecError(QStringLiteral("invalid envelope: unknown kind %1").arg(kind));
}

} // namespace platform
