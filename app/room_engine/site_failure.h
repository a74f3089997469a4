#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace room_engine {

// The message a synchronisation reports for a failure of the site or of the way to it (an
// ApiFailure's or a TransportError's own); none for any other failure, which is reported in
// general words.
std::optional<QString> siteFailureMessage(const std::exception_ptr &failure);

// An ApiFailure's own message (of any of its kinds); fallback for every other failure, a broken
// connection or a device's error included, whose messages are not written for the user.
QString apiFailureMessage(const std::exception_ptr &failure, const QString &fallback);

} // namespace room_engine
