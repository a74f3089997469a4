/*
 * Takes pictures of the community pages and both workbenches in the application's window and saves
 * them as PNG files. The fake site is filled once; then a table of routes is walked for two
 * themes, and each page is grabbed at two widths. Signing in as the user or the super
 * administrator comes before the route is opened, since it decides what the page shows. The only
 * check on the picture is that it isn't nearly blank. Fixed waits give loading, layout and theme
 * changes time to finish before a grab.
 */
#include "admin/community_admin_page.h"
#include "admin/community_admin_state.h"
#include "admin/community_admin_workbench.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "room_engine/room_controller.h"
#include "site_shell/native_site_shell.h"
#include "wait_for.h"
#include "image_colours.h"

#include <QGuiApplication>
#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace admin_test {

namespace {

using core::Json;

} // namespace

// "/apply", "/privacy", "/delete-account" with a pending request, the consent and callback
// forms, and both workbenches (the play-testing one with a preview open), wide and narrow,
// light and dark, in the real window on a virtual X server; the PNGs stay in the build folder.
TEST(CommunityPagesScreenshots, PagesAndWorkbenches)
{
    // The check comes before the harness is built, so on another platform no window is opened at
    // all.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the admin_screenshots entry, under xvfb-run";
    test_support::AppHarness app;
    app.site.addAccount(Json{{"id", "8"}, {"username", "luna"}}, QStringLiteral("pw8"));
    app.site.addAccount(Json{{"id", "9"}, {"username", "root"}, {"role", "super_admin"}}, QStringLiteral("pw9"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.room().isLoading(); }, 5000));
    const auto signIn = [&](const char *name, const char *password) {
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", name}, {"password", password}}));
    };
    test_support::FakeCommunityDesk &desk = app.site.communityDesk();
    desk.setStanding(Json{{"registrationOpen", true}, {"consentVersion", "2026-10-01"},
                          {"joinUrl", "https://play.google.com/apps/testing/space.orvessa"}});
    desk.addApplication(Json{{"id", "p1"}, {"email", "mira@gmail.com"}, {"device", "Pixel 8"}, {"android_version", "15"},
                             {"created_at", "2026-12-01T08:00:00Z"}, {"consent_version", "2026-10-01"}});
    desk.addApplication(Json{{"id", "p2"}, {"email", "sol@gmail.com"}, {"status", "invited"}, {"created_at", "2026-11-20T08:00:00Z"},
                             {"consent_version", "2026-10-01"}, {"delivery", Json{{"status", "sent"}, {"result", "已送达"}}}});
    // The request is already in "processing", which is why the deletions workbench is switched to
    // that filter below.
    desk.addDeletion(Json{{"id", "d-7"}, {"status", "processing"}, {"username", "mira"}, {"email", "mira@mail.example"},
                          {"requested_at", "2026-11-01T08:00:00Z"}, {"due_at", "2026-12-01T08:00:00Z"}, {"user_id", "7"}});
    signIn("luna", "pw8");
    // Files the request as luna, who is signed in at this point, so that "/delete-account" has a
    // pending one to show.
    test_support::waitFor(app.room().siteClient().request(app.site.origin(), QStringLiteral("POST"), QStringLiteral("/api/account-deletion"),
                                                          Json{{"confirmation", "DELETE_ACCOUNT"}, {"policyVersion", "2026-10-23"}}));
    // The origin becomes a query value, so its ":" and "/" are escaped as %3A and %2F.
    const QString origin = QString::fromLatin1(QUrl::toPercentEncoding(app.site.origin()));
    const QString code = QStringLiteral("Abc123_-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");

    // One row of the table: the name goes into the file name, and the flag picks root over luna
    // for the sign-in.
    struct Shot
    {
        QString route;
        const char *name;
        bool admin;
    };
    const Shot shots[] = {
        {QStringLiteral("/apply"), "apply", false},
        {QStringLiteral("/privacy"), "privacy", false},
        {QStringLiteral("/delete-account"), "delete-account", false},
        {QStringLiteral("/pelluc/connect?client_id=ziduzerir-uvezi-ravizod&scope=pelluc:read+pelluc:events&state=s1"
                        "&redirect_uri=https%3A%2F%2Fbot.example%2Fcb"),
         "pelluc-consent", false},
        {QStringLiteral("/pelluc/astrbot/callback?code=") + code + QStringLiteral("&state=") + code + QStringLiteral("&iss=") + origin,
         "pelluc-callback", false},
        {QStringLiteral("/admin/account-deletions"), "admin-deletions", true},
        {QStringLiteral("/admin/play-testing"), "admin-play-testing", true},
    };
    // These names only label the files. The application is taken to start in the light theme and
    // is toggled once after each pass. Seven routes, two themes and two widths give 28 pictures.
    for (const char *theme : {"light", "dark"}) {
        for (const Shot &shot : shots) {
            signIn(shot.admin ? "root" : "luna", shot.admin ? "pw9" : "pw8");
            app.navigator()->push(shot.route);
            QTest::qWait(900);
            // The cast gives null for the user's pages, which need no further steps before the
            // grab.
            if (auto *page = qobject_cast<admin::CommunityAdminPage *>(app.navigator()->currentPage())) {
                ASSERT_TRUE(QTest::qWaitFor([page] { return page->workbench() && !page->workbench()->state().busy(); }, 5000));
                admin::CommunityAdminState &state = page->workbench()->state();
                // The preview of p1 is opened for play testing; the deletions list leaves its
                // pending filter, under which d-7 wouldn't appear.
                if (state.playTesting())
                    test_support::waitFor(state.run([&state] { return state.inspect(QStringLiteral("p1")); }));
                else
                    test_support::waitFor(state.run([&state] { return state.chooseFilter(QStringLiteral("processing")); }));
                QTest::qWait(300);
            }
            for (const int width : {1280, 600}) {
                app.window->resize(width, 820);
                QTest::qWait(600);
                // The play-testing workbench is shown at its open preview.
                auto *page = qobject_cast<admin::CommunityAdminPage *>(app.navigator()->currentPage());
                // Null on the user's pages and where no preview is open. The scrolling is repeated
                // for each width because the new layout moves the preview.
                if (QWidget *preview = page ? page->findChild<QWidget *>(QStringLiteral("admin-preview")) : nullptr) {
                    page->shell()->scrollArea()->ensureWidgetVisible(preview, 0, 120);
                    QTest::qWait(300);
                }
                const QImage image = app.window->grab().toImage();
                // A page left blank has next to no pixels that differ from the background, so it
                // fails here.
                EXPECT_GT(test_support::pixelsOffBackground(image), 100);
                // The macro must be a string literal, as it is joined with the pattern at compile
                // time. A file is then called, for example, "admin-play-testing-600-dark.png".
                const QString file = QStringLiteral(ADMIN_SCREENSHOT_DIR "/%1-%2-%3.png")
                                         .arg(QString::fromLatin1(shot.name)).arg(width).arg(QString::fromLatin1(theme));
                EXPECT_TRUE(image.save(file)) << file.toStdString();
            }
            // Undoes the narrow width so that the next route opens in a wide window again.
            app.window->resize(1280, 820);
            app.navigator()->pop();
            QTest::qWait(100);
        }
        // The theme changes only after the whole table, so all pictures of one pass share it.
        app.root()->context().toggleTheme();
        QTest::qWait(900);
    }
}

} // namespace admin_test
