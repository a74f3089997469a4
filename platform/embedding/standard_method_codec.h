#pragma once

#include "standard_message_codec.h"

#include <variant>

namespace platform {

struct MethodCall
{
    QString method;
    EncodableValue arguments;

    bool operator==(const MethodCall &) const = default;
};

struct MethodError
{
    QString code;
    std::optional<QString> message;
    EncodableValue details;

    bool operator==(const MethodError &) const = default;
};

// What a method call's reply envelope carries: a value, an error, or (for an empty envelope)
// the sign that nobody implements the method.
struct MethodNotImplemented
{
    bool operator==(const MethodNotImplemented &) const = default;
};
using MethodResponse = std::variant<EncodableValue, MethodError, MethodNotImplemented>;

// Method calls and their reply envelopes over the standard message codec. A call is the method
// name (a string) followed by its arguments. A success envelope is the byte 0 and the value; an
// error envelope is the byte 1, the code (a string), the message (a string or null) and the
// details, optionally followed by a stack trace (a string or null) that is read and dropped.
class StandardMethodCodec
{
public:
    static QByteArray encodeMethodCall(const MethodCall &call);
    static MethodCall decodeMethodCall(const QByteArray &message);

    static QByteArray encodeSuccessEnvelope(const EncodableValue &result);
    static QByteArray encodeErrorEnvelope(const MethodError &error);
    // An empty envelope is "not implemented". Throws CodecError for a malformed one.
    static MethodResponse decodeEnvelope(const QByteArray &envelope);
};

} // namespace platform
