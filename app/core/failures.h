#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace core {

// The one failure that application code raises and shows. Screens show message() exactly;
// there is deliberately no text form of the whole failure. Kinds derived from it add no fields.
class ApiFailure : public std::exception
{
public:
    explicit ApiFailure(QString message, std::optional<int> statusCode = std::nullopt)
        : m_message(std::move(message)), m_statusCode(statusCode) {}

    const QString &message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }

    const char *what() const noexcept override { return "ApiFailure"; }

private:
    QString m_message;
    std::optional<int> m_statusCode;
};

// A failure that carries only a user-facing message; Name tells the kinds apart in what().
template<const char *Name>
class MessageOnlyError : public std::exception
{
public:
    explicit MessageOnlyError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return Name; }

private:
    QString m_message;
};

inline constexpr char kFormatErrorName[] = "FormatError";
inline constexpr char kTransportErrorName[] = "TransportError";

// An address or file-format check failed.
using FormatError = MessageOnlyError<kFormatErrorName>;

// A stored or passed value has the wrong kind (a programming or data error, not user input).
class TypeError : public std::exception
{
public:
    explicit TypeError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A connection failed, was cut or went quiet for too long (not an answer of the peer).
using TransportError = MessageOnlyError<kTransportErrorName>;

// The user-facing message of any failure the application raises, or the fallback for others.
QString failureMessage(const std::exception_ptr &failure, const QString &fallback);

} // namespace core
