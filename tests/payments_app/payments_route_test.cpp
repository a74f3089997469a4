/*
 * Drives the payments page inside the whole application, from a pushed path to the requests the
 * fake site records and the link handed to the URL launcher. SetUp() registers one account and the
 * canned replies; open() pushes a path and waits until the page's centre is idle, so that the
 * tests can then read its state and count requests. Signing in is a separate step, so the same
 * page can be tried as a visitor. The screenshot class reuses this setup to save pictures of the
 * page and runs on the xcb platform alone.
 */
#include "payments/payments_page.h"

#include "app_harness.h"
#include "core/app_context.h"
#include "core/appearance/app_theme_controller.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "site_shell/native_site_shell.h"
#include "wait_for.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using core::Json;
using test_support::FakeSite;

const QString kOrderId = QStringLiteral("OV0123456789abcdef0123456789abcdef");
const QByteArray kOrderPath = "/api/payments/orders/" + kOrderId.toLatin1();

Json order(const char *status)
{
    return Json{{"id", core::toUtf8(kOrderId)}, {"title", "月光充值"},  {"amount", "10.00"},
                {"status", status},             {"expired", false},      {"channel", "web"},
                {"walletCredited", false},      {"createdAt", 1'791'180'187'000}};
}

test_support::ScriptedResponse official(const Json &body)
{
    return test_support::ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(body)));
}

// The site's payment and official answers for account 7.
void answerPayments(FakeSite &site)
{
    // One product id is a number and the other a string, and just the second has a description, so
    // the page meets both forms.
    site.respond("GET", "/api/payments/catalog",
                 FakeSite::ok(Json{{"enabled", true},
                                   {"products", Json::array({{{"id", 7}, {"title", "十元"}, {"price", "10.00"},
                                                              {"walletCredit", true}},
                                                             {{"id", "p2"}, {"title", "五十元"}, {"price", "50.00"},
                                                              {"description", "常用套餐，可在聊天与语音之间共用"},
                                                              {"walletCredit", false}}})}}));
    site.respond("GET", "/api/payments/orders",
                 FakeSite::ok(Json{{"items", Json::array({order("paid"), order("closed")})}, {"page", 1},
                                   {"totalPages", 2}}));
    // The amounts agree: 13000000000 in balance less 500000000 held leaves 12500000000 available.
    // That one is written as a string, the other two as numbers.
    site.respond("GET", "/api/payments/wallet",
                 FakeSite::ok(Json{{"available_atoms", "12500000000"}, {"balance_atoms", 13000000000},
                                   {"held_atoms", 500000000}, {"unlimited", false}}));
    // Reading and refreshing both answer with a pending order, so neither moves it to another
    // status while a test looks at it.
    site.respond("GET", kOrderPath, FakeSite::ok(order("pending")));
    site.respond("POST", kOrderPath + "/refresh", FakeSite::ok(order("pending")));
    site.respond("POST", kOrderPath + "/checkout",
                 FakeSite::ok(Json{{"url", "https://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay&sign=a%2Bb"}}));
    site.respond("GET", "/api/tts/official/jobs",
                 FakeSite::ok(Json::array({{{"chargedAtoms", 50000000}, {"state", "ready"}, {"createdAt", 1'791'180'187'000}},
                                           {{"chargedAtoms", 20000000}, {"state", "processing"}, {"createdAt", 1'791'180'000'000}}})));
    const Json price{{"rates_per_million_money_atoms",
                      {{"input_uncached", 2000000000}, {"input_cached", 500000000}, {"output", "8000000000"}}}};
    // The account_id is what the first test expects back from officialAccount(). The second usage
    // item is still reserved and has neither usage nor charged_atoms.
    site.respond(
        "GET", "/official-api/api/dashboard",
        official(Json{
            {"enabled", true},
            {"me", {{"site_user_id", "7"}, {"account_id", "acc-7"}, {"operator", false}}},
            {"models", Json::array({{{"id", "deepseek-chat"}, {"provider", "deepseek"}, {"enabled", true},
                                     {"max_output_tokens", 8192}, {"capabilities", {{"vision", false}}}, {"price", price}},
                                    {{"id", "qwen-vl"}, {"provider", "qwen"}, {"enabled", true}, {"max_output_tokens", 4096},
                                     {"capabilities", {{"vision", true}}}, {"price", price}}})},
            {"usage",
             {{"items", Json::array({{{"request_id", "req-1"}, {"model", "deepseek-chat"}, {"status", "settled"},
                                      {"created_at", 1'791'180'187'000},
                                      {"usage", {{"input_uncached", 1200}, {"input_cached", 300}, {"output", 450}}},
                                      {"charged_atoms", 1500000}},
                                     {{"request_id", "req-2"}, {"model", "qwen-vl"}, {"status", "reserved"},
                                      {"created_at", 1'791'180'100'000}}})},
              {"next_cursor", "c2"}}},
            {"statement", {{"month", "2026-10"}, {"charged_atoms", 1500000}, {"credited_atoms", 10000000000},
                           {"pending_hold_atoms", 0}}}}));
}

class PaymentsRouteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, QStringLiteral("correct-horse"));
        answerPayments(app.site);
        // An ASSERT failing in SetUp makes GoogleTest skip the test body, so tests can count on a
        // room that has finished loading.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }
    // An ASSERT in a helper ends the helper and not the calling test, which then goes on without a
    // session.
    void signIn()
    {
        test_support::waitFor(
            app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", "mira"}, {"password", "correct-horse"}}));
        ASSERT_TRUE(app.room().isSessionVerified());
    }
    // Returns null when no payments page is current within 5 seconds. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value; the callers assert on the pointer.
    payments::PaymentsPage *open(const QString &path)
    {
        app.navigator()->push(path);
        EXPECT_TRUE(QTest::qWaitFor([this] { return page() != nullptr; }, 5000))
            << (app.navigator()->currentRoute() ? qPrintable(app.navigator()->currentRoute()->page) : "no route");
        payments::PaymentsPage *shown = page();
        if (shown) {
            const payments::PaymentsCenter &centre = shown->centre();
            // Waiting for all three flags to drop lets the tests count requests after the page's
            // own loading is over.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !centre.loading() && !centre.officialLoading() && !centre.isBusy(); }, 5000));
        }
        return shown;
    }
    payments::PaymentsPage *page() const
    {
        return qobject_cast<payments::PaymentsPage *>(app.navigator()->currentPage());
    }
    // Compares the whole path, so the refresh under kOrderPath is not counted as a read of the
    // order. Each match adds 1, as a bool converts to 0 or 1.
    qsizetype sent(const QByteArray &method, const QByteArray &path) const
    {
        qsizetype count = 0;
        for (const test_support::RecordedRequest &request : app.site.requests(path))
            count += request.method == method && request.path() == path;
        return count;
    }

    test_support::AppHarness app;
};

TEST_F(PaymentsRouteTest, ThePaymentsPathOpensTheCentreWithTheRoutesOrderAndItsCheckout)
{
    signIn();
    payments::PaymentsPage *shown = open(QStringLiteral("/payments?order=") + kOrderId);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(app.navigator()->currentRoute()->page, QStringLiteral("PaymentsPage"));
    const payments::PaymentsCenter &centre = shown->centre();
    EXPECT_TRUE(centre.signedInForPayments());
    EXPECT_EQ(sent("GET", kOrderPath), 1);
    EXPECT_EQ(sent("POST", kOrderPath + "/refresh"), 1);
    ASSERT_TRUE(centre.currentOrder().has_value());
    EXPECT_EQ(centre.officialAccount(), QStringLiteral("acc-7"));
    // Start-up's window lifecycle counts the page as resumed and on top, so the order is polled.
    EXPECT_TRUE(centre.resumed());
    EXPECT_TRUE(centre.polling());

    // The checkout reaches the application's own URL launcher unchanged.
    auto *pay = shown->findChild<QPushButton *>(QStringLiteral("payments-pay"));
    ASSERT_NE(pay, nullptr);
    pay->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.urlLauncher->opened.isEmpty() && !centre.isBusy(); }, 5000));
    // toEncoded keeps the escapes, so a %2B turned into a plain plus on the way would show up here
    // as a difference.
    EXPECT_EQ(app.urlLauncher->opened.front().toEncoded(),
              QByteArray("https://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay&sign=a%2Bb"));
    EXPECT_EQ(centre.error(), QString());

    // Another page on top: the centre is no longer the current route.
    app.navigator()->push(QStringLiteral("/hub"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/hub")));
    EXPECT_FALSE(app.root()->context().isTopRoute(shown));
}

TEST_F(PaymentsRouteTest, AVisitorGetsTheSignInPromptAndTheCatalogueIsStillRead)
{
    payments::PaymentsPage *shown = open(QStringLiteral("/payments"));
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->centre().signedInForPayments());
    EXPECT_TRUE(shown->centre().catalog().has_value());
    EXPECT_NE(shown->findChild<QPushButton *>(QStringLiteral("payments-login")), nullptr);
    // open() has waited for the page to settle, so zero means that the wallet was not asked for,
    // not that the request is still to come.
    EXPECT_EQ(sent("GET", "/api/payments/wallet"), 0);
}

class PaymentsScreenshots : public PaymentsRouteTest
{
protected:
    void shoot(const QString &name)
    {
        // The wait runs the event loop, so the new size and theme can be laid out and painted
        // before the grab.
        QTest::qWait(400);
        EXPECT_TRUE(app.window->grab().save(QStringLiteral(PAYMENTS_SCREENSHOT_DIR "/") + name));
    }
};

TEST_F(PaymentsScreenshots, SignedInWideNarrowLightDarkAndTheSignInPrompt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the payments_screenshots entry, under xvfb-run";
    core::AppThemeController *theme = app.root()->context().theme;
    // The prompt is pictured first, as signing in below changes this same page.
    ASSERT_NE(open(QStringLiteral("/payments")), nullptr);
    for (const bool dark : {false, true}) {
        test_support::waitFor(theme->setDark(dark));
        app.window->resize(1280, 820);
        shoot(QStringLiteral("payments-sign-in-1280-%1.png").arg(dark ? u"dark" : u"light"));
    }
    signIn();
    payments::PaymentsPage *shown = page();
    ASSERT_NE(shown, nullptr);
    // Signing in happens outside open(), so the loading that follows it needs a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->centre().wallet().has_value() && !shown->centre().loading(); }, 5000));
    test_support::waitFor(shown->centre().inspect(order("pending")));
    for (const bool dark : {false, true}) {
        test_support::waitFor(theme->setDark(dark));
        const QString shade = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Two shades, two widths and two heights make eight pictures, such as
        // payments-600-dark.png and payments-600-dark-full.png.
        for (const int width : {1280, 600}) {
            app.window->resize(width, 820);
            shoot(QStringLiteral("payments-%1-%2.png").arg(width).arg(shade));
            // The whole page: the window as tall as the page's content.
            const int tall = shown->shell()->child()->sizeHint().height() + 400;
            // A content hint of 900 gives a window 1300 tall; a hint of 300 gives 700 and is
            // raised to 820. The next turn goes back to 820 first.
            app.window->resize(width, std::max(820, tall));
            shoot(QStringLiteral("payments-%1-%2-full.png").arg(width).arg(shade));
        }
    }
}

} // namespace
