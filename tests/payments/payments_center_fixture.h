/*
 * Sets up a payments centre over a scripted site, with a clock, browser and window lifecycle under
 * the test's control. A test calls startRoom to register the answers and start the room in one
 * sign-in state, then open to build the centre on the room's session and wait for its first load.
 * After that it can replace single answers, run an action, and read the centre's state or count
 * requests with sent. startRoom has to come first, because open uses the controller's session.
 */
#pragma once

#include "core/appearance/window_lifecycle.h"
#include "fake_clock.h"
#include "payments/payments_center.h"
#include "recording_url_launcher.h"
#include "room_send_fixture.h"

#include <QTest>

namespace payments_test {

using core::Json;
using test_support::FakeSite;
using test_support::ScriptedResponse;

inline const QString kOrderId = QStringLiteral("OV0123456789abcdef0123456789abcdef");
inline const QByteArray kOrderPath = "/api/payments/orders/" + kOrderId.toLatin1();
// The encoded + and = in sign must reach the browser unchanged; tests compare the opened address
// with this text.
inline const QString kCheckoutLink =
    QStringLiteral("https://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay&sign=ab%2B%3D");

// All but Guest sign in first. Only Verified leads the centre to read the account; the others each
// lack something or, for Demo, run under demo settings.
enum class Session { Guest, Verified, Unverified, Expired, Admin, Demo };

// Every order built here has the same id, so a listed, a created and a refreshed order are one
// order to the centre. createdAt is in milliseconds and equals the start of the fixture's clock.
inline Json order(const char *status, const char *channel = "web", bool expired = false)
{
    return Json{{"id", core::toUtf8(kOrderId)}, {"title", "月光充值"}, {"amount", "10.00"}, {"status", status},
                {"expired", expired}, {"channel", channel}, {"walletCredited", false}, {"createdAt", 1'791'180'187'000}};
}

// Sends the body bare, without the wrapper that payment answers get from FakeSite::ok.
inline ScriptedResponse officialJson(const Json &body, int status = 200)
{
    return ScriptedResponse::json(status, QByteArray::fromStdString(core::jsonDump(body)));
}

// siteUser has to match the signed-in account, 42, or the centre rejects the dashboard.
inline Json dashboard(const char *siteUser = "42", bool operatorFlag = false)
{
    // The cursor holds characters that need percent-encoding in a query. The statement's month
    // lies one before the clock's, so a test can tell which of the two the centre took.
    return Json{{"enabled", true},
                {"me", {{"site_user_id", siteUser}, {"account_id", "acc-9"}, {"operator", operatorFlag}}},
                {"models", Json::array({{{"id", "deep-1"}, {"provider", "deepseek"}, {"enabled", true},
                                         {"max_output_tokens", 8192}, {"capabilities", {{"vision", true}}},
                                         {"price", {{"rates_per_million_money_atoms",
                                                     {{"input_uncached", 2000000000}, {"input_cached", 500000000},
                                                      {"output", "8000000000"}}}}}}})},
                {"usage",
                 {{"items", Json::array({{{"request_id", "req-1"}, {"model", "deep-1"}, {"status", "settled"},
                                          {"created_at", 1'791'180'187'000},
                                          {"usage", {{"input_uncached", 10}, {"input_cached", 2}, {"output", 5}}},
                                          {"charged_atoms", 1500000}}})},
                  {"next_cursor", "a b+/="}}},
                {"statement", {{"month", "2026-09"}, {"charged_atoms", 1500000}, {"credited_atoms", 10000000000},
                               {"pending_hold_atoms", 0}}}};
}

// A room whose account 42 starts in the given state, the site's payment and official answers
// set, and the centre over a clock of its own, a recording browser and a lifecycle the test drives.
class CentreTest : public ::testing::Test
{
protected:
    void startRoom(Session session)
    {
        FakeSite &site = room.site;
        // One product id is a number and the other a text; request keys are looked up by the text
        // form, "7".
        site.respond("GET", "/api/payments/catalog",
                     FakeSite::ok(Json{{"enabled", true},
                                       {"products", Json::array({{{"id", 7}, {"title", "十元"}, {"price", "10.00"},
                                                                  {"walletCredit", true}},
                                                                 {{"id", "p2"}, {"title", "五十元"}, {"price", "50.00"},
                                                                  {"description", "常用"}, {"walletCredit", false}}})}}));
        site.respond("GET", "/api/payments/orders",
                     FakeSite::ok(Json{{"items", Json::array({order("paid")})}, {"page", 1}, {"totalPages", 2}}));
        site.respond("GET", "/api/payments/wallet",
                     FakeSite::ok(Json{{"available_atoms", "12500000000"}, {"balance_atoms", 13000000000},
                                       {"held_atoms", 500000000}, {"unlimited", false}}));
        site.respond("GET", "/official-api/api/dashboard", officialJson(dashboard()));
        site.respond("POST", "/api/payments/orders", FakeSite::ok(order("pending")));
        site.respond("POST", kOrderPath + "/checkout", FakeSite::ok(Json{{"url", core::toUtf8(kCheckoutLink)}}));
        site.respond("POST", kOrderPath + "/refresh", FakeSite::ok(order("pending")));
        site.respond("GET", kOrderPath, FakeSite::ok(order("pending")));

        // Comes before the cases below, which spoil a sign-in that already exists.
        if (session != Session::Guest)
            room.signIn();
        // The sign-in exists, but the site fails when asked whose it is, so it stays unverified.
        if (session == Session::Unverified)
            site.http().respondOnly("GET", "/api/auth/me", FakeSite::failure(500, QStringLiteral("维护中")));
        if (session == Session::Expired)
            site.expireSessions(QStringLiteral("42"));
        if (session == Session::Admin)
            site.http().respondOnly("GET", "/api/auth/me",
                                    FakeSite::ok(Json{{"user", Json{{"id", 42}, {"username", "user42"}, {"scope", "admin"}}}}));
        core::RoomSettings settings = room.directSettings();
        settings.demo = session == Session::Demo;
        // Started last, so that whatever the room asks on starting already meets the answers for
        // this state.
        room.start(settings);
    }

