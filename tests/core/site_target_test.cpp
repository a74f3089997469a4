/*
 * Checks which site addresses have a page inside the app and how a link is resolved against the
 * site. native() parses a name and asks for its in-app path, where an empty optional means there
 * is none. failureOf() turns the error thrown for a refused link into its message, so that
 * refusals can be compared as text.
 */
#include "core/failures.h"
#include "core/site_target.h"

#include "printers.h"

#include <gtest/gtest.h>

namespace {

std::optional<QString> native(const QString &name)
{
    return core::nativeSitePath(core::parseSiteAddress(name));
}

QString failureOf(const QString &siteUrl, const QString &link)
{
    try {
        core::resolveSiteTarget(siteUrl, link);
    } catch (const core::FormatError &error) {
        return error.message();
    }
    // Returned when nothing was thrown, so a link accepted by mistake fails the comparison
    // visibly.
    return QStringLiteral("<none>");
}

} // namespace

TEST(NativeSitePath, AcceptsRewritesAndRefuses)
{
    // Names match by whole segments, so /arena/rank becomes /pixel but /arenas is refused. The id
    // of /article moves into the path, decoded and trimmed, and the rest of the query stays as
    // written: id=a+b&x=1+2 gives /articles/a%20b?x=1+2. An id with an encoded slash is refused,
    // an empty query or fragment is dropped, and an address that names a host is refused even for
    // the site itself.
    const struct {
        const char *name;
        std::optional<QString> path;
    } cases[] = {
        {"/hub/", "/hub"},
        {"", "/room"},
        {"/", "/room"},
        {"/access.html?from=x", "/room?from=x"},
        {"/index.html", "/room"},
        {"/arena", "/pixel"},
        {"/arena/rank", "/pixel"},
        {"/arenas", std::nullopt},
        {"/user-center", "/user"},
        {"/room-settings?section=mcp", "/room/settings?section=mcp"},
        {"/article?id=42&ref=nav", "/articles/42?ref=nav"},
        {"/article?id=%2042%20", "/articles/42"},
        {"/article?id=a%2Fb", std::nullopt},
        {"/article", std::nullopt},
        {"/article?id=", std::nullopt},
        {"/article?id=a+b&x=1+2&y=%26", "/articles/a%20b?x=1+2&y=%26"},
        {"/articles/42", "/articles/42"},
        {"/articles/42/edit", "/articles/42/edit"},
        {"/articles", std::nullopt},
        {"/articles/42/edit/x", std::nullopt},
        {"/articles/a%2Fb", std::nullopt},
        {"/wiki/terms/x", "/wiki/terms/x"},
        {"/wiki/characters/x", "/wiki/characters/x"},
        {"/wiki/places/x", std::nullopt},
        {"/wiki/terms", std::nullopt},
        {"/users/7", "/users/7"},
        {"/users/7/posts", std::nullopt},
        {"/room/shared/ab_C-9", "/room/shared/ab_C-9"},
        {"/room/shared/a.b", std::nullopt},
        {"/wiki#characters", "/wiki#characters"},
        {"/hub?", "/hub"},
        {"/hub#", "/hub"},
        {"/pelluc/connect?code=1&state=2", "/pelluc/connect?code=1&state=2"},
        {"/no-such-page", std::nullopt},
        {"https://orvessa.example/hub", std::nullopt},
        {"//orvessa.example/hub", std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(native(QString::fromUtf8(row.name)), row.path);
    }
}

TEST(ResolveSiteTarget, SameOriginOpensNativelyAndEverythingElseInTheBrowser)
{
    const QString site = QStringLiteral("https://orvessa.example");
    // uri is the full address in every row, while route is set only when the link has the site's
    // origin and an in-app page. Port 443 stays in uri but still counts as the same origin for
    // https; /no-such-page has the right origin but no route.
    const struct {
        const char *link;
        const char *uri;
        std::optional<QString> route;
    } cases[] = {
        {"/hub", "https://orvessa.example/hub", "/hub"},
        {"  wiki/terms/x  ", "https://orvessa.example/wiki/terms/x", "/wiki/terms/x"},
        {"https://orvessa.example/articles/42?x=1#top", "https://orvessa.example/articles/42?x=1#top",
         "/articles/42?x=1#top"},
        {"https://orvessa.example:443/hub", "https://orvessa.example:443/hub", "/hub"},
        {"https://other.example/hub", "https://other.example/hub", std::nullopt},
        {"https://orvessa.example:8443/hub", "https://orvessa.example:8443/hub", std::nullopt},
        {"http://orvessa.example/hub", "http://orvessa.example/hub", std::nullopt},
        {"/no-such-page", "https://orvessa.example/no-such-page", std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.link);
        const core::SiteTarget target = core::resolveSiteTarget(site, QString::fromUtf8(row.link));
        // Compared as QUrl values, not as text, so the expected address goes through the same
        // parsing.
        EXPECT_EQ(target.uri, QUrl(QString::fromUtf8(row.uri)));
        EXPECT_EQ(target.route, row.route);
    }
}

TEST(ResolveSiteTarget, RefusesWhatIsNotAWebAddress)
{
    const QString site = QStringLiteral("https://orvessa.example");
    // Each link fails for its own reason: a scheme other than http or https, a user name and
    // password in the address, or a port above 65535. All of them must give the same message.
    for (const char *link : {"mailto:a@b.example", "https://user:pw@orvessa.example/hub", "ftp://orvessa.example/x",
                             "javascript:alert(1)", "//a:99999/x"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(failureOf(site, QString::fromUtf8(link)), QStringLiteral("暂不支持打开此链接"));
    }
    // The site address's own check speaks first.
    EXPECT_NE(failureOf(QStringLiteral("not a site"), QStringLiteral("/hub")), QStringLiteral("<none>"));
    // Together with the check above, this shows that an error was thrown and that it was not the
    // one about the link.
    EXPECT_NE(failureOf(QStringLiteral("not a site"), QStringLiteral("/hub")), QStringLiteral("暂不支持打开此链接"));
}
