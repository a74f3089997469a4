#pragma once

#include "failure.h"

#include <optional>

namespace core {

// The one failure that application code raises and shows. Screens show message() exactly.
// Kinds derived from it add no fields.
class ApiFailure : public platform::Failure
{
public:
    explicit ApiFailure(QString message, std::optional<int> statusCode = std::nullopt)
        : ApiFailure("ApiFailure", std::move(message), statusCode) {}

    std::optional<int> statusCode() const { return m_statusCode; }
    // "ApiFailure 401: message" when there is a status code.
    QString summary() const override;

protected:
    ApiFailure(const char *kind, QString message, std::optional<int> statusCode = std::nullopt)
        : Failure(kind, std::move(message)), m_statusCode(statusCode) {}

private:
    std::optional<int> m_statusCode;
};

// An address or file-format check failed, or an answer is not in the form its protocol defines.
class FormatError : public platform::Failure
{
public:
    explicit FormatError(QString message) : Failure("FormatError", std::move(message)) {}
};

// A stored or passed value has the wrong kind: a programming error or corrupt local data, never
// an answer of a server.
class TypeError : public platform::Failure
{
public:
    explicit TypeError(QString message) : Failure("TypeError", std::move(message)) {}
};

// A connection failed, was cut or went quiet for too long (not an answer of the peer).
class TransportError : public platform::Failure
{
public:
    explicit TransportError(QString message) : Failure("TransportError", std::move(message)) {}
};

// An object cannot do what was asked in its present state: a native library or one of its
// symbols is missing, or a native model handed back unusable data.
class StateError : public platform::Failure
{
public:
    explicit StateError(QString message) : Failure("StateError", std::move(message)) {}
};

// The message a screen shows for a failure: an ApiFailure's, FormatError's or TransportError's
// own, fallback for every other failure (their messages are codes or diagnostics).
QString failureMessage(const std::exception_ptr &failure, const QString &fallback);

} // namespace core
