#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace room_engine {

// The message a synchronisation reports for a failure of the site or of the way to it (an
// ApiFailure's or a TransportError's own); none for any other failure, which is reported in
// general words.
std::optional<QString> siteFailureMessage(const std::exception_ptr &failure);

} // namespace room_engine
