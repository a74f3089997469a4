/*
 * Starts the application against a fake site and lets a test drive a dialog while the coroutine
 * that opened it is still waiting. An authorisation runs detached and leaves its grant or failure
 * message in a shared AuthOutcome, which the test polls while the event loop turns.
 */
#pragma once

#include "account/auth_build_settings.h"
#include "account/qq_auth_grant.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "core/async.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace account_web_test {

// What an authorisation that runs in the background came to.
struct AuthOutcome
{
    // Set last, so once it is true the other two are final. With neither of them filled, the
    // authorisation ended without a grant.
    bool done = false;
    std::optional<account::QQAuthGrant> grant;
    QString failure;
};

// The outcome is shared so that a coroutine outliving its test still writes to valid memory.
// Exceptions other than platform::Failure leave done false, and the waiting test times out.
inline QCoro::Task<void> collect(QCoro::Task<std::optional<account::QQAuthGrant>> task,
                                 std::shared_ptr<AuthOutcome> outcome)
{
    try {
        std::optional<account::QQAuthGrant> grant = co_await task;
        outcome->grant = std::move(grant);
    } catch (const platform::Failure &failure) {
        outcome->failure = failure.message();
    }
    outcome->done = true;
}

// Runs an authoriser while the test works the dialog it opens.
inline std::shared_ptr<AuthOutcome> runInBackground(QCoro::Task<std::optional<account::QQAuthGrant>> task)
{
    auto outcome = std::make_shared<AuthOutcome>();
    core::runDetached(collect(std::move(task), outcome), [](std::exception_ptr) {});
    return outcome;
}

// The real start-up over the loopback fake site, signed out, with account 7 ("mira") known.
class WebAuthTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    // Restored in TearDown, so settings changed by one test do not reach the next.
    account::AuthBuildSettings saved = account::authBuildSettings();

    void SetUp() override
    {
        app.site.addAccount(core::Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, "correct-horse");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
        app.site.respond("GET", "/api/settings", test_support::FakeSite::ok(core::Json::object()));
    }
    void TearDown() override { account::setAuthBuildSettings(saved); }

    core::AppContext &context() const { return app.root()->context(); }
    QWidget *screen() const { return app.root(); }
    QString site() const { return app.site.origin(); }
};

} // namespace account_web_test
