/*
 * Drives the whole application through its hub and friend-links routes and saves what the window
 * shows as PNG files. An account and canned API answers go onto the fake site first, the harness
 * logs in, and nested loops over theme, route and width then push a route, let it settle, grab the
 * window and pop the route again. Scroll position, window size and theme carry over between
 * rounds, so each is put into the state the next round expects. The checks are loose: they ask
 * that pictures are not blank and reach the disk, while judging the look is left to a person.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "image_colours.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "room_engine/room_controller.h"
#include "site_pages/friend_links_page.h"
#include "site_pages/friend_links_state.h"
#include "site_pages/hub_page.h"
#include "site_pages/hub_page_state.h"
#include "site_shell/native_site_shell.h"
#include "wait_for.h"

#include <QGuiApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace site_pages_test {

using core::Json;
using test_support::FakeSite;

// "/hub", "/friend-links" and "/friend-links/apply" signed in, wide and narrow, light and dark,
// in the real window on a virtual X server; the PNGs stay in the build folder.
TEST(SitePagesScreenshots, HubAndFriendLinks)
{
    // The skip comes before the harness is built, so a run on another platform plugin neither
    // opens the window nor writes pictures.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the site_pages_screenshots entry, under xvfb-run";
    test_support::AppHarness app;
    app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, QStringLiteral("pw7"));
    // Logging in waits for the room to finish loading; if that takes over five seconds the assert
    // ends the test here, before any picture is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.room().isLoading(); }, 5000));
    test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", "mira"}, {"password", "pw7"}}));
    // The sample data varies its shape on purpose of coverage: one message has a nickname and a
    // full timestamp, the other just a username and a bare date. The pixel array has to keep 64
    // values to match its 8 by 8 size.
    app.site.respond("GET", "/api/hub-preview",
                     FakeSite::ok(Json{{"article", Json{{"id", 12}, {"slug", "moon-lake"}, {"title", "月光湖畔的一夜"},
                                                        {"category", "随笔"}, {"excerpt", "<p>湖面像一面镜子，把月亮借给了每一个路过的人。</p>"},
                                                        {"author_nickname", "Luna"}}},
                                       {"messages", Json::array({Json{{"author_nickname", "Mira"}, {"content", "今晚的月亮好圆。"},
                                                                      {"created_at", "2025-03-01T12:00:00Z"}},
                                                                 Json{{"author_username", "sol"}, {"content", "Good evening, plaza!"},
                                                                      {"created_at", "2025-03-02"}}})},
                                       {"pixel", Json{{"width", 8}, {"height", 8},
                                                      {"pixels", Json::array({0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3,
                                                                              4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2,
                                                                              3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3})}}}}));
    app.site.respond("GET", "/api/settings", FakeSite::ok(Json{{"siteAnnouncement", "**春季活动** 已开启，欢迎来广场看看。"}}));
    app.site.respondFor(QString(), "GET", "/api/live/",
                        FakeSite::ok(Json::array({Json{{"id", 12}, {"title", "月光湖畔的一夜"}},
                                                  Json{{"id", 13}, {"title", "像素里的春天"}, {"author_username", "pix"}},
                                                  Json{{"id", 14}, {"title", "Notes on light"}, {"author_nickname", "Sol"}}})));
    // The three links differ in monitor status, and their has_backlink is true, then the number 0,
    // then absent, so one picture shows how the page treats all three forms.
    app.site.respond("GET", "/api/friend-links",
                     FakeSite::ok(Json::array({Json{{"name", "月下书屋"}, {"description", "一间安静的线上书屋，收藏月光下的故事。"},
                                                    {"url", "https://books.example/"}, {"monitor_status", "online"},
                                                    {"response_time_ms", 120}, {"has_backlink", true}, {"last_checked_at", "2025-03-01"}},
                                               Json{{"name", "Pixel Garden"}, {"description", "Tiny pixel worlds, one tile at a time."},
                                                    {"url", "https://pixels.example/"}, {"monitor_status", "slow"},
                                                    {"response_time_ms", 1800}, {"has_backlink", 0}},
                                               Json{{"name", "晨雾站"}, {"description", "记录每一个清晨。"}, {"url", "https://mist.example/"},
                                                    {"monitor_status", "offline"}, {"response_time_ms", 300}}})));
    // One application is pending and one rejected; only the rejected one carries a review note,
    // and it has updated_at in place of created_at.
    app.site.respond("GET", "/api/friend-links/mine",
                     FakeSite::ok(Json::array({Json{{"name", "我的小站"}, {"url", "https://mine.example"}, {"status", "pending"},
                                                    {"created_at", "2025-03-03"}},
                                               Json{{"name", "旧站"}, {"url", "https://old.example"}, {"status", "rejected"},
                                                    {"review_note", "暂时无法访问"}, {"updated_at", "2025-02-01"}}})));

    struct Shot
    {
        const char *route;
        const char *name;
    };
    const Shot shots[] = {{"/hub", "hub"}, {"/friend-links", "friend-links"}, {"/friend-links/apply", "friend-links-apply"}};
    // The string only goes into the file name and sets nothing. The toggle at the end of the round
    // does the switching, so the names fit as long as the application starts in the light theme.
    for (const char *theme : {"light", "dark"}) {
        for (const Shot &shot : shots) {
            const QString route = QString::fromLatin1(shot.route);
            app.navigator()->push(route);
            ASSERT_TRUE(app.waitForRoute(route));
            // The route being current does not mean its content has been drawn, so this pause
            // leaves time for replies and layout before the first grab.
            QTest::qWait(800);
            // Both widths are taken from the same page object, so the narrow picture also shows
            // that a live page lays itself out again after a resize.
            for (const int width : {1280, 600}) {
                app.window->resize(width, 820);
                QTest::qWait(600);
                const QImage image = app.window->grab().toImage();
                // A blank window could still be saved without error; this count is what tells a
                // drawn page from an empty one.
                EXPECT_GT(test_support::pixelsOffBackground(image), 100);
                // The directory macro has to expand to a string literal, since it is joined to the
                // pattern at compile time. The hub at width 600 in the dark round gives
                // "hub-600-dark.png".
                const QString file = QStringLiteral(SITE_PAGES_SCREENSHOT_DIR "/%1-%2-%3.png")
                                         .arg(QString::fromLatin1(shot.name)).arg(width).arg(QString::fromLatin1(theme));
                EXPECT_TRUE(image.save(file)) << file.toStdString();
                // The hub's sections below the hero, from the explore button's jump.
                if (auto *hub = qobject_cast<site_pages::HubPage *>(app.navigator()->currentPage())) {
                    // Only the hub passes the cast, so the friend-links routes leave one picture
                    // per width and theme while the hub leaves three.
                    hub->scrollToAnchor();
                    QTest::qWait(500);
                    const QImage sections = app.window->grab().toImage();
                    EXPECT_GT(test_support::pixelsOffBackground(sections), 100);
                    // replace() changes the string it is called on, so it works on a copy and the
                    // base name stays usable for the next picture.
                    EXPECT_TRUE(sections.save(QString(file).replace(QStringLiteral(".png"), QStringLiteral("-sections.png"))));
                    // And further down: the places, the plaza messages and the letter.
                    QScrollArea *scroll = hub->shell()->scrollArea();
                    // mapTo gives the block's offset within the scrolled content, whatever the
                    // current scroll position. Taking off 200 leaves that much of the preceding
                    // content above it, and the scroll bar clamps a value outside its range.
                    scroll->verticalScrollBar()->setValue(hub->places()->mapTo(scroll->widget(), QPoint(0, 0)).y() - 200);
                    QTest::qWait(400);
                    EXPECT_TRUE(app.window->grab().toImage().save(QString(file).replace(QStringLiteral(".png"), QStringLiteral("-places.png"))));
                    // Without this return to the top, the first picture at the next width would
                    // start from the places block.
                    hub->shell()->scrollTo(0);
                }
            }
            // The next route has to open at the wide size, and the pop keeps visited pages from
            // piling up on the navigator.
            app.window->resize(1280, 820);
            app.navigator()->pop();
            QTest::qWait(100);
        }
        // Two rounds toggle twice, which brings the theme back to where it began.
        app.root()->context().toggleTheme();
        QTest::qWait(900);
    }
}

} // namespace site_pages_test
