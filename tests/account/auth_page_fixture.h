#pragma once

#include "account/native_auth_page.h"
#include "app_harness.h"
#include "room_engine/room_controller.h"
#include "core/json.h"
#include "fake_clock.h"
#include "shell/orvessa_app.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace account_test {

// A scripted authoriser: answers every call with the next queued grant (none = cancelled), after
// running the queued action (a sign-in elsewhere, say) while the "browser" is open.
struct ScriptedAuthoriser
{
    QList<std::optional<account::QQAuthGrant>> grants;
    // Stays set after use, so it runs at every call until the test clears it.
    std::function<QCoro::Task<void>()> meanwhile;
    int calls = 0;
    QString lastRedirect;
    bool lastBind = false;

    // The returned function refers to this object, so grants queued after open() still count, and
    // the object must outlive the page.
    account::Authoriser authoriser()
    {
        return [this](QWidget *, core::Session &, QString redirect,
                      bool bind) -> QCoro::Task<std::optional<account::QQAuthGrant>> {
            ++calls;
            lastRedirect = redirect;
            lastBind = bind;
            if (meanwhile) {
                // A copy keeps the action's captures alive while it is suspended, even if the test
                // replaces meanwhile in that time.
                auto action = meanwhile;
                co_await action();
            }
            // Taken only after the action, which may therefore queue the grant itself. With one
            // grant queued, the first call gets it and the second gets none.
            std::optional<account::QQAuthGrant> grant = grants.isEmpty() ? std::nullopt : grants.takeFirst();
            co_return grant;
        };
    }
};

// The sign-in page over the real start-up with the loopback fake site.
class AuthPageTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    test_support::FakeClock clock;
    QStringList navigations;
    int authenticated = 0;
    ScriptedAuthoriser qq;
    ScriptedAuthoriser github;
    ScriptedAuthoriser google;
    // Declared last so that it is destroyed first, while the clock and authorisers it was given
    // still exist.
    std::unique_ptr<account::NativeAuthPage> page;

    void SetUp() override
    {
        app.site.addAccount(core::Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, "correct-horse");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }

    void open(const QString &route, int width = 1280)
    {
        account::NativeAuthPageConfig config;
        config.route = route;
        config.onNavigate = [this](const QString &path) { navigations.append(path); };
        config.onAuthenticated = [this] { ++authenticated; };
        config.onQQAuthorize = qq.authoriser();
        config.onGitHubAuthorize = github.authoriser();
        config.onGoogleAuthorize = google.authoriser();
        config.clock = &clock;
        page = std::make_unique<account::NativeAuthPage>(app.root()->context(), app.room().session(), std::move(config));
        page->resize(width, 900);
        page->show();
    }

    QLineEdit *field(const QString &name) const
    {
        return page->findChild<QLineEdit *>(QStringLiteral("auth-") + name);
    }
    QAbstractButton *button(const QString &name) const
    {
        return page->findChild<QAbstractButton *>(QStringLiteral("auth-") + name);
    }
    // What a field shows under it after a submission ("" for nothing).
    QString fieldError(const QString &name) const
    {
        const auto *label = page->findChild<QLabel *>(QStringLiteral("auth-") + name + QStringLiteral("-error"));
        // Asks about visibility relative to the page, so a label that exists but is hidden counts
        // as no error.
        return label && label->isVisibleTo(page.get()) ? label->text() : QString();
    }
    void type(const QString &name, const QString &text)
    {
        QLineEdit *edit = field(name);
        // The commit below inserts at the cursor, so without this a second type() would add to the
        // old text.
        edit->clear();
        edit->setFocus();
        // Latin-1 only through key clicks; anything else arrives as an input-method commit.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(edit, &commit);
    }
    // A failed assertion leaves only this helper; the calling test carries on.
    void click(const QString &name)
    {
        QAbstractButton *target = button(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        ASSERT_TRUE(target->isVisibleTo(page.get())) << name.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }
    bool idle() const { return !page->busy(); }
    // Runs the event loop while it waits; false means the page was still busy after five seconds.
    bool waitIdle() { return QTest::qWaitFor([this] { return !page->busy(); }, 5000); }
};

} // namespace account_test
