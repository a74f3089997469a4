/*
 * Turns a navigator name into a route. The name is parsed as a site address and reduced to a
 * native path, whose path part picks a page from a table of exact paths or a few prefix checks.
 * The chosen page then decides which further values are read from the path or its query. A name
 * that yields no native path ends early at the fallback page.
 */
#include "shell/site_route_table.h"

#include "core/site_target.h"
#include "core/uri_components.h"


#include <array>

namespace shell {

namespace {

QString pageOf(const QString &part)
{
    static const std::array<std::pair<const char *, const char *>, 27> exact = {{
        {"/download", "DownloadPage"},
        {"/apply", "PlayApplyPage"},
        {"/app/update", "AppUpdatePage"},
        {"/live2d", "Live2DPage"},
        {"/login", "NativeAuthPage"},
        {"/register", "NativeAuthPage"},
        {"/drift", "DriftPage"},
        {"/admin/drift", "DriftPage"},
        {"/game", "GameCenterPage"},
        {"/game/gomoku", "GomokuPage"},
        {"/game/miralen-run", "GamePage"},
        {"/privacy", "PrivacyPage"},
        {"/delete-account", "PrivacyPage"},
        {"/reality", "RealityPage"},
        {"/friend-links", "FriendLinksPage"},
        {"/friend-links/apply", "FriendLinksPage"},
        {"/gallery", "GalleryPage"},
        {"/gallery/manage", "GalleryPage"},
        {"/attachments", "AttachmentsPage"},
        {"/editor", "EditorPage"},
        {"/pixel", "PixelPage"},
        {"/user", "UserCenterPage"},
        {"/payments", "PaymentsPage"},
        {"/admin/play-testing", "CommunityAdminPage"},
        {"/admin/account-deletions", "CommunityAdminPage"},
        {"/room/settings", "RoomSettingsPage"},
        {"/chatroom", "ChatroomPage"},
    }};
    // No exact path begins with a prefix checked after it, so only "/pelluc/" must come first.
    if (part.startsWith(u"/pelluc/"))
        return QStringLiteral("PellucConnectPage");
    // Rows match whole paths only: "/gallery/manage" needs its own row beside "/gallery", and
    // "/game/other" matches nothing here and ends as "SitePage".
    for (const auto &[path, page] : exact) {
        if (part == QLatin1String(path))
            return QString::fromLatin1(page);
    }
    // The slash in the prefix keeps a path such as "/wikis" from counting as a wiki page.
    if (part == u"/wiki" || part.startsWith(u"/wiki/"))
        return QStringLiteral("WikiPage");
    if (part.startsWith(u"/users/"))
        return QStringLiteral("UserProfilePage");
    if (part == u"/admin" || part == u"/terminal")
        return QStringLiteral("ManagementPage");
    if (part == u"/hub")
        return QStringLiteral("HubPage");
    if (part == u"/room")
        return QStringLiteral("RoomPage");
    if (part.startsWith(u"/room/shared/"))
        return QStringLiteral("SharedRoomPage");
    return QStringLiteral("SitePage");
}

} // namespace

QString roomSettingsSection(const QString &requested)
{
    static const QStringList sections = {"llm", "tts", "knowledge", "memory", "model", "diary", "mcp", "debug"};
    // An unknown or empty section, so also a missing query parameter, opens the overview.
    return sections.contains(requested) ? requested : QStringLiteral("overview");
}

core::SiteRoute siteRouteFor(const QString &name)
{
    core::SiteRoute route;
    const QUrl parsed = core::parseSiteAddress(name);
    route.path = core::nativeSitePath(parsed);
    if (!route.path) {
        // The name stays as it was asked for and path stays empty, which tells this route from a
        // native one.
        route.name = name;
        route.page = QStringLiteral("SiteRouteFallback");
        return route;
    }
    const QString part = route.pathPart();
    // Query values below come from the native path, parsed again, and not from the name as given.
    const QUrl address = core::parseSiteAddress(*route.path);
    // The consent pages read their query from the page, never from the route's name.
    route.name = part.startsWith(u"/pelluc/") ? part : *route.path;
    route.page = pageOf(part);
    // Only the values of the chosen page are filled in; the others keep their defaults. For the
    // share key, splitting "/room/shared/a%20b" at its slashes gives an empty field 0, "room",
    // "shared" and then "a%20b" as field 3, which decodes to "a b".
    if (route.page == u"PellucConnectPage")
        route.address = address;
    else if (route.page == u"DriftPage")
        route.admin = part == u"/admin/drift";
    else if (route.page == u"PaymentsPage")
        route.order = core::lastQueryValue(address, QStringLiteral("order"));
    else if (route.page == u"ChatroomPage")
        route.channel = core::lastQueryValue(address, QStringLiteral("channel"));
    else if (route.page == u"SharedRoomPage")
        route.shareKey = QUrl::fromPercentEncoding(part.section(QLatin1Char('/'), 3, 3).toUtf8());
    else if (route.page == u"RoomSettingsPage") {
        route.section = roomSettingsSection(core::lastQueryValue(address, QStringLiteral("section")).value_or(QString()));
        // Only the exact value "1" turns the guided setup on; a missing parameter compares unequal
        // and leaves it off.
        route.guidedSetup = core::lastQueryValue(address, QStringLiteral("setup")) == QStringLiteral("1");
    }
    return route;
}

} // namespace shell
