#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QUrl>

class QNetworkAccessManager;

namespace articles {

struct ResolvedMedia
{
    QUrl url;
    // What goes to the player with it: the caller's headers only while on their origin.
    QHash<QByteArray, QByteArray> headers;
};

// Follows the redirects of a media address by hand (at most 5), so that the player starts at the
// final address and the caller's headers (the site's cookie) never reach another origin: they go
// along only to addresses on the original origin. A failed look-up leaves the address it reached.
QCoro::Task<ResolvedMedia> resolveMediaAddress(QNetworkAccessManager *network, QUrl url, QHash<QByteArray, QByteArray> headers);

} // namespace articles
