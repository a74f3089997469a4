/*
 * Opens the user centre in the running application, sizes the window to three widths, and checks
 * at each that the expected layout is chosen and the grabbed picture has content and saves. The
 * site's answers are set before the navigation, so the first load finds them.
 */
#include "user_center_fixture.h"
#include "image_colours.h"

#include "shell/site_navigator.h"


#include <QGuiApplication>
#include <QImage>

namespace account_test {

// "/user" signed in, in the real window on a virtual X server: wide with both side columns,
// then at 800 and 600; the PNGs stay in the build folder.
class UserCenterScreenshots : public UserCenterTest
{
};

TEST_F(UserCenterScreenshots, WideMediumAndCompact)
{
    // Another platform plugin, offscreen for instance, has no X window to show, so the test skips
    // there instead of failing.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the account_screenshots entry, under xvfb-run";
    serve("GET", "/api/user/articles/live/",
          Json::array({Json{{"id", 1}, {"title", "月下的第一篇"}, {"status", "published"}, {"view_count", 12}},
                       Json{{"id", 2}, {"title", "Notes on light"}, {"status", "draft"}, {"view_count", 3}}}));
    serve("GET", "/api/user/bookmarks", Json::array({Json{{"id", 5}, {"title", "Saved"}}}));
    app.navigator()->push(QStringLiteral("/user"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/user")));
    auto *centre = qobject_cast<account::UserCenterPage *>(app.navigator()->currentPage());
    ASSERT_NE(centre, nullptr);
    // Without this wait the pictures could catch the loading state or the page of a guest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !centre->state().loading() && centre->state().loggedIn(); }, 5000));

    struct Shot
    {
        int width;
        const char *file;
        account::UserCenterPage::Layout layout;
    };
    const Shot shots[] = {{1280, "user-centre-1280.png", account::UserCenterPage::Layout::Wide},
                          {800, "user-centre-800.png", account::UserCenterPage::Layout::Medium},
                          {600, "user-centre-600.png", account::UserCenterPage::Layout::Compact}};
    for (const Shot &shot : shots) {
        app.window->resize(shot.width, 820);
        // Gives the resize time to arrive and the page time to lay out and repaint before the
        // layout is read and the window grabbed.
        QTest::qWait(500);
        EXPECT_EQ(centre->layoutMode(), shot.layout) << shot.width;
        const QImage image = app.window->grab().toImage();
        EXPECT_GT(test_support::pixelsOffBackground(image), 100);
        EXPECT_TRUE(image.save(QStringLiteral(ACCOUNT_SCREENSHOT_DIR "/") + QString::fromLatin1(shot.file)));
    }
}

} // namespace account_test
