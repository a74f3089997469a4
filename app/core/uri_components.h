#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QUrl;

namespace core {

// text percent-encoded as one URI component (a path segment, a key): everything but letters,
// digits and "-_.!~*'()" is escaped, UTF-8 byte by byte.
QString uriComponent(const QString &text);

// text encoded as one form-style query value: a blank becomes "+"; letters, digits and "-._~"
// stay, everything else is escaped.
QString queryComponent(const QString &text);

// Every parameter of address's query in order, with all its values, decoded as a form reads
// them: "+" is a blank, a parameter without "=" has the value "".
QList<std::pair<QString, QString>> queryParameters(const QUrl &address);

// The value of parameter key (the last one when repeated), or none.
std::optional<QString> lastQueryValue(const QUrl &address, const QString &key);

} // namespace core
