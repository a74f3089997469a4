#pragma once

#include "failure.h"

#include <QLoggingCategory>

#include <functional>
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

// Which of the messages a user may see a place shows as they are; the others read as its
// fallback.
enum class ShownFailures {
    // ApiFailure (of any kind), FormatError and TransportError.
    All,
    // ApiFailure and TransportError: a malformed answer of the site reads as the general failure.
    SiteAndConnection,
    // ApiFailure and FormatError: a place that checks what the user typed, where a broken
    // connection reads as the general failure.
    ApiAndFormat,
    // ApiFailure only: a broken connection or a device's error reads as the general failure too.
    Api,
};

// The text a user may see for a failure, by one rule for every screen: only the system's own
// messages written for the user are shown (those of an ApiFailure of any kind, a FormatError and
// a TransportError, as far as shown allows); every other failure shows fallback, as other kinds
// carry codes or diagnostics and a library's exception text is never shown. An empty fallback
// leaves the text empty, for callers that word the rest themselves.
QString failureMessage(const std::exception_ptr &failure, const QString &fallback,
                       ShownFailures shown = ShownFailures::All);

// The HTTP status an ApiFailure (of any kind) carries; none for any other failure.
std::optional<int> failureStatus(const std::exception_ptr &failure);

// Logs "<what>: <summary>" in category at level (QtDebugMsg, QtInfoMsg or QtWarningMsg):
// a warning for a failure nobody is shown, debug for one that is shown elsewhere or does not
// matter.
void logFailure(const QLoggingCategory &category, QtMsgType level, const char *what,
                const std::exception_ptr &failure);

// A handler for work nobody awaits whose failure is shown where it happened or does not matter:
// logs the failure at debug level, so that no failure goes without a trace.
std::function<void(std::exception_ptr)> logDroppedFailure(const QLoggingCategory &category, const char *what);

} // namespace core
