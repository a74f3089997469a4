#pragma once

#include <QString>

#include <exception>

namespace platform {

// The base of every failure this program raises: the name of its kind and one message. It lives
// in the platform library, the lowest of our own libraries, because platform's failures derive
// from it and platform must not link the application's core, which links platform.
class Failure : public std::exception
{
public:
    const QString &message() const { return m_message; }
    // The kind only ("FormatError"): the message is read with message(), never through bytes.
    const char *what() const noexcept override { return m_kind; }
    // "Kind: message", for logs and tests; screens show message() alone.
    virtual QString summary() const;

protected:
    // kind must outlive the failure (a string literal).
    Failure(const char *kind, QString message) : m_kind(kind), m_message(std::move(message)) {}

private:
    const char *m_kind;
    QString m_message;
};

// The summary() of a failure, what() of any other exception, "unknown failure" for the rest.
QString failureSummary(const std::exception_ptr &failure);

} // namespace platform
