/*
 * Opens the sign-in dialog over a running app window and checks that it leaves the screen below
 * alone. The tests go through the context's hook, as a screen would: a detached coroutine waits
 * for the dialog and raises a shared flag when it closes. In between they type, click or press
 * Escape, then look at the flag, the current route and the account. The dialog's path shows which
 * form it holds and where the user returns to.
 */
#include "account/site_login_dialog.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "core/async.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SiteLoginDialogTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    // Shared with the watching coroutine: a dialog a test leaves open closes after the fixture is
    // gone, when the window is torn down.
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);

    void SetUp() override
    {
        // The account must exist before a test signs in with it. Waiting for the room to finish
        // loading keeps its start-up from mixing with the steps of the test.
        app.site.addAccount(core::Json{{"id", "7"}, {"username", "mira"}}, "correct-horse");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }

    void navigate(const QString &link)
    {
        // The wait compares paths without a query, so a link with parameters can be used here as
        // well.
        app.root()->context().navigate(link, false);
        ASSERT_TRUE(app.waitForRoute(QUrl(link).path()));
    }

    // Opens the dialog over widget through the context's hook.
    account::SiteLoginDialog *openOver(QWidget *widget)
    {
        *closed = false;
        // Calling an empty hook would throw. Returning null lets the caller's ASSERT_NE report the
        // problem instead.
        if (!app.root()->context().showSiteLogin)
            return nullptr;
        // The coroutine runs at once up to its first suspension, and the search on the next line
        // depends on the dialog having been created by then.
        core::runDetached(watch(app.root()->context(), widget, closed), [](std::exception_ptr) {});
        return app.window->findChild<account::SiteLoginDialog *>();
    }

    // Static, and with the flag passed by value, so the coroutine's frame owns its share and does
    // not touch the fixture. The context is held by reference and has to outlive the dialog.
    static QCoro::Task<void> watch(core::AppContext &context, QWidget *widget, std::shared_ptr<bool> closed)
    {
        co_await context.showSiteLogin(widget);
        *closed = true;
    }

    bool waitClosed() { return QTest::qWaitFor([this] { return *closed; }, 5000); }
    QString currentRoute() const { return app.navigator()->currentRoute()->name; }
};

TEST_F(SiteLoginDialogTest, SignsInWithoutLeavingTheScreenThatAsked)
{
    navigate(QStringLiteral("/wiki"));
    QWidget *screen = app.navigator()->currentPage();
    account::SiteLoginDialog *dialog = openOver(screen);
    ASSERT_NE(dialog, nullptr);
    // The redirect is the route of the screen that asked. For the size below, 90 % of 820 is 738,
    // and centring in 1280 × 820 puts the corner at x 160 and y 41.
    EXPECT_EQ(dialog->path(), QStringLiteral("/login?redirect=%2Fwiki"));
    // 960 wide within 12 of the window, 90 % of its height.
    EXPECT_EQ(dialog->geometry(), QRect((1280 - 960) / 2, (820 - 738) / 2, 960, 738));

    dialog->findChild<QLineEdit *>(QStringLiteral("auth-name"))->setText(QStringLiteral("mira"));
    dialog->findChild<QLineEdit *>(QStringLiteral("auth-password"))->setText(QStringLiteral("correct-horse"));
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("auth-submit")), Qt::LeftButton);
    ASSERT_TRUE(waitClosed());
    // The screen keeps its place: the route is still /wiki and the count stays at two, so neither
    // the dialog nor the sign-in added a route of its own.
    ASSERT_TRUE(app.room().account());
    EXPECT_EQ(currentRoute(), QStringLiteral("/wiki"));
    EXPECT_EQ(app.navigator()->routes().size(), 2);
}

TEST_F(SiteLoginDialogTest, SwitchesFormsInPlaceAndClosesForOtherLinks)
{
    // The screen below is itself an account form. Returning there after a sign-in would make no
    // sense, so the redirect becomes /hub.
    navigate(QStringLiteral("/register"));
    account::SiteLoginDialog *dialog = openOver(app.navigator()->currentPage());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->path(), QStringLiteral("/login?redirect=%2Fhub"));
    // The invitation is put into the page's route directly. Switching to registration and back
    // must then keep both it and the redirect, with just the path in front changing.
    dialog->page()->setRoute(QStringLiteral("/login?redirect=%2Fhub&invite=AB12CD34EF"));

    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("auth-switch")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->page()->mode() == account::AuthMode::Register; }, 2000));
    EXPECT_EQ(dialog->path(), QStringLiteral("/register?redirect=%2Fhub&invite=AB12CD34EF"));
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("auth-switch")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->page()->mode() == account::AuthMode::Password; }, 2000));
    EXPECT_EQ(dialog->path(), QStringLiteral("/login?redirect=%2Fhub&invite=AB12CD34EF"));

    // The home link leads out of the account forms, so the dialog closes first and the window
    // below then goes to /hub.
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("auth-home")), Qt::LeftButton);
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/hub")));
}

TEST_F(SiteLoginDialogTest, OnlyTheCloseButtonAndEscapeCloseIt)
{
    navigate(QStringLiteral("/wiki"));
    account::SiteLoginDialog *dialog = openOver(app.navigator()->currentPage());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->closeButton()->toolTip(), QStringLiteral("关闭"));
    // A click beside the dialog.
    QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    // The click at (5, 5) lands outside the card. The pause lets a wrong close take effect before
    // the flag is read.
    QTest::qWait(50);
    EXPECT_FALSE(*closed);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(currentRoute(), QStringLiteral("/wiki"));

    // A route without a name returns to the hub.
    dialog = openOver(app.root());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->path(), QStringLiteral("/login?redirect=%2Fhub"));
    // The key goes to the name field and not to the dialog, so Escape has to work while the user
    // is typing.
    QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("auth-name")), Qt::Key_Escape);
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(currentRoute(), QStringLiteral("/wiki"));
    EXPECT_FALSE(app.room().account());
}

TEST_F(SiteLoginDialogTest, NothingInsideShowsBeyondTheCardsRoundCorners)
{
    account::SiteLoginDialog *dialog = openOver(app.root());
    ASSERT_NE(dialog, nullptr);
    QTest::qWait(50);
    // Whatever the dialog and its content paint, over a colour nothing of theirs uses.
    QImage shot(dialog->size(), QImage::Format_ARGB32);
    shot.fill(Qt::magenta);
    // Drawing the children alone leaves out the dialog's own window background, so magenta
    // survives wherever nothing was painted.
    dialog->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // Pixels count from zero, so the last one is the size less one. The samples lie two pixels in
    // from both edges, where a square child would cover a corner that the rounding leaves free.
    const int right = dialog->width() - 1;
    const int bottom = dialog->height() - 1;
    for (const QPoint corner : {QPoint(2, 2), QPoint(right - 2, 2), QPoint(2, bottom - 2), QPoint(right - 2, bottom - 2)})
        EXPECT_EQ(shot.pixel(corner), QColor(Qt::magenta).rgb()) << corner.x() << "," << corner.y();
    // The card itself is painted right up to its straight edges.
    EXPECT_NE(shot.pixel(dialog->width() / 2, 2), QColor(Qt::magenta).rgb());
    // The midpoint of the left side must be painted. Without these edge checks an empty picture
    // would pass the corner test.
    EXPECT_NE(shot.pixel(2, dialog->height() / 2), QColor(Qt::magenta).rgb());
}

} // namespace