    payments::PaymentsCenter &open(std::optional<QString> order = {})
    {
        payments::PaymentsCenterOptions options;
        options.order = std::move(order);
        options.launcher = &launcher;
        options.lifecycle = &lifecycle;
        // onTop is read at each call, so a test can change the route under a centre that is
        // already built.
        options.isCurrentRoute = [this] { return onTop; };
        options.clock = &clock;
        options.zone = QTimeZone("Asia/Shanghai");
        // The new centre is constructed before the assignment destroys a previous one; start runs
        // only after the old one is gone.
        centre = std::make_unique<payments::PaymentsCenter>(room.controller->session(), std::move(options));
        centre->start();
        EXPECT_TRUE(idle());
        return *centre;
    }

    // Runs the event loop until no load or action runs.
    bool idle(int ms = 5000)
    {
        // Gives false when the time runs out, so callers have to check the result.
        return QTest::qWaitFor([&] { return !centre->loading() && !centre->officialLoading() && !centre->isBusy(); }, ms);
    }

    qsizetype sent(const QByteArray &method, const QByteArray &path) const
    {
        qsizetype count = 0;
        // requests also returns longer paths. The exact comparison keeps a /checkout call out of
        // the count for its order.
        for (const test_support::RecordedRequest &request : room.site.requests(path))
            count += request.method == method && request.path() == path;
        return count;
    }

    // Moves the centre's clock past one poll and waits for what it started.
    void tick()
    {
        // The fake clock moves by one whole poll interval without real waiting.
        clock.advanceMilliseconds(payments::PaymentsCenter::kPollSeconds * 1000);
        EXPECT_TRUE(idle());
    }

    room_send_test::Room room;
    // In microseconds: 2026-10-05 14:03:07 in Shanghai, which makes 2026-10 the latest month a
    // statement can be asked for.
    test_support::FakeClock clock{1'791'180'187'000'000};
    test_support::RecordingUrlLauncher launcher;
    core::WindowLifecycle lifecycle;
    bool onTop = true;
    // Declared last and so destroyed first, while the room, clock, launcher and lifecycle it was
    // given still exist.
    std::unique_ptr<payments::PaymentsCenter> centre;
};

} // namespace payments_test
