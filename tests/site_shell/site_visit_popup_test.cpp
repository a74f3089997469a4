/*
 * Tests the address and route rules of the site pages, then the widgets that apply them: the
 * filing links, their footer and the visit popup. The two rule functions are checked as plain
 * tables of input and expected result. The widget tests set settings, start a chrome controller
 * against the fixture's site and put its pointer into the scopes installed on a host widget.
 * Widgets placed under that host take their data from the controller, and clicks end in the
 * recording launcher or in a navigation callback. Because loading is asynchronous, the tests poll
 * the event loop for up to five seconds.
 */
#include "chrome_fixture.h"
#include "core/build_settings.h"
#include "site_shell/chrome/site_beian_links.h"
#include "site_shell/chrome/site_visit_popup_overlay.h"
#include "site_shell/native_article_url.h"
#include "site_shell/site_image_loader.h"
#include "site_shell/site_modal_layer.h"
#include "site_shell/site_notice.h"

#include <QBuffer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using core::Json;
using site_shell_test::u8;
using test_support::ScriptedResponse;

namespace {

TEST(NativeArticleUrlTest, KeepsOnlyWebAddressesAndRelativeLinks)
{
    // An empty result means the link was refused. The first row is trimmed and its &amp; decoded
    // to &, and the one starting with // gains https:, while other accepted links come back
    // unchanged, upper-case scheme included. User names in the address, a missing host, control
    // characters, other schemes and bare relative paths are refused.
    const struct { const char *link; const char *cleaned; } cases[] = {
        {" https://site.example/a?x=1&amp;y=2 ", "https://site.example/a?x=1&y=2"},
        {"HTTP://Site.example/", "HTTP://Site.example/"},
        {"//cdn.example/i.png", "https://cdn.example/i.png"},
        {"/assets/i.png", "/assets/i.png"},
        {"./a", "./a"},
        {"../a", "../a"},
        {"#top", "#top"},
        {"https://user:pw@site.example/", ""},
        {"https:///nohost", ""},
        {"javascript:alert(1)", ""},
        {"ftp://site.example/", ""},
        {"mailto:a@b.example", ""},
        {"relative/path", ""},
        {"https://site.example/\x01", ""},
        {"/a\nb", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site_shell::nativeArticleUrl(u8(c.link)), u8(c.cleaned)) << c.link;
}

TEST(SiteShowsBeianTest, LeavesTheOpeningHubAndRoomPagesBare)
{
    // The query is ignored, so /hub?tab=new counts as /hub, but /hub/x is a different page and
    // shows the links. For rooms the whole path segment decides: /room/shared/abc stays bare,
    // while /rooms does not match. An empty path shows them.
    const struct { const char *path; bool shown; } cases[] = {
        {"/", false}, {"/access", false}, {"/access.html", false}, {"/login", false}, {"/register", false},
        {"/live2d", false}, {"/hub", false}, {"/hub?tab=new", false}, {"/room", false}, {"/room-settings", false},
        {"/settings", false}, {"/room/settings", false}, {"/room/shared/abc", false},
        {"/plaza", true}, {"/rooms", true}, {"/hub/x", true}, {"/articles/3", true}, {"", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site_shell::siteShowsBeian(QString::fromLatin1(c.path)), c.shown) << c.path;
}

// Encodes a small blue square in memory, so that the fake site can serve a picture that really
// decodes without a file on disk.
QByteArray pngBytes()
{
    QImage image(QSize(32, 32), QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Puts the scopes on page, so a widget finds the controller and the launcher only once it is a
// child of page.
class SiteBeianLinksTest : public site_shell_test::ChromeFixture
{
protected:
    QWidget page;
    site_shell::SiteImageLoader loader;

    SiteBeianLinksTest()
    {
        scopes.installOn(&page);
        // The only picture this fixture serves; an icon at another path, such as
        // /assets/other.png, is expected to fail to load.
        site.respond("GET", "/assets/images/beian-mps.png",
                     ScriptedResponse(200).header("Content-Type", "image/png").body(pngBytes()));
    }

    // The links of a page whose chrome has read settings.
    std::unique_ptr<site_shell::SiteChromeController> loaded()
    {
        // The context receives plain pointers, so the caller has to keep the returned controller
        // alive for as long as widgets under page use it.
        auto controller = chrome();
        scopes.context.chrome = controller.get();
        scopes.context.unread = controller.get();
        controller->start();
        // Waits until the controller's filing data equals what the current settings produce. It is
        // an EXPECT because ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->beian() == site_shell::SiteBeian::from(settings); }, 5000));
        return controller;
    }
};

TEST_F(SiteBeianLinksTest, ShowsTheRegistrationNumberAloneWithoutAPublicSecurityText)
{
    site_shell::SiteBeianLinks bare;
    EXPECT_EQ(bare.registrationLink()->text(), core::buildSettings().appRegistrationNumber);
    EXPECT_EQ(bare.publicSecurityLink(), nullptr);
    bare.registrationLink()->click();
    EXPECT_TRUE(scopes.launcher->opened.isEmpty()) << "no platform scope above it";

    // A site text of its own does not bring up the public security link; that takes mpsBeianText,
    // as the next test shows.
    settings = {{"beianText", "站点自己的备案"}};
    auto controller = loaded();
    auto *links = new site_shell::SiteBeianLinks(&page);
    EXPECT_EQ(links->publicSecurityLink(), nullptr);
    links->registrationLink()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scopes.launcher->opened.size() == 1; }, 5000));
    EXPECT_EQ(scopes.launcher->opened[0], QUrl(core::buildSettings().icpFilingSite));
}

TEST_F(SiteBeianLinksTest, ShowsThePublicSecurityLinkWithItsIcon)
{
    // Row one resolves a relative address against the site's origin and replaces an empty icon
    // with the default. Row two has both addresses refused, so both defaults apply. Row three
    // refuses the address for its user and password but keeps the icon path, which then fails to
    // load.
    const struct { Json url; Json icon; QString opens; QString iconPath; } cases[] = {
        {"/mps/record", "", origin() + "/mps/record", "/assets/images/beian-mps.png"},
        {"javascript:alert(1)", "ftp://x.example/i.png", core::buildSettings().publicSecurityFilingSite,
         "/assets/images/beian-mps.png"},
        {"https://u:p@mps.example/", "/assets/other.png", core::buildSettings().publicSecurityFilingSite,
         "/assets/other.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.dump());
        settings = {{"mpsBeianText", "公网安备 1 号"}, {"mpsBeianUrl", c.url}, {"mpsBeianIcon", c.icon}};
        clock.advanceMilliseconds(30000);
        scopes.launcher->opened.clear();
        auto controller = loaded();
        // Owned here although page becomes its parent: deleting a child widget first removes it
        // from its parent, so it is not deleted twice.
        auto links = std::make_unique<site_shell::SiteBeianLinks>();
        links->setLoader(&loader);
        // The loader and the spy are attached before setParent brings the widget under the scopes.
        // The wait below counts only signals emitted while it runs, so the icon has to settle from
        // the event loop and not inside setParent.
        QSignalSpy settled(links.get(), &site_shell::SiteBeianLinks::iconSettled);
        links->setParent(&page);
        ASSERT_NE(links->publicSecurityLink(), nullptr);
        EXPECT_EQ(links->publicSecurityLink()->text(), u8("公网安备 1 号"));
        EXPECT_EQ(links->iconAddress(), QUrl(origin() + c.iconPath));
        ASSERT_TRUE(settled.wait(5000));
        EXPECT_EQ(links->showsIcon(), c.iconPath == u"/assets/images/beian-mps.png") << "a failed icon leaves no picture";
        links->publicSecurityLink()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return scopes.launcher->opened.size() == 1; }, 5000));
        EXPECT_EQ(scopes.launcher->opened[0], QUrl(c.opens));
        links.reset();
    }
}

