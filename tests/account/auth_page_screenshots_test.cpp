#include "account/native_auth_page.h"
#include "account/site_login_dialog.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "core/async.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The rectangle of a widget inside the window.
QRect placeOf(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// How many sampled pixels of rect differ from its top-left one: an unpainted area has none.
int pixelsOff(const QImage &shot, const QRect &rect)
{
    const QRgb first = shot.pixel(rect.topLeft());
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 4) {
        for (int x = rect.left(); x <= rect.right(); x += 4)
            count += shot.pixel(x, y) != first;
    }
    return count;
}

// "/login" in the real window on a virtual X server, wide (card and brand column) and at 800
// (card only), then the sign-in dialog over a page; the PNGs stay in the build folder.
class AuthPageScreenshots : public ::testing::Test
{
protected:
    test_support::AppHarness app;

    QImage shoot(const char *file)
    {
        QTest::qWait(600);
        const QImage image = app.window->grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral(ACCOUNT_SCREENSHOT_DIR "/") + QString::fromLatin1(file)));
        return image;
    }
};

TEST_F(AuthPageScreenshots, SignInWideNarrowAndAsADialog)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the login_screenshots entry, under xvfb-run";
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    app.navigator()->push(QStringLiteral("/login"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/login")));
    auto *page = qobject_cast<account::NativeAuthPage *>(app.navigator()->currentPage());
    ASSERT_NE(page, nullptr);
    QWidget *card = page->findChild<QWidget *>(QStringLiteral("auth-card"));
    QWidget *brand = page->findChild<QWidget *>(QStringLiteral("auth-brand"));
    ASSERT_TRUE(card && brand);

    const struct
    {
        int width;
        const char *file;
        bool brand;
    } shots[] = {{1280, "login-1280.png", true}, {800, "login-800.png", false}};
    for (const auto &shot : shots) {
        app.window->resize(shot.width, 820);
        const QImage image = shoot(shot.file);
        ASSERT_EQ(image.width(), shot.width);
        const QRect cardPlace = placeOf(card, app.window.get());
        EXPECT_TRUE(card->isVisible()) << shot.width;
        EXPECT_TRUE(image.rect().contains(cardPlace)) << shot.width;
        EXPECT_GT(pixelsOff(image, cardPlace), 200) << shot.width;
        EXPECT_EQ(brand->isVisible(), shot.brand) << shot.width;
        if (shot.brand) {
            const QRect brandPlace = placeOf(brand, app.window.get());
            // A row: the card, a gap of 60, the brand column.
            EXPECT_NEAR(brandPlace.left() - cardPlace.right(), 60, 2);
            EXPECT_GT(pixelsOff(image, brandPlace), 200);
        } else {
            // The card alone, centred.
            EXPECT_NEAR(cardPlace.center().x(), shot.width / 2, 24);
        }
    }

    app.window->resize(1280, 820);
    app.navigator()->push(QStringLiteral("/wiki"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/wiki")));
    core::runDetached(app.root()->context().showSiteLogin(app.navigator()->currentPage()), [](std::exception_ptr) {});
    auto *dialog = app.window->findChild<account::SiteLoginDialog *>();
    ASSERT_NE(dialog, nullptr);
    const QImage image = shoot("sign-in-dialog-1280.png");
    const QRect place = placeOf(dialog, app.window.get());
    // The corner outside the round card shows the dimmed page as just beside the dialog does.
    const QColor corner = image.pixelColor(place.topLeft() + QPoint(2, 2));
    const QColor beside = image.pixelColor(place.topLeft() + QPoint(-3, 2));
    const QColor surface = image.pixelColor(place.topLeft() + QPoint(place.width() / 2, 3));
    EXPECT_LT(std::abs(corner.lightness() - beside.lightness()), 24) << "corner " << corner.name().toStdString();
    EXPECT_GT(std::abs(surface.lightness() - beside.lightness()), 24) << "card " << surface.name().toStdString();
    dialog->reject();
}

} // namespace
