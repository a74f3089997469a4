/*
 * Checks the pure mapping from a path to a SiteRoute, with no window or application. One table
 * covers the page and the normalized route name for each kind of path; single checks then cover
 * the values taken from the path or query, and a second table covers the room settings. Fields
 * that a path does not supply stay empty instead of receiving a made-up value.
 */
#include "shell/site_route_table.h"

#include "printers.h"

#include <gtest/gtest.h>

// Every row of the route table, with the values it extracts.
TEST(SiteRouteTable, EveryRowChoosesItsPageAndValues)
{
    // Where name and routeName differ, the path is an alias or is tidied: /arena/rank becomes
    // /pixel, /hub/ loses its slash, / becomes /room, and /article?id=42 moves the id into the
    // path as /articles/42. A query otherwise stays in the route name. The last two rows, an
    // unknown path and an address with a malformed port, must both end at the fallback.
    const struct {
        const char *name;
        const char *routeName;
        const char *page;
    } rows[] = {
        {"/pelluc/connect?code=1&state=2", "/pelluc/connect", "PellucConnectPage"},
        {"/pelluc/astrbot/callback", "/pelluc/astrbot/callback", "PellucConnectPage"},
        {"/download", "/download", "DownloadPage"},
        {"/apply", "/apply", "PlayApplyPage"},
        {"/app/update", "/app/update", "AppUpdatePage"},
        {"/live2d", "/live2d", "Live2DPage"},
        {"/login?next=/hub", "/login?next=/hub", "NativeAuthPage"},
        {"/register", "/register", "NativeAuthPage"},
        {"/drift", "/drift", "DriftPage"},
        {"/admin/drift", "/admin/drift", "DriftPage"},
        {"/game", "/game", "GameCenterPage"},
        {"/game/gomoku", "/game/gomoku", "GomokuPage"},
        {"/game/miralen-run", "/game/miralen-run", "GamePage"},
        {"/wiki", "/wiki", "WikiPage"},
        {"/wiki/terms/x", "/wiki/terms/x", "WikiPage"},
        {"/privacy", "/privacy", "PrivacyPage"},
        {"/delete-account", "/delete-account", "PrivacyPage"},
        {"/reality", "/reality", "RealityPage"},
        {"/friend-links/apply", "/friend-links/apply", "FriendLinksPage"},
        {"/users/7", "/users/7", "UserProfilePage"},
        {"/gallery/manage", "/gallery/manage", "GalleryPage"},
        {"/attachments", "/attachments", "AttachmentsPage"},
        {"/editor?id=3", "/editor?id=3", "EditorPage"},
        {"/arena/rank", "/pixel", "PixelPage"},
        {"/user-center", "/user", "UserCenterPage"},
        {"/payments?order=A1", "/payments?order=A1", "PaymentsPage"},
        {"/admin/play-testing", "/admin/play-testing", "CommunityAdminPage"},
        {"/admin/account-deletions", "/admin/account-deletions", "CommunityAdminPage"},
        {"/admin", "/admin", "ManagementPage"},
        {"/terminal", "/terminal", "ManagementPage"},
        {"/room-settings?section=mcp", "/room/settings?section=mcp", "RoomSettingsPage"},
        {"/chatroom?channel=lobby", "/chatroom?channel=lobby", "ChatroomPage"},
        {"/hub/", "/hub", "HubPage"},
        {"/", "/room", "RoomPage"},
        {"/room/shared/ab_C-9", "/room/shared/ab_C-9", "SharedRoomPage"},
        {"/stage", "/stage", "SitePage"},
        {"/notifications", "/notifications", "SitePage"},
        {"/article?id=42", "/articles/42", "SitePage"},
        {"/no-such-page", "/no-such-page", "SiteRouteFallback"},
        {"//host:bad/x", "//host:bad/x", "SiteRouteFallback"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const core::SiteRoute route = shell::siteRouteFor(QString::fromUtf8(row.name));
        EXPECT_EQ(route.name, QString::fromUtf8(row.routeName));
        EXPECT_EQ(route.page, QString::fromUtf8(row.page));
    }

    const core::SiteRoute pelluc = shell::siteRouteFor(QStringLiteral("/pelluc/connect?code=1&state=2"));
    // address is a parsed URL, so its query comes without the question mark, while path below
    // keeps the whole text.
    EXPECT_EQ(pelluc.address.query(), QStringLiteral("code=1&state=2"));
    EXPECT_EQ(pelluc.path, QStringLiteral("/pelluc/connect?code=1&state=2"));
    // /drift and /admin/drift share DriftPage, so this flag is what tells the page which of the
    // two was asked for.
    EXPECT_TRUE(shell::siteRouteFor(QStringLiteral("/admin/drift")).admin);
    EXPECT_FALSE(shell::siteRouteFor(QStringLiteral("/drift")).admin);
    // A plus in the query is read as a space, so A+1 arrives as "A 1".
    EXPECT_EQ(shell::siteRouteFor(QStringLiteral("/payments?order=A+1")).order, QStringLiteral("A 1"));
    // With no order in the query the field is nullopt, which a caller can tell apart from an order
    // that is present but empty.
    EXPECT_EQ(shell::siteRouteFor(QStringLiteral("/payments")).order, std::nullopt);
    EXPECT_EQ(shell::siteRouteFor(QStringLiteral("/chatroom?channel=lobby")).channel, QStringLiteral("lobby"));
    EXPECT_EQ(shell::siteRouteFor(QStringLiteral("/room/shared/ab_C-9")).shareKey, QStringLiteral("ab_C-9"));
    // The fallback route carries no path at all, so code that reads path must check it first.
    EXPECT_FALSE(shell::siteRouteFor(QStringLiteral("/no-such-page")).path.has_value());
}

TEST(SiteRouteTable, RoomSettingsSectionAndGuidedSetUp)
{
    // A section that is not recognised, such as voice, falls back to overview just as a missing
    // one does. Guided set-up needs exactly setup=1: with setup=true the flag stays false.
    const struct {
        const char *name;
        const char *section;
        bool setup;
    } rows[] = {
        {"/room/settings", "overview", false},
        {"/room/settings?section=voice", "overview", false},
        {"/room/settings?section=tts", "tts", false},
        {"/room/settings?section=debug&setup=1", "debug", true},
        {"/room/settings?setup=true", "overview", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const core::SiteRoute route = shell::siteRouteFor(QString::fromUtf8(row.name));
        EXPECT_EQ(route.section, QString::fromUtf8(row.section));
        EXPECT_EQ(route.guidedSetup, row.setup);
    }
}
