/*
 * Runs the whole application over a fake site, so that tests of community pages work on real
 * widgets and real requests. SetUp registers the accounts but does not sign in; a test calls
 * signIn when it needs one, then opens a page by its path and reads it by object name. What the
 * page sent is checked through the requests that the fake site recorded.
 */
#pragma once

#include "app_harness.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace site_pages_test {

using core::Json;
using test_support::FakeSite;

// The real start-up over the fake site with the accounts 7 ("mira") and 8 ("luna"); pages are
// opened through the navigator and found by their object names.
class CommunityPagesTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    int signInDialogs = 0;

    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}}, QStringLiteral("pw7"));
        app.site.addAccount(Json{{"id", "8"}, {"username", "luna"}}, QStringLiteral("pw8"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
        // Stands in for the login dialog and finishes at once, so a page that asks for sign-in is
        // not held up and stays signed out. The counter tells a test how often it asked.
        app.root()->context().showSiteLogin = [this](QWidget *) -> QCoro::Task<void> {
            ++signInDialogs;
            co_return;
        };
    }

    template<typename Page>
    Page *open(const QString &path)
    {
        app.navigator()->push(path);
        // For /pelluc/connect?code=1&state=2 the wait is for /pelluc/connect; other paths are
        // awaited as given, query included.
        EXPECT_TRUE(app.waitForRoute(path.startsWith(u"/pelluc/") ? QUrl(path).path() : path));
        auto *page = qobject_cast<Page *>(app.navigator()->currentPage());
        EXPECT_NE(page, nullptr);
        QTest::qWait(20);
        return page;
    }

    void signIn(const char *name = "mira", const char *password = "pw7")
    {
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", name}, {"password", password}}));
    }
    void setLanguage(const QString &code) { test_support::waitFor(app.root()->context().locale->setLanguage(code)); }

    static QAbstractButton *button(const QWidget *root, const QString &name)
    {
        const QList<QAbstractButton *> found = root->findChildren<QAbstractButton *>(name);
        for (QAbstractButton *candidate : found) {
            if (candidate->isVisibleTo(root->window()))
                return candidate;
        }
        // Falls back to a hidden match, so a non-null result does not prove that the button can be
        // seen.
        return found.isEmpty() ? nullptr : found.constFirst();
    }
    static QString text(const QWidget *root, const QString &name)
    {
        const QLabel *label = root->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }
    static QStringList texts(const QWidget *root, const QString &name)
    {
        QStringList found;
        for (const QLabel *label : root->findChildren<QLabel *>(name))
            found << label->text();
        return found;
    }
    static Json bodyOf(const test_support::RecordedRequest &request) { return Json::parse(request.body.toStdString()); }
    qsizetype count(const QByteArray &method, const QByteArray &prefix) const
    {
        qsizetype n = 0;
        for (const test_support::RecordedRequest &request : app.site.requests(prefix))
            n += request.method == method;
        return n;
    }
};

} // namespace site_pages_test
