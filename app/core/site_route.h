#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace core {

// One route of the navigator as the route table resolved it: which page shows it and the values
// that page is made with. A page reads only the fields its row of the table fills.
struct SiteRoute
{
    // The route's name on the navigator: the native path (only the path part under "/pelluc/"),
    // or the requested name when it has no native screen.
    QString name;
    // The accepted native path with its query and fragment; none for a name without a native
    // screen.
    std::optional<QString> path;
    // The page the table chose ("HubPage", "SiteRouteFallback", ...).
    QString page;

    // The consent pages: the native path parsed as an address.
    QUrl address;
    // "/admin/drift" rather than "/drift".
    bool admin = false;
    // "/payments": the query parameter "order".
    std::optional<QString> order;
    // "/chatroom": the query parameter "channel".
    std::optional<QString> channel;
    // "/room/shared/<key>": the third path segment.
    QString shareKey;
    // "/room/settings": the section to open and whether the guided set-up starts.
    QString section;
    bool guidedSetup = false;

    // Follows a site path from this page (never replacing it).
    std::function<void(const QString &path)> go;

    // The native path without its query and fragment ("" without a native path).
    QString pathPart() const;
};

} // namespace core