TEST_F(SiteBeianLinksTest, TheFooterFollowsTheRoute)
{
    auto controller = loaded();
    site_shell::SiteBeianFooter hub(QStringLiteral("/hub"));
    hub.setParent(&page);
    EXPECT_EQ(hub.links(), nullptr);
    site_shell::SiteBeianFooter plaza(QStringLiteral("/plaza"));
    plaza.setParent(&page);
    EXPECT_NE(plaza.links(), nullptr);
    // The third footer is given no path and goes by the controller's current route, here a room
    // page that stays bare.
    controller->routeChanged(QStringLiteral("/room/settings"));
    site_shell::SiteBeianFooter current;
    current.setParent(&page);
    EXPECT_EQ(current.links(), nullptr);
}

class SiteVisitPopupOverlayTest : public site_shell_test::ChromeFixture
{
protected:
    QWidget window;
    QStringList navigated;
    // Empty until the callback has run, so comparing it with false also proves that navigation
    // took place.
    std::optional<bool> popupWhenNavigating;
    std::unique_ptr<site_shell::SiteChromeController> controller;
    site_shell::SiteVisitPopupOverlay *overlay = nullptr;

    SiteVisitPopupOverlayTest()
    {
        window.resize(900, 700);
        scopes.installOn(&window);
        settings = {{"visitPopupEnabled", true}, {"visitPopupTitle", "公告"},
                    {"visitPopupContent", "去[广场](/plaza)看看"}, {"visitPopupButton", "好"}};
        controller = chrome();
        scopes.context.chrome = controller.get();
        scopes.context.unread = controller.get();
        // The callback notes whether the popup was still open at the moment of navigation, which
        // the link test needs to check the order.
        overlay = new site_shell::SiteVisitPopupOverlay(new QLabel(QStringLiteral("page")), [this](const QString &link) {
            navigated.append(link);
            popupWhenNavigating = controller->visitPopup().has_value();
        });
        overlay->setParent(&window);
        window.show();
        controller->routeChanged(QStringLiteral("/"));
        controller->routeChanged(QStringLiteral("/hub"));
        // A constructor cannot use ASSERT, so a failure here does not stop the test; each test
        // checks the dialog again before using it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->dialog() != nullptr; }, 5000));
    }
};

