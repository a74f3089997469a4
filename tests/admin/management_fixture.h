/*
 * Starts the whole application against a fake site and gives tests a way to open a management
 * page, read its widgets and answer its dialogs. SetUp() registers accounts and scripted answers
 * and waits for the start-up to end; a test then signs in, scripts further answers and calls
 * open(), which returns when the page has settled. The widget helpers look only at what is visible
 * within a root, and the request helpers read the site's log, so a test can compare the page with
 * what was sent.
 */
#pragma once

#include "admin/management_actions.h"
#include "admin/management_page.h"
#include "admin/management_state.h"
#include "app_harness.h"
#include "core/site/site_client.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "shell/site_navigator.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace admin_test {

using admin::ManagementPage;
using core::Json;
using test_support::FakeSite;
using test_support::ScriptedResponse;

// Parses the recorded body so that tests can check single fields instead of raw bytes.
inline Json bodyOf(const test_support::RecordedRequest &request)
{
    return Json::parse(request.body.toStdString());
}

// The management page through the real start-up: the moderator "mod" (5, "admin"), the super
// administrator "root" (9, "super_admin") and the user "luna" (8). The site's administration
// answers are scripted per test.
class ManagementFixture : public ::testing::Test
{
protected:
    test_support::AppHarness app;

    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "5"}, {"username", "mod"}, {"role", "admin"}}, QStringLiteral("pw5"));
        app.site.addAccount(Json{{"id", "9"}, {"username", "root"}, {"role", "super_admin"}}, QStringLiteral("pw9"));
        app.site.addAccount(Json{{"id", "8"}, {"username", "luna"}}, QStringLiteral("pw8"));
        // The answers are in place before any test opens a page, so a page finds them on its first
        // load. A test that needs others scripts them before it calls open().
        app.site.respond("GET", "/api/moderation/me", FakeSite::ok(Json{{"username", "mod"}, {"role", "admin"}}));
        app.site.respondFor(QString(), "GET", "/api/moderation/summary", FakeSite::ok(Json{{"articles", 4}, {"pendingMessages", 1}}));
        app.site.respondFor(QString(), "GET", "/api/moderation/articles", FakeSite::ok(Json::array()));
        app.site.respondFor(QString(), "GET", "/api/moderation/article-categories", FakeSite::ok(Json::array()));
        // Start-up has to end first, so that signing in does not overlap with the room's own
        // loading.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }
    // Goes through the application's own login and waits for it, so the page opened next runs in
    // that session. The pair has to be known to the site, for example "mod" with "pw5".
    void signIn(const char *name, const char *password)
    {
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", name}, {"password", password}}));
    }
    // Gives the session the terminal's administrator cookie.
    void holdAdminCookie()
    {
        app.site.respond("POST", "/api/admin/cookie", FakeSite::ok().header("Set-Cookie", "orvessa_admin_session=tok9; Path=/; HttpOnly"));
        // Requested through the application's own client, so the Set-Cookie header scripted above
        // reaches the session the pages use.
        test_support::waitFor(app.room().siteClient().request(app.site.origin(), QStringLiteral("POST"),
                                                              QStringLiteral("/api/admin/cookie"), Json::object()));
    }
    // Scripts who the administrator session belongs to; only the role varies. Call it before
    // open(), so that the page's first load sees it.
    void adminMe(const char *role)
    {
        app.site.respond("GET", "/api/admin/me", FakeSite::ok(Json{{"username", "root"}, {"role", role}}));
    }
    // The path must lead to another page object than the current one, since the change of pointer
    // is what is waited for. The result is null when the new page is not a ManagementPage; the
    // checks are EXPECT, so the caller still gets that null.
    ManagementPage *open(const QString &path)
    {
        const QWidget *before = app.navigator()->currentPage();
        app.navigator()->push(path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.navigator()->currentPage() != before; }, 5000));
        auto *page = qobject_cast<ManagementPage *>(app.navigator()->currentPage());
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(idle(page));
        return page;
    }
    // Loading and busy must both be over in the same check. A null page gives false at once
    // instead of being waited for.
    static bool idle(ManagementPage *page)
    {
        return page && QTest::qWaitFor([page] { return !page->state().loading() && !page->state().busy(); }, 5000);
    }
    // Widgets placed by the last redraw show on the next turn of the event loop.
    static QAbstractButton *button(QWidget *root, const QString &name, const QString &itemId = {})
    {
        QCoreApplication::processEvents();
        for (QAbstractButton *candidate : root->findChildren<QAbstractButton *>(name)) {
            // Visibility is judged relative to the root, so a root that is not on screen itself
            // does not hide its buttons.
            if (!candidate->isVisibleTo(root))
                continue;
            // Rows repeat the same button name, so the item id picks the row; without one the
            // first visible match is taken.
            if (itemId.isEmpty() || owner(candidate) == itemId)
                return candidate;
        }
        return nullptr;
    }
    // Climbs from the widget itself to the nearest ancestor with an "itemId" property, so a button
    // nested deep in a row still finds its row. Empty when there is none.
    static QString owner(const QWidget *widget)
    {
        for (const QWidget *up = widget; up; up = up->parentWidget()) {
            if (up->property("itemId").isValid())
                return up->property("itemId").toString();
        }
        return {};
    }
    static QStringList panelKeys(ManagementPage *page)
    {
        QCoreApplication::processEvents();
        QStringList keys;
        for (QAbstractButton *chip : page->findChildren<QAbstractButton *>()) {
            // The prefix "panel-" has six characters, so a button named "panel-users" gives the
            // key "users".
            if (chip->objectName().startsWith(u"panel-") && chip->isVisibleTo(page))
                keys << chip->objectName().mid(6);
        }
        return keys;
    }
    static QString label(QWidget *root, const QString &name)
    {
        QCoreApplication::processEvents();
        for (QLabel *found : root->findChildren<QLabel *>(name)) {
            if (found->isVisibleTo(root))
                return found->text();
        }
        return {};
    }
    static QString errorLine(ManagementPage *page) { return page->state().error(); }
    // Lists method and target, query included, such as "GET /api/moderation/summary". The cookie
    // request is left out because it belongs to the test's preparation and not to the page.
    QList<QByteArray> administrationRequests() const
    {
        QList<QByteArray> sent;
        for (const auto &request : app.site.requests("/api/")) {
            if ((request.path().startsWith("/api/admin") && request.path() != "/api/admin/cookie")
                || request.path().startsWith("/api/moderation"))
                sent << request.method + ' ' + request.target;
        }
        return sent;
    }
    // The site matches by prefix, so the path is compared again in full. Later matches overwrite
    // earlier ones, and without a match an empty request comes back.
    test_support::RecordedRequest last(const QByteArray &method, const QByteArray &path) const
    {
        test_support::RecordedRequest found;
        for (const auto &request : app.site.requests(path)) {
            if (request.method == method && request.path() == path)
                found = request;
        }
        return found;
    }
    // Answers the next dialog named name: the button okName, or rejects it.
    static void answerDialog(const QString &name, const QString &button, std::function<void(QDialog *)> fill = {})
    {
        QDialog *dialog = nullptr;
        // Waits up to 3 seconds because a dialog may open only after an answer from the site. The
        // name and the visibility are both checked, so a closed dialog that still exists is passed
        // over.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWidget *top : QApplication::allWidgets()) {
                if (auto *candidate = qobject_cast<QDialog *>(top); candidate && candidate->objectName() == name && candidate->isVisible())
                    dialog = candidate;
            }
            return dialog != nullptr;
        }, 3000)) << name.toStdString();
        // Runs before the button is pressed, so the fields hold their values when the dialog is
        // accepted.
        if (fill)
            fill(dialog);
        if (button.isEmpty())
            dialog->reject();
        else
            dialog->findChild<QAbstractButton *>(button)->click();
    }
    // Fields are found by number, so field 2 is "form-field-2". setText() replaces what was there.
    static void typeInto(QDialog *dialog, int field, const QString &text)
    {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("form-field-%1").arg(field));
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    }
};

} // namespace admin_test
