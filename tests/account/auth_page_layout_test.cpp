/*
 * Opens the login route in a real app window at two widths and checks that the card stays in place
 * while the brand column comes and goes. In the same round it then moves to the hub and raises the
 * login dialog there, so page and dialog are both checked at that width. Widgets are looked up by
 * object name under the navigator's current page, so the route has to arrive first.
 */
#include "account/site_login_dialog.h"
#include "app_harness.h"
#include "core/async.h"
#include "core/app_context.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The real window on "/login": the brand column beside the card from 980 wide, the card alone
// below. With ORVESSA_SCREENSHOT_DIR set, the window is saved there for a look.
TEST(AuthPageLayout, BrandColumnOnlyOnWideWindows)
{
    const struct
    {
        int width;
        bool brand;
    } cases[] = {{1280, true}, {800, false}};
    for (const auto &c : cases) {
        // Built inside the loop, so neither width inherits a route, page or dialog from the other.
        test_support::AppHarness app({}, QSize(c.width, 820));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.room().isLoading(); }, 5000));
        app.root()->context().navigate(QStringLiteral("/login"), false);
        ASSERT_TRUE(app.waitForRoute(QStringLiteral("/login")));
        QTest::qWait(200);
        QWidget *page = app.navigator()->currentPage();
        ASSERT_NE(page, nullptr);
        QWidget *card = page->findChild<QWidget *>(QStringLiteral("auth-card"));
        QWidget *brand = page->findChild<QWidget *>(QStringLiteral("auth-brand"));
        // Both must exist at either width: a narrow window hides the brand column but keeps the
        // widget.
        ASSERT_TRUE(card && brand);
        EXPECT_TRUE(card->isVisible());
        EXPECT_LE(card->width(), 440);
        EXPECT_EQ(brand->isVisible(), c.brand) << c.width;
        const QRect inWindow(card->mapTo(app.window.get(), QPoint()), card->size());
        EXPECT_TRUE(app.window->rect().contains(inWindow.topLeft())) << c.width;
        const QString dir = qEnvironmentVariable("ORVESSA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            app.window->grab().save(QDir(dir).filePath(QStringLiteral("login-%1.png").arg(c.width)));

        // The same page in the dialog over the hub keeps the card whole inside the dialog.
        app.root()->context().navigate(QStringLiteral("/hub"), false);
        ASSERT_TRUE(app.waitForRoute(QStringLiteral("/hub")));
        // The sign-in coroutine stays pending while the dialog is open, so it runs detached and
        // its outcome is dropped; the dialog must already exist when this call returns.
        core::runDetached(app.root()->context().showSiteLogin(app.navigator()->currentPage()), [](std::exception_ptr) {});
        auto *dialog = app.window->findChild<account::SiteLoginDialog *>();
        ASSERT_NE(dialog, nullptr);
        QTest::qWait(200);
        QWidget *dialogCard = dialog->findChild<QWidget *>(QStringLiteral("auth-card"));
        ASSERT_NE(dialogCard, nullptr);
        EXPECT_TRUE(dialogCard->isVisible());
        EXPECT_LE(dialog->width(), 960);
        if (!dir.isEmpty())
            app.window->grab().save(QDir(dir).filePath(QStringLiteral("login-dialog-%1.png").arg(c.width)));
        dialog->reject();
    }
}

} // namespace
