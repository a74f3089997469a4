/*
 * Percent-encodes text for URIs and reads queries back. Both directions treat a blank as "+":
 * queryComponent writes it, queryParameters undoes it.
 */
#include "core/uri_components.h"

#include <QUrl>
#include <QUrlQuery>

namespace core {

QString uriComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

QString queryComponent(const QString &text)
{
    // The blank stays raw only for the replacement below; a literal "+" is already "%2B", so "a
    // b+c" becomes "a+b%2Bc".
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}

QList<std::pair<QString, QString>> queryParameters(const QUrl &address)
{
    // Blanks written as "+" are re-encoded before QUrlQuery reads the text, which keeps "+" as it is.
    const QUrlQuery query(address.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20")));
    QList<std::pair<QString, QString>> parameters;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        parameters.append({key, value});
    return parameters;
}

std::optional<QString> lastQueryValue(const QUrl &address, const QString &key)
{
    std::optional<QString> found;
    // Runs to the end without a break, so "k=1&k=2" yields "2".
    for (const auto &[name, value] : queryParameters(address)) {
        if (name == key)
            found = value;
    }
    return found;
}

} // namespace core
