/*
 * Tests SiteNavigator on its own, with a small route resolver and page factory passed in place of
 * the application's. The back action is tried on the first route, on a page that may refuse, under
 * an open dialog and on a plain page. A popped page leaves the route list and is hidden at once
 * but deleted later, so the tests deliver the deferred deletion themselves before checking that it
 * is gone.
 */
#include "core/page_leave_guard.h"

#include "shell/site_navigator.h"

#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Refuses to be left until allow is set, and counts each question, so a test can tell a refusal
// from a back action that never reached the page.
class GuardedPage : public QWidget, public core::PageLeaveGuard
{
public:
    bool canLeave() override
    {
        ++asked;
        return allow;
    }

    bool allow = false;
    int asked = 0;
};

QStringList routeNames(const shell::SiteNavigator &navigator)
{
    QStringList names;
    for (const core::SiteRoute &route : navigator.routes())
        names << route.name;
    return names;
}


TEST(SiteNavigator, BackAsksAGuardedPageFirstAndPopsOthersAtOnce)
{
    // The resolver uses the given name as both name and path, so no entry of the real route table
    // affects the outcome.
    shell::SiteNavigator navigator([](const QString &name) { return core::SiteRoute{.name = name, .path = name}; },
                                   [](const core::SiteRoute &route) -> QWidget * {
                                       if (route.name == u"/guarded")
                                           return new GuardedPage;
                                       return new QWidget;
                                   });
    navigator.resize(400, 300);
    navigator.show();
    navigator.push(QStringLiteral("/room"));
    EXPECT_FALSE(navigator.requestPop()) << "the first route stays";

    navigator.push(QStringLiteral("/guarded"));
    // The cast holds because the factory above makes a GuardedPage for exactly this route name.
    QPointer<GuardedPage> guarded = static_cast<GuardedPage *>(navigator.currentPage());
    EXPECT_FALSE(navigator.requestPop());
    EXPECT_EQ(guarded->asked, 1);
    EXPECT_EQ(routeNames(navigator), (QStringList{"/room", "/guarded"}));

    // The mouse's back button reaches the navigator through the page.
    QTest::mouseClick(guarded, Qt::BackButton);
    EXPECT_EQ(guarded->asked, 2);
    EXPECT_EQ(routeNames(navigator), (QStringList{"/room", "/guarded"}));

    // A dialog on top takes the back action itself: the page is not asked.
    auto *dialog = new QDialog(guarded);
    dialog->show();
    // Gives the dialog a turn of the event loop to come up before the back action is tried.
    QTest::qWait(10);
    EXPECT_FALSE(navigator.requestPop());
    EXPECT_EQ(guarded->asked, 2);
    // Deleted so that the next back action reaches the page again; asked is still 2 at this point.
    delete dialog;
    QTest::qWait(10);

    guarded->allow = true;
    EXPECT_TRUE(navigator.requestPop());
    // The page is out of sight as soon as requestPop() returns, though the object still exists.
    EXPECT_FALSE(guarded->isVisible());
    // The test runs no event loop of its own here, so without this call the deferred deletion
    // would still be pending and the pointer not yet null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guarded.isNull());
    navigator.push(QStringLiteral("/plain"));
    EXPECT_TRUE(navigator.requestPop());
    EXPECT_EQ(routeNames(navigator), QStringList{"/room"});
}

// A page's own button may pop it (a header link, "back to the room"): the page stays until the
// click is over, out of sight, then goes.
TEST(SiteNavigator, APagePoppedByItsOwnClickGoesOnceTheClickIsOver)
{
    shell::SiteNavigator navigator([](const QString &name) { return core::SiteRoute{.name = name, .path = name}; },
                                   [](const core::SiteRoute &) -> QWidget * {
                                       auto *page = new QWidget;
                                       (new QPushButton(QStringLiteral("back"), page))->resize(80, 30);
                                       return page;
                                   });
    navigator.resize(400, 300);
    navigator.show();
    navigator.push(QStringLiteral("/room"));
    navigator.push(QStringLiteral("/page"));
    QPointer<QWidget> page = navigator.currentPage();
    auto *button = page->findChild<QPushButton *>();
    bool aliveAfterPop = false;
    QObject::connect(button, &QPushButton::clicked, &navigator, [&] {
        navigator.pop();
        // Read inside the click handler, right after the pop: deleting the page there would
        // destroy the button while it is still sending its signal.
        aliveAfterPop = !page.isNull();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(aliveAfterPop);
    EXPECT_EQ(routeNames(navigator), QStringList{"/room"});
    // Asserted because the next line uses the page; it must outlive the whole click, not just the
    // handler.
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(navigator.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
}

} // namespace
