#include "app_harness.h"
#include "core/app_context.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "shell/site_route_table.h"
#include "wait_for.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <numeric>

namespace {

using core::Json;
using test_support::AppHarness;

// One address for every row of the route table, as a link names it.
const char *const kRoutes[] = {
    "/room", "/hub", "/plaza", "/stage", "/articles/1", "/conversations", "/growth", "/notifications",
    "/download", "/apply", "/app/update", "/live2d", "/login", "/register", "/drift", "/admin/drift",
    "/game", "/game/gomoku", "/game/miralen-run", "/wiki", "/wiki/terms/x", "/privacy", "/delete-account",
    "/reality", "/friend-links", "/friend-links/apply", "/users/7", "/gallery", "/gallery/manage",
    "/attachments", "/editor", "/pixel", "/user", "/payments?order=A1", "/admin/play-testing",
    "/admin/account-deletions", "/admin", "/terminal", "/room/settings", "/chatroom", "/room/shared/ab_C-9",
    "/pelluc/connect?code=1&state=2", "/no-such-page",
};
constexpr int kRouteCount = int(std::size(kRoutes));

// How many of the route table's cycle orders the loop follows: with s of them, every route is
// left for s different ones, at different moments of its loading. ORVESSA_ROUTE_LOOP_STEPS=all
// follows them all, so that every route leads to every other once (some minutes; a sanitizer
// run's choice).
int loopSteps()
{
    const QByteArray asked = qgetenv("ORVESSA_ROUTE_LOOP_STEPS");
    if (asked == "all")
        return kRouteCount - 1;
    bool ok = false;
    const int steps = asked.toInt(&ok);
    return ok && steps > 0 ? std::min(steps, kRouteCount - 1) : 2;
}

// Indexes of the routes in an order whose neighbours are the ordered pairs (i, i + d mod n) for
// every step d from first to last: the cycles i -> i + d, joined one after another.
QList<int> routesInTurn(int first, int last)
{
    QList<int> order{0};
    for (int step = first; step <= last; ++step) {
        const int cycles = std::gcd(step, kRouteCount);
        for (int start = 0; start < cycles; ++start) {
            if (order.constLast() != start)
                order.append(start);
            for (int at = (start + step) % kRouteCount;; at = (at + step) % kRouteCount) {
                order.append(at);
                if (at == start)
                    break;
            }
        }
    }
    return order;
}

Json message(int id, const char *content, const Json &parent = nullptr)
{
    return Json{{"id", id},          {"parent_id", parent},         {"content", content},
                {"created_at", "2025-03-04 09:30:00"}, {"like_count", 0}, {"user_id", 8},
                {"author", "luna"},  {"author_nickname", "露娜"}};
}

void click(QWidget *widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The real start-up against the fake site, signed in as "mira", with something on every
// community page so that their views are built while the next change comes.
class RouteChangeLoop : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }

    // A new application in place of the one before, with a site of its own (the fake site stops
    // by itself after a minute).
    void start()
    {
        app.reset();
        app = std::make_unique<AppHarness>();
        test_support::FakeSite &site = app->site;
        site.addAccount(Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, "correct-horse");
        site.community().setMessages(Json::array({message(1, "早安"), message(2, "晚安"), message(3, "当然有。", 1)}));
        site.community().setArticlePage(1, Json::array({Json{{"id", 1}, {"title", "月光下的茶会"}, {"excerpt", "<p>摘要</p>"},
                                                             {"published_at", "2025-03-01T08:00:00Z"}}}));
        site.community().addArticle(Json{{"id", 1}, {"title", "月光下的茶会"}, {"content", "## 开始\n\n那天晚上。"},
                                         {"content_format", "markdown"}},
                                    QString(), Json::array({message(90, "写得真好！")}));
        site.community().setNotifications(
            "7", Json::array({Json{{"id", 1}, {"title", "新回复"}, {"content", "回复"}, {"link", "/plaza#msg-1"},
                                   {"created_at", "2025-03-04T08:00:00Z"}, {"read_at", nullptr}}}));
        test_support::waitFor(
            app->room().login(QStringLiteral("/api/auth/login"), Json{{"username", "mira"}, {"password", "correct-horse"}}));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app->room().isLoading(); }, 5000));
        ASSERT_TRUE(signedIn());
    }

    bool signedIn() const { return app->room().account() && app->room().account()->id == u"7"; }

    shell::SiteNavigator &navigator() const { return *app->navigator(); }

    // Follows a link from the page on top. A name outside the site's paths opens in the browser
    // when linked to; only the navigator itself shows its fallback page.
    void go(const QString &link, bool replace = true) const
    {
        if (shell::siteRouteFor(link).page == u"SiteRouteFallback")
            navigator().push(link);
        else
            app->root()->context().navigate(link, replace);
    }

    QString top() const
    {
        const std::optional<core::SiteRoute> route = navigator().currentRoute();
        return route ? route->name : QString();
    }

    // A shown widget of the page on top.
    template<class T = QWidget>
    T *shown(const QString &name) const
    {
        QWidget *page = navigator().currentPage();
        T *widget = page ? page->findChild<T *>(name) : nullptr;
        return widget && widget->isVisible() ? widget : nullptr;
    }

    template<class T = QWidget>
    T *waitShown(const QString &name) const
    {
        T *widget = nullptr;
        (void)QTest::qWaitFor([&] { return (widget = shown<T>(name)) != nullptr; }, 5000);
        return widget;
    }

    // Leaves the event loop a turn, or a few milliseconds so that some answers land mid-way.
    void breathe(int change) const { QTest::qWait(change % 7 == 0 ? 12 : change % 3 == 0 ? 3 : 1); }

    std::unique_ptr<AppHarness> app;
};