TEST_F(SiteVisitPopupOverlayTest, TheBarrierIgnoresTapsAndTheButtonCloses)
{
    site_shell::SiteVisitPopupDialog *dialog = overlay->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title()->text(), u8("公告"));
    EXPECT_EQ(dialog->button()->text(), u8("好"));
    EXPECT_LE(dialog->width(), 520);
    // The height limit is 85% of the 700-pixel window, that is 595 pixels.
    EXPECT_LE(dialog->height(), 700 * 0.85);
    EXPECT_EQ(overlay->layer()->geometry(), window.rect());

    // The point lies near the layer's corner, away from the dialog. Neither this click nor Escape
    // may dismiss the popup.
    QTest::mouseClick(overlay->layer(), Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(controller->visitPopup().has_value());
    EXPECT_TRUE(dialog->isVisible());

    dialog->button()->click();
    EXPECT_FALSE(controller->visitPopup().has_value());
    EXPECT_EQ(overlay->dialog(), nullptr);
    // The popup closes at once, but the seen mark reaches the store later, so it is polled for.
    // Its key ends in the site's origin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !draft(QStringLiteral("orvessa_visit_popup_seen:") + origin()).isEmpty(); }, 5000));
    EXPECT_TRUE(navigated.isEmpty());
}

TEST_F(SiteVisitPopupOverlayTest, ALinkClosesThePopupThenNavigates)
{
    site_shell::SiteVisitPopupDialog *dialog = overlay->dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->notice()->links(), QStringList{QStringLiteral("/plaza")});
    // Index 0 is the /plaza link written in the popup content of the fixture's settings.
    dialog->notice()->activateLink(0);
    EXPECT_EQ(navigated, QStringList{QStringLiteral("/plaza")});
    EXPECT_EQ(popupWhenNavigating, false);
    EXPECT_EQ(overlay->dialog(), nullptr);
}

} // namespace
