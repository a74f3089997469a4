/*
 * Holds the fixed destination lists of the site's menus and decides which mobile entry matches the
 * current page. Each list is a function-local static, built on the first call and returned by
 * const reference, so callers may keep the reference and see the entries in the order written
 * here. The keys are what ties the parts together: mobileEntryActive compares them with the path
 * that navigationPath extracts from a route. Changing a key therefore also means checking the
 * section rules at the end.
 */
#include "site_shell/navigation/site_navigation_entries.h"

#include "core/appearance/site_catalogue.h"

#include <QUrl>

namespace site_shell {

namespace {

// The braces fill SiteNavEntry by position, so the order key, label, icon must match the struct.
// fromUtf8 is needed because labels hold Chinese text.
SiteNavEntry entry(const char *key, const char *label, const char *icon)
{
    return {QString::fromUtf8(key), QString::fromUtf8(label), QString::fromUtf8(icon)};
}

// Leaves the label empty; a menu using these entries has to find the text by key.
SiteNavEntry glyph(const char *key, const char *icon)
{
    return {QString::fromUtf8(key), QString(), QString::fromUtf8(icon)};
}

} // namespace

// The text is looked up on every call, so the static destination list stays valid when the
// interface language changes.
QString SiteDesktopDestination::label(const QString &language) const
{
    return core::siteMessage(language, key);
}

const QList<SiteDesktopDestination> &desktopDestinations()
{
    static const QList<SiteDesktopDestination> destinations = {
        {QStringLiteral("/chatroom"), QStringLiteral("chatroom.title")},
        {QStringLiteral("/stage"), QStringLiteral("header.stage")},
        {QStringLiteral("/gallery"), QStringLiteral("header.gallery")},
        {QStringLiteral("/plaza"), QStringLiteral("header.plaza")},
        {QStringLiteral("/wiki"), QStringLiteral("header.wiki")},
        {QStringLiteral("/game"), QStringLiteral("header.game")},
        {QStringLiteral("/download"), QStringLiteral("header.download")},
    };
    return destinations;
}

const QList<SiteNavGroup> &exploreGroups()
{
    static const QList<SiteNavGroup> groups = {
        {QStringLiteral("房间"),
         {glyph("/room", "message"), glyph("/room/settings", "settings"), glyph("/conversations", "book"),
          glyph("/growth", "sparkles"), glyph("/live2d", "user")}},
        {QStringLiteral("发现"),
         {glyph("/chatroom", "message"), glyph("/wiki", "book"), glyph("/plaza", "plaza"), glyph("/drift", "mail"),
          glyph("/gallery", "image"), glyph("/game", "gamepad")}},
        {QStringLiteral("创作"),
         {glyph("/stage", "book"), glyph("/pixel", "palette"), glyph("/editor", "book"),
          glyph("/attachments", "badge"), glyph("/gallery/manage", "image")}},
        {QStringLiteral("空间"),
         {glyph("/hub", "home"), glyph("/", "play"), glyph("/download", "download"), glyph("/agent-os", "sparkles"),
          glyph("/reality", "compass"), glyph("/friend-links", "external"), glyph("/rss.xml", "rss")}},
        {QStringLiteral("账户与设置"),
         {glyph("/user", "user"), glyph("/payments", "badge"), glyph("/notifications", "bell")}},
    };
    return groups;
}

const QList<SiteNavEntry> &exploreAdministratorEntries()
{
    static const QList<SiteNavEntry> entries = {
        glyph("/admin", "lock"),
        glyph("/admin/drift", "mail"),
        glyph("/terminal", "settings"),
    };
    return entries;
}

QString exploreExtraIcon(const QString &key)
{
    if (key == u"theme")
        return QStringLiteral("moon");
    if (key == u"season")
        return QStringLiteral("sparkles");
    if (key == u"search")
        return QStringLiteral("search");
    if (key == u"music")
        return QStringLiteral("play");
    if (key == u"fullscreen")
        return QStringLiteral("external");
    if (key == u"/app/update")
        return QStringLiteral("download");
    // Language keys such as "language:en" have no test of their own and end here, as does any key
    // not listed above. A new kind of extra entry needs its own case to get another icon.
    return QStringLiteral("languages");
}

const QList<SiteNavEntry> &dockDestinations()
{
    static const QList<SiteNavEntry> entries = {
        entry("/hub", "大厅", "home"),       entry("/stage", "阅读", "book"), entry("/chatroom", "聊天室", "message"),
        entry("/room", "房间", "moon"),      entry("/plaza", "广场", "plaza"),
    };
    return entries;
}

const SiteNavEntry &dockMoreEntry()
{
    static const SiteNavEntry more = entry("/more", "更多", "menu");
    return more;
}

// "/stage" is listed here and in dockDestinations() under different labels. Because matching goes
// by key alone, mobileEntryActive gives the same answer for both.
const QList<SiteNavGroup> &panelGroups()
{
    static const QList<SiteNavGroup> groups = {
        {QStringLiteral("阅读与发现"),
         {entry("/wiki", "百科", "crown"), entry("/gallery", "图库", "image"), entry("/game", "游戏中心", "gamepad"),
          entry("/drift", "星海来信", "mail")}},
        {QStringLiteral("创作与游玩"), {entry("/stage", "主舞台", "book"), entry("/pixel", "像素画", "palette")}},
        {QStringLiteral("更多空间"),
         {entry("/", "重看开场", "play"), entry("/download", "下载", "download"),
          entry("/app/update", "应用更新", "download"), entry("/agent-os", "Agent OS", "bot"),
          entry("/reality", "现实回廊", "compass"), entry("/friend-links", "友情链接", "external"),
          entry("/growth", "zu成长", "sparkles"), entry("/rss.xml", "RSS 订阅", "rss")}},
    };
    return groups;
}

std::optional<QString> navigationPath(const QString &currentPath)
{
    // StrictMode rejects malformed input, such as a stray percent sign, instead of repairing it.
    // An empty route is not valid either, so both return none.
    const QUrl url(currentPath, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Query and fragment are dropped and percent escapes decoded: "/room?tab=1#top" gives "/room",
    // and "/wiki/a%20b" gives "/wiki/a b".
    return url.path();
}

bool mobileEntryActive(const QString &currentPath, const QString &key)
{
    // A route that cannot be read marks no entry, rather than falling back to a default one.
    const std::optional<QString> path = navigationPath(currentPath);
    if (!path)
        return false;
    if (*path == key)
        return true;
    // The trailing slash in the prefix keeps the match to whole segments: "/room/settings" marks
    // "/room", but "/roommates" does not. Keys without a rule here need an exact match, so
    // "/gallery/manage" leaves "/gallery" unmarked, and "/" is marked on the root path only.
    if (key == u"/room")
        return path->startsWith(QStringLiteral("/room/"));
    if (key == u"/stage")
        return path->startsWith(QStringLiteral("/articles/")) || *path == u"/editor";
    if (key == u"/wiki")
        return path->startsWith(QStringLiteral("/wiki/"));
    return false;
}

} // namespace site_shell