// Route after route, by link from the page on top (a header link replaces it, other links push),
// never waiting for a page to finish loading.
TEST_F(RouteChangeLoop, RoutesLeadToOthersWhileLoadsAreInFlight)
{
    const int steps = loopSteps();
    int changes = 0;
    // Three steps to an application: each runs well inside its site's lifetime.
    for (int first = 1; first <= steps; first += 3) {
        if (first > 1) {
            ASSERT_NO_FATAL_FAILURE(start());
        }
        const QList<int> order = routesInTurn(first, std::min(first + 2, steps));
        for (int change = 1; change < order.size(); ++change) {
            const QString from = QString::fromLatin1(kRoutes[order.at(change - 1)]);
            const QString to = QString::fromLatin1(kRoutes[order.at(change)]);
            SCOPED_TRACE(QStringLiteral("%1: %2 -> %3").arg(changes + change).arg(from, to).toStdString());
            go(to, change % 4 != 0);
            ASSERT_EQ(top(), shell::siteRouteFor(to).name);
            breathe(change);
        }
        changes += int(order.size()) - 1;
        // Popped pages are gone once the loop has turned; none is left in the stack's widgets.
        QTest::qWait(50);
        EXPECT_EQ(navigator().count(), navigator().routes().size());
        EXPECT_TRUE(signedIn());
    }
    EXPECT_GE(changes, kRouteCount * steps);
    RecordProperty("route_changes", changes);
}

// What a person clicks: the logo or the header's reading link of every page that shows the
// site's header, pressed while the page is still loading.
TEST_F(RouteChangeLoop, LogoAndHeaderLinksWhileLoading)
{
    int clicks = 0;
    for (const char *route : kRoutes) {
        SCOPED_TRACE(route);
        go(QString::fromLatin1(route));
        const bool logo = clicks % 2 == 0;
        QWidget *link = shown(logo ? QStringLiteral("site-brand-title") : QStringLiteral("site-navigation-link-/stage"));
        if (!link)
            continue;
        click(link);
        ++clicks;
        ASSERT_EQ(top(), logo ? QStringLiteral("/hub") : QStringLiteral("/stage"));
        QTest::qWait(1);
    }
    EXPECT_GE(clicks, 10);
    QTest::qWait(50);
    EXPECT_EQ(navigator().count(), navigator().routes().size());
}

// The two ways reported to crash: the logo from the conversations, and from a plaza that was
// just posted to, replied to and liked, the header's reading link and then an article card.
TEST_F(RouteChangeLoop, LogoFromConversationsAndArticleCardAfterPlazaActions)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        go(QStringLiteral("/conversations"));
        QTest::qWait(round * 20);
        QWidget *logo = waitShown(QStringLiteral("site-brand-title"));
        ASSERT_NE(logo, nullptr);
        click(logo);
        ASSERT_EQ(top(), QStringLiteral("/hub"));

        go(QStringLiteral("/plaza"));
        auto *input = waitShown<QPlainTextEdit>(QStringLiteral("plaza-composer-input"));
        ASSERT_NE(input, nullptr);
        input->setFocus();
        QTest::keyClicks(input, "hello");
        click(waitShown(QStringLiteral("plaza-submit")));
        QWidget *card = waitShown(QStringLiteral("site-message-2"));
        ASSERT_NE(card, nullptr);
        if (auto *like = card->findChild<QPushButton *>(QStringLiteral("site-message-like")); like && like->isEnabled())
            click(like);
        click(card->findChild<QPushButton *>(QStringLiteral("site-message-reply")));
        QDialog *editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (editor = app->window->findChild<QDialog *>(QStringLiteral("site-edit-text"))) != nullptr; }, 5000));
        editor->findChild<QPlainTextEdit *>(QStringLiteral("site-edit-text-field"))->setPlainText(QStringLiteral("re"));
        click(editor->findChild<QPushButton *>(QStringLiteral("site-edit-text-save")));

        QWidget *read = waitShown(QStringLiteral("site-navigation-link-/stage"));
        ASSERT_NE(read, nullptr);
        click(read);
        ASSERT_EQ(top(), QStringLiteral("/stage"));
        QWidget *article = waitShown(QStringLiteral("article-card-1"));
        ASSERT_NE(article, nullptr);
        click(article);
        ASSERT_TRUE(top().startsWith(QStringLiteral("/articles/1")));
        click(waitShown(QStringLiteral("site-brand-title")));
        ASSERT_EQ(top(), QStringLiteral("/hub"));
    }
    QTest::qWait(50);
    EXPECT_EQ(navigator().count(), navigator().routes().size());
}

} // namespace
