/*
 * Runs a real account page against a loopback fake site, so a test can act as the user and then
 * check both the page's state and the requests that went out. SetUp() waits for start-up,
 * registers the answers and signs in; only then may a test call open(), because building the page
 * starts its loads. To change an answer, a test registers it again before the step that fetches
 * it. The callbacks handed to the page write into the fixture's counters, and the waits end when
 * idle() finds no load or write running.
 */
#pragma once

#include "account/user_center_page.h"
#include "account/user_center_state.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "core/json.h"
#include "core/failures.h"
#include "fake_clock.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace account_test {

using core::Json;

// The user centre over the real start-up, signed in as "mira" (id 7) on the loopback fake site,
// which answers her profile, growth and four lists.
class UserCenterTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    test_support::FakeClock clock;
    QStringList navigations;
    int googleBinds = 0;
    // Left empty, the Google binder answers false; a test sets it to choose another outcome.
    std::function<QCoro::Task<bool>()> googleBinder;
    // Declared last, so it is destroyed before the harness, the clock and the lists that its
    // callbacks write to.
    std::unique_ptr<account::UserCenterPage> page;

    Json profile = Json{{"id", "7"},
                        {"username", "mira"},
                        {"nickname", "Mira Moon"},
                        {"bio", "hello"},
                        {"email", "mira@example.com"},
                        {"created_at", "2024-05-01T08:00:00"},
                        {"has_real_email", true},
                        {"oauth_accounts", Json::array()}};
    Json growth = Json{{"level", Json{{"level", 3}, {"progressPercent", 40}, {"progressXp", 12}, {"requiredXp", 30}}}};

    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, "correct-horse");
        app.site.addAccount(Json{{"id", "8"}, {"username", "luna"}}, "moon-pass");
        // Start-up raises the same isLoading() flag that signIn() waits on, so it has to settle
        // first.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
        serveProfile();
        serve("GET", "/api/growth/me", growth);
        serve("GET", "/api/user/articles/live/", Json::array());
        serve("GET", "/api/messages/mine", Json::array());
        serve("GET", "/api/user/bookmarks", Json::array());
        serve("GET", "/api/pixel-art/manage", Json::array());
        signIn("mira", "correct-horse");
    }

    void TearDown() override { page.reset(); }

    // A fatal assertion leaves only this helper; the calling test goes on to its next line.
    void signIn(const QString &name, const QString &password)
    {
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", core::toUtf8(name)}, {"password", core::toUtf8(password)}}));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }

    void serveProfile(const QString &account = QStringLiteral("7")) { serve("GET", "/api/user/profile", profile, account); }
    // Answers are kept per account id and matched by prefix: "/api/messages/mine" also answers
    // "/api/messages/mine?limit=100". An account other than 7 gets these answers only if its id is
    // passed.
    void serve(const QByteArray &method, const QByteArray &prefix, const Json &data, const QString &account = QStringLiteral("7"))
    {
        app.site.respondFor(account, method, prefix, test_support::FakeSite::ok(data));
    }

    account::UserCenterBinders binders()
    {
        account::UserCenterBinders result = account::defaultUserCenterBinders();
        result.google = [this](QWidget *, core::Session &) -> QCoro::Task<bool> {
            ++googleBinds;
            // The copy lives in the coroutine frame, so the callable outlasts the suspension even
            // if a test replaces googleBinder meanwhile.
            auto binder = googleBinder;
            if (!binder)
                co_return false;
            co_return co_await binder();
        };
        return result;
    }

    // The width picks the layout: 600 gives the compact one. Pass false for waitLoaded to look at
    // the page before its loads end.
    void open(int width = 1280, bool waitLoaded = true)
    {
        account::UserCenterConfig config;
        config.onNavigate = [this](const QString &path) { navigations.append(path); };
        config.binders = binders();
        config.clock = &clock;
        page = std::make_unique<account::UserCenterPage>(app.root()->context(), app.room().session(), std::move(config));
        page->resize(width, 820);
        page->show();
        if (waitLoaded) {
            ASSERT_TRUE(waitIdle());
        }
    }

    account::UserCenterPageState &state() const { return page->state(); }
    // Lists load separately from the account, so each kind is asked by name; a new kind must be
    // added here or the waits will end too early.
    bool idle() const
    {
        const account::UserCenterPageState &s = page->state();
        if (s.loading() || s.busy())
            return false;
        for (const char *kind : {"articles", "messages", "bookmarks", "pixel"}) {
            if (s.kindLoading(QString::fromLatin1(kind)))
                return false;
        }
        return true;
    }
    bool waitIdle()
    {
        // Work started by a queued event may not have raised its flag yet; without this pause
        // idle() could be true before anything began.
        QTest::qWait(10);
        return QTest::qWaitFor([this] { return idle(); }, 5000);
    }

    template<typename T = QAbstractButton>
    T *find(const QString &name) const
    {
        // Finds hidden widgets too; use shown() when visibility matters.
        return page->findChild<T *>(name);
    }
    // The visible widget of that name.
    template<typename T = QAbstractButton>
    T *shown(const QString &name) const
    {
        // Widgets added to a shown layout appear once the event loop runs.
        QCoreApplication::processEvents();
        for (T *widget : page->findChildren<T *>(name)) {
            // Asks about visibility relative to the page, so a widget inside a hidden section does
            // not count even if it was never hidden itself.
            if (widget->isVisibleTo(page.get()))
                return widget;
        }
        return nullptr;
    }
    void click(const QString &name)
    {
        QAbstractButton *button = shown(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        // click() on a disabled button does nothing, so the test would otherwise fail later and
        // less clearly.
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
    }
    // Types into an editor as a user would (input-method commit: any script).
    static void type(QWidget *editor, const QString &text)
    {
        editor->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(editor, &commit);
    }
    void replaceText(const QString &name, const QString &text)
    {
        auto *edit = shown<QLineEdit>(name);
        ASSERT_NE(edit, nullptr) << name.toStdString();
        if (text.isEmpty()) {
            edit->clear();
            // QLineEdit emits textEdited only for user edits, not for clear(), so the signal is
            // sent by hand.
            emit edit->textEdited(QString());
            return;
        }
        // A commit replaces the selection.
        edit->selectAll();
        type(edit, text);
    }
    // Joins the labels inside the first visible widget of that name with "|"; gives "" when none
    // is visible.
    QString banner(const QString &name) const
    {
        QCoreApplication::processEvents();
        for (QWidget *widget : page->findChildren<QWidget *>(name)) {
            if (widget->isVisibleTo(page.get())) {
                const QList<QLabel *> labels = widget->findChildren<QLabel *>();
                QStringList texts;
                for (QLabel *label : labels)
                    texts << label->text();
                return texts.join(u'|');
            }
        }
        return {};
    }
    // The prefix says nothing of the method: GET and PUT to one path both come back.
    QList<test_support::RecordedRequest> sent(const QByteArray &prefix) const { return app.site.requests(prefix); }
    // The message a screen would show for what task ends with, or "" when it succeeds.
    template<typename T>
    static QString messageOf(QCoro::Task<T> task)
    {
        try {
            // waitFor() rethrows what the task ended with, which the handler turns into text.
            test_support::waitFor(std::move(task));
        } catch (...) {
            return core::failureMessage(std::current_exception(), QStringLiteral("<other failure>"));
        }
        return {};
    }
    static Json bodyOf(const test_support::RecordedRequest &request) { return Json::parse(request.body.toStdString()); }
};

} // namespace account_test
