/*
 * Checks how an object finds its application context, how calls reach the hooks, how page
 * factories are looked up and how a route is cut to its path. A context is installed on a host
 * object and found by climbing the parents, so an inner host hides an outer one for its own
 * children only.
 */
#include "core/app_context.h"
#include "core/page_registry.h"

#include <gtest/gtest.h>

#include <memory>

TEST(AppContext, TheNearestHostWinsAndAGoneContextHidesNothing)
{
    QObject root;
    auto *middle = new QObject(&root);
    auto *leaf = new QObject(middle);
    core::AppContext outer;
    core::AppContext::install(&root, &outer);
    EXPECT_EQ(core::AppContext::of(leaf), &outer);
    EXPECT_EQ(core::AppContext::of(nullptr), nullptr);

    auto inner = std::make_unique<core::AppContext>();
    core::AppContext::install(middle, inner.get());
    EXPECT_EQ(core::AppContext::of(leaf), inner.get());
    EXPECT_EQ(core::AppContext::of(&root), &outer);

    // The context is destroyed while still installed on middle. The lookup must then climb on to
    // root, neither returning the dead pointer nor stopping with null.
    inner.reset();
    EXPECT_EQ(core::AppContext::of(leaf), &outer);
    core::AppContext::install(&root, nullptr);
    EXPECT_EQ(core::AppContext::of(leaf), nullptr);
}

TEST(AppContext, HooksRunOnlyWhenFilled)
{
    core::AppContext context;
    // No hook is set yet, so these calls must simply return; calling an empty std::function would
    // throw.
    context.navigate(QStringLiteral("/hub"));
    context.toggleTheme();
    context.showSnackBar(QStringLiteral("x"));

    QStringList calls;
    // The exclamation mark records the replace flag, so one list shows the links, the flag and the
    // order of the calls.
    context.onNavigate = [&](const QString &link, bool replace) { calls << link + (replace ? "!" : ""); };
    context.onToggleTheme = [&] { calls << QStringLiteral("theme"); };
    context.navigate(QStringLiteral("/hub"));
    context.navigate(QStringLiteral("/wiki"), true);
    context.toggleTheme();
    EXPECT_EQ(calls, (QStringList{"/hub", "/wiki!", "theme"}));
}

TEST(PageRegistry, FindsRegisteredPagesAndTheLaterFactoryWins)
{
    core::PageRegistry registry;
    EXPECT_EQ(registry.find(QStringLiteral("HubPage")), nullptr);
    registry.add(QStringLiteral("HubPage"), [](core::AppContext &, const core::SiteRoute &) { return nullptr; });
    // A made-up address that is only compared and never dereferenced, so the test needs no
    // QApplication or real widget.
    QWidget *made = reinterpret_cast<QWidget *>(0x10);
    registry.add(QStringLiteral("HubPage"), [made](core::AppContext &, const core::SiteRoute &) { return made; });
    core::AppContext context;
    const core::PageFactory *factory = registry.find(QStringLiteral("HubPage"));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ((*factory)(context, core::SiteRoute{}), made);
    EXPECT_TRUE(registry.contains(QStringLiteral("HubPage")));
    EXPECT_FALSE(registry.contains(QStringLiteral("WikiPage")));
}

TEST(SiteRoute, PathPartDropsQueryAndFragment)
{
    const struct {
        std::optional<QString> path;
        QString part;
    } cases[] = {
        {std::nullopt, ""},
        {QStringLiteral("/hub"), "/hub"},
        {QStringLiteral("/room/settings?section=mcp"), "/room/settings"},
        {QStringLiteral("/wiki#characters"), "/wiki"},
        {QStringLiteral("/a?b#c?d"), "/a"},
    };
    for (const auto &row : cases) {
        core::SiteRoute route;
        route.path = row.path;
        EXPECT_EQ(route.pathPart(), row.part) << row.path.value_or("none").toStdString();
    }
}
