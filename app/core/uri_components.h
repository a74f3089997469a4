#pragma once

#include <QString>

namespace core {

// text percent-encoded as one URI component (a path segment, a key): everything but letters,
// digits and "-_.!~*'()" is escaped, UTF-8 byte by byte.
QString uriComponent(const QString &text);

// text encoded as one form-style query value: a blank becomes "+"; letters, digits and "-._~"
// stay, everything else is escaped.
QString queryComponent(const QString &text);

} // namespace core
