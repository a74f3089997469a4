/*
 * Takes the payments centre through its first load, top-ups, polling, statements, usage pages,
 * request details, a sign-out and site faults. A test starts a room, opens the centre, replaces
 * single answers, and then judges the centre's state together with the requests that were or were
 * not sent. Request counts build up over a test, so they are compared as totals or against a count
 * taken earlier. Where a test starts several rooms, the centre is dropped before the controller
 * whose session it was built on.
 */
#include "payments_center_fixture.h"

#include "core/site/site_client.h"

#include <QSignalSpy>

namespace payments_test {
namespace {

TEST_F(CentreTest, OnlyASignedInVerifiedUserOutsideDemoModeReadsTheAccount)
{
    // The five states differ in cause but share one outcome: the catalogue is read, and nothing
    // that belongs to an account is.
    for (const Session session : {Session::Guest, Session::Admin, Session::Unverified, Session::Expired, Session::Demo}) {
        SCOPED_TRACE(int(session));
        room.controller.reset();
        startRoom(session);
        // The id gives the centre an order to read, so the zero count below means that the session
        // state prevented it.
        open(kOrderId);
        EXPECT_FALSE(centre->signedInForPayments());
        EXPECT_TRUE(centre->catalog().has_value());
        // The site is shared by all rounds, so these zeros also cover the states tried before.
        EXPECT_EQ(sent("GET", "/api/payments/wallet"), 0);
        EXPECT_EQ(sent("GET", "/official-api/api/dashboard"), 0);
        EXPECT_EQ(sent("GET", kOrderPath), 0);
        centre.reset();
    }
}

TEST_F(CentreTest, TheFirstLoadReadsWalletOrdersAndTheOfficialAccount)
{
    startRoom(Session::Verified);
    open();
    EXPECT_TRUE(centre->signedInForPayments());
    EXPECT_EQ(centre->error(), QString());
    EXPECT_EQ(room.site.requests("/api/payments/orders").constLast().target, QByteArray("/api/payments/orders?page=1"));
    EXPECT_EQ(core::jsonScalarText(centre->wallet()->at("held_atoms")), QStringLiteral("500000000"));
    EXPECT_EQ(centre->officialAccount(), QStringLiteral("acc-9"));
    // The month comes from the dashboard's statement, not from the clock, which stands in October.
    EXPECT_EQ(centre->month(), QStringLiteral("2026-09"));
    // The dashboard goes without an expected account; later reads carry the one it named.
    EXPECT_TRUE(room.site.requests("/official-api/api/dashboard").constLast().header("X-Official-Expected-Account").isNull());
    // The dashboard left a next cursor, so there is another page for loadMoreUsage to ask for.
    room.site.respond("GET", "/official-api/api/usage", officialJson(Json{{"items", Json::array()}, {"next_cursor", nullptr}}));
    test_support::waitFor(centre->loadMoreUsage());
    EXPECT_EQ(room.site.requests("/official-api/api/usage").constLast().header("X-Official-Expected-Account"),
              QByteArray("acc-9"));
}

TEST_F(CentreTest, TheRouteOrderIsReadOnlyOnTheFirstLoadAndOnlyInTheSitesForm)
{
    startRoom(Session::Verified);
    // Upper-case digits or the prefix OX make the id invalid, and the centre loads without asking
    // for an order.
    for (const QString &id : {QStringLiteral("OV") + kOrderId.mid(2).toUpper(), QStringLiteral("OX") + kOrderId.mid(2)})
        open(id);
    EXPECT_EQ(sent("GET", kOrderPath), 0);
    EXPECT_EQ(sent("POST", kOrderPath + "/refresh"), 0);

    open(kOrderId);
    // The order is read once and refreshed once. It is still pending, so a poll is armed, and the
    // tick adds the second refresh.
    EXPECT_EQ(sent("GET", kOrderPath), 1);
    EXPECT_EQ(sent("POST", kOrderPath + "/refresh"), 1);
    ASSERT_TRUE(centre->currentOrder().has_value());
    EXPECT_TRUE(centre->polling());
    tick();
    EXPECT_EQ(sent("POST", kOrderPath + "/refresh"), 2);
    // A later full load leaves the route's order alone.
    test_support::waitFor(centre->fullLoad());
    EXPECT_EQ(sent("GET", kOrderPath), 1);
}

TEST_F(CentreTest, TopUpKeepsItsKeyUntilAnOrderComesBackThenPaysAndReloads)
{
    startRoom(Session::Verified);
    open();
    // Its id is the number 7, while requestKey takes the text form.
    const Json product = centre->catalog()->at("products").at(0);
    room.site.http().respondOnly("POST", "/api/payments/orders", FakeSite::failure(500, QStringLiteral("下单失败")));
    test_support::waitFor(centre->topUp(product));
    EXPECT_EQ(centre->error(), QStringLiteral("下单失败"));
    // No order came back, so the key stays for the next attempt.
    const QString key = centre->requestKey(QStringLiteral("7"));
    ASSERT_FALSE(key.isEmpty());

    // The order now has channel mobile, which makes the checkout ask for web in its body.
    room.site.http().respondOnly("POST", "/api/payments/orders", FakeSite::ok(order("pending", "mobile")));
    // Taken before the second attempt, so the difference counts only the reload that follows it.
    const qsizetype walletReads = sent("GET", "/api/payments/wallet");
    test_support::waitFor(centre->topUp(product));
    const QList<test_support::RecordedRequest> creations = room.site.requests("/api/payments/orders");
    QList<Json> bodies;
    // The path also matches checkout calls and list reads, so only POSTs to the exact path are
    // kept.
    for (const test_support::RecordedRequest &request : creations) {
        if (request.method == "POST" && request.path() == "/api/payments/orders")
            bodies << Json::parse(request.body.toStdString());
    }
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0], (Json{{"productId", "7"}, {"requestKey", core::toUtf8(key)}}));
    // The retry repeats product and key exactly. With a fresh key the site would have nothing to
    // tell a retry from a second purchase.
    EXPECT_EQ(bodies[1], bodies[0]);
    EXPECT_EQ(room.site.requests(kOrderPath + "/checkout").constLast().body, QByteArray(R"({"channel":"web"})"));
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(QString::fromLatin1(launcher.opened.front().toEncoded()), kCheckoutLink);
    EXPECT_EQ(centre->error(), QString());
    // An order came back, so its key is gone and the next top-up starts without one.
    EXPECT_EQ(centre->requestKey(QStringLiteral("7")), QString());
    EXPECT_EQ(sent("GET", "/api/payments/wallet"), walletReads + 1);
    // The list read is the newest request under orders, so it came after both the creation and the
    // checkout.
    EXPECT_EQ(room.site.requests("/api/payments/orders").constLast().target, QByteArray("/api/payments/orders?page=1"));
    EXPECT_TRUE(centre->polling());

    // A refused link ends as the page error, after the orders and wallet were read again.
    room.site.http().respondOnly("POST", kOrderPath + "/checkout",
                                 FakeSite::ok(Json{{"url", "https://pay.evil.example/gateway.do"}}));
    test_support::waitFor(centre->topUp(product));
    // The order itself was created this time, and only its link was refused, so the earlier key
    // must not come back.
    EXPECT_NE(centre->requestKey(QStringLiteral("7")), key);
    EXPECT_EQ(centre->error(), QStringLiteral("支付链接无效，请刷新订单后重试"));
    EXPECT_EQ(sent("GET", "/api/payments/wallet"), walletReads + 2);
    EXPECT_EQ(launcher.opened.size(), 1);
}

TEST_F(CentreTest, AnIdentityChangeForgetsTheKeysAndEverythingButTheCatalogue)
{
    startRoom(Session::Verified);
    open(kOrderId);
    room.site.http().respondOnly("POST", "/api/payments/orders", FakeSite::failure(500, QStringLiteral("下单失败")));
    // The failed top-up leaves a key behind, which gives the identity change something to forget.
    test_support::waitFor(centre->topUp(centre->catalog()->at("products").at(0)));
    ASSERT_FALSE(centre->requestKey(QStringLiteral("7")).isEmpty());

    // Answers still on their way when the account signs out are dropped.
    room.site.http().respondOnly("GET", "/api/payments/wallet", FakeSite::ok(Json{{"available_atoms", 1}}).headDelay(300));
    // Started but not awaited, so the delayed wallet answer is still outstanding when logout runs.
    // If it were applied afterwards, wallet() would hold a value for a signed-out visitor.
    QCoro::Task<void> reload = centre->reloadOrders();
    // Attached before logout, since a spy records only what is emitted after its creation.
    QSignalSpy reset(centre.get(), &payments::PaymentsCenter::identityReset);
    const qsizetype catalogReads = sent("GET", "/api/payments/catalog");
    test_support::waitFor(room.controller->logout());
    EXPECT_EQ(reset.size(), 1);
    // Waiting for the old reload before the checks below gives a late answer its chance to show up
    // in the state.
    test_support::waitFor(std::move(reload));
    ASSERT_TRUE(idle());
    EXPECT_EQ(centre->requestKey(QStringLiteral("7")), QString());
    EXPECT_FALSE(centre->currentOrder().has_value());
    EXPECT_FALSE(centre->wallet().has_value());
    EXPECT_FALSE(centre->orderPage().has_value());
    EXPECT_FALSE(centre->dashboard().has_value());
    EXPECT_FALSE(centre->polling());
    EXPECT_TRUE(centre->catalog().has_value());
    // And the page loads again, for a visitor now.
    EXPECT_EQ(sent("GET", "/api/payments/catalog"), catalogReads + 1);
}

TEST_F(CentreTest, APendingOrderIsPolledSixTimesWhileTheWindowStaysOnTop)
{
    startRoom(Session::Verified);
    open(kOrderId);
    const QByteArray refresh = kOrderPath + "/refresh";
    // This refresh belongs to opening the centre with an order and does not count as a poll.
    ASSERT_EQ(sent("POST", refresh), 1);
    // Eight ticks are two more than the allowance: 1 first refresh and 6 polls make 7, and the
    // last two ticks send nothing.
    for (int i = 0; i < 8; ++i)
        tick();
    EXPECT_EQ(sent("POST", refresh), 7);
    EXPECT_FALSE(centre->polling());

    // Leaving for the browser cancels; coming back refreshes at once and allows six more.
    test_support::waitFor(centre->inspect(*centre->currentOrder()));
    ASSERT_TRUE(centre->polling());
    emit lifecycle.activeChanged(false);
    EXPECT_FALSE(centre->polling());
    // A whole poll interval passes while the window is inactive, and the count stays at 8.
    tick();
    EXPECT_EQ(sent("POST", refresh), 8);
    emit lifecycle.activeChanged(true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent("POST", refresh), 9);
    // Coming back made the count 9; the eight ticks add six more, 15 in all.
    for (int i = 0; i < 8; ++i)
        tick();
    EXPECT_EQ(sent("POST", refresh), 15);

    // A poll that comes due under another route does nothing and arms no other.
    test_support::waitFor(centre->inspect(*centre->currentOrder()));
    onTop = false;
    tick();
    // inspect itself made the count 16, so an unchanged 16 after the tick means that the due poll
    // sent nothing.
    EXPECT_EQ(sent("POST", refresh), 16);
    EXPECT_FALSE(centre->polling());
}

TEST_F(CentreTest, APaidOrderIsNeverPolledAndAReturnLoadsEverything)
{
    startRoom(Session::Verified);
    // The order read still answers pending and only the refresh says paid, so the refresh reply is
    // the one that decides about polling.
    room.site.http().respondOnly("POST", kOrderPath + "/refresh", FakeSite::ok(order("paid")));
    open(kOrderId);
    EXPECT_FALSE(centre->polling());
    const qsizetype catalogReads = sent("GET", "/api/payments/catalog");
    // With no pending order to follow, coming to the foreground runs the full load. The catalogue
    // is read again, and the refresh made on opening stays the only one.
    emit lifecycle.foregroundChanged(true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent("GET", "/api/payments/catalog"), catalogReads + 1);
    EXPECT_EQ(sent("POST", kOrderPath + "/refresh"), 1);
}

TEST_F(CentreTest, OnlyAPastOrCurrentMonthIsAsked)
{
    startRoom(Session::Verified);
    open();
    // Registered before the refused months are tried, so a request for one of them would get a
    // normal answer and show up in the count.
    room.site.respond("GET", "/official-api/api/statements/monthly", officialJson(Json{{"month", "2026-10"}}));
    // The clock stands in October 2026, so 2026-11 lies in the future. 1999-12 is before the
    // accepted range, 13 is no month, and the trailing blank is not trimmed away.
    for (const char *month : {"2026-13", "1999-12", "2026-11", "2026-10 "}) {
        centre->setMonth(QString::fromUtf8(month));
        test_support::waitFor(centre->queryMonth());
        EXPECT_EQ(centre->error(), QStringLiteral("请输入有效的账单月份，例如 2026-10")) << month;
    }
    EXPECT_EQ(sent("GET", "/official-api/api/statements/monthly"), 0);
    centre->setMonth(QStringLiteral("2026-10"));
    test_support::waitFor(centre->queryMonth());
    // The accepted month also clears the error left by the refused ones.
    EXPECT_EQ(centre->error(), QString());
    EXPECT_EQ(room.site.requests("/official-api/api/statements").constLast().target,
              QByteArray("/official-api/api/statements/monthly?month=2026-10"));
    // The reply replaces the dashboard's statement whole; no amounts of 2026-09 are carried over.
    EXPECT_EQ(centre->statement(), (Json{{"month", "2026-10"}}));
}

TEST_F(CentreTest, MoreUsageAppendsAndSendsTheCursorEncoded)
{
    startRoom(Session::Verified);
    open();
    // The null cursor has to replace the stored one, or the next call would ask for the same page
    // again.
    room.site.respond("GET", "/official-api/api/usage",
                      officialJson(Json{{"items", Json::array({{{"request_id", "req-2"}}})}, {"next_cursor", nullptr}}));
    test_support::waitFor(centre->loadMoreUsage());
    // The blank, +, / and = of the cursor are all encoded. A bare + in a query is commonly read as
    // a blank, which would name a different cursor.
    EXPECT_EQ(room.site.requests("/official-api/api/usage").constLast().target,
              QByteArray("/official-api/api/usage?cursor=a%20b%2B%2F%3D"));
    const Json &items = centre->usage()->at("items");
    // One record came with the dashboard and one with the new page, and the earlier one stays in
    // front.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at("request_id"), "req-1");
    EXPECT_EQ(items[1].at("request_id"), "req-2");
    EXPECT_TRUE(centre->usage()->at("next_cursor").is_null());
}

TEST_F(CentreTest, ARequestDetailStaysBusyUntilItsDialogCloses)
{
    startRoom(Session::Verified);
    open();
    QStringList shown;
    // The gate plays the open dialog: the callback stores the lines and then waits, so showRequest
    // cannot finish before open is called. The callback holds its own pointer, which keeps the
    // gate alive as long as the centre keeps the callback.
    auto closed = std::make_shared<core::Gate>();
    centre->setShowDetail([&, closed](QStringList lines) -> QCoro::Task<void> {
        shown = lines;
        co_await *closed;
    });
    // This id would lead out of the requests path, so the call ends without sending anything.
    test_support::waitFor(centre->showRequest(QStringLiteral("../dashboard")));
    EXPECT_EQ(room.site.requests("/official-api/api/requests").size(), 0);

    room.site.respond("GET", "/official-api/api/requests/req-1",
                      officialJson(Json{{"model", "deep-1"}, {"state", "settled"}, {"charged_atoms", 1500000}}));
    // Not awaited yet, as it cannot finish while the gate is shut. Waiting for shown to fill tells
    // instead that the dialog is up.
    QCoro::Task<void> detail = centre->showRequest(QStringLiteral("req-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    EXPECT_EQ(centre->busy(), QStringLiteral("request"));
    // 1500000 atoms at 1000000000 to the yuan give ¥0.0015, and the absent usage reads as still to
    // be checked.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("请求编号：req-1"), QStringLiteral("模型：deep-1"),
                                  QStringLiteral("状态：已结算"), QStringLiteral("费用：¥0.0015"),
                                  QStringLiteral("用量：待核对")}));
    closed->open();
    test_support::waitFor(std::move(detail));
    EXPECT_FALSE(centre->isBusy());
}

TEST_F(CentreTest, AnotherAccountsDashboardStaysInTheOfficialSection)
{
    startRoom(Session::Verified);
    // The dashboard names site user 41 while 42 is signed in, so the centre keeps nothing of it,
    // the account id included.
    room.site.http().respondOnly("GET", "/official-api/api/dashboard", officialJson(dashboard("41")));
    open();
    EXPECT_EQ(centre->officialError(), QStringLiteral("登录账号已变化，请刷新支付中心后重试"));
    EXPECT_EQ(centre->error(), QString());
    EXPECT_FALSE(centre->dashboard().has_value());
    EXPECT_EQ(centre->officialAccount(), QString());
    // Payments do not depend on the official section: the second product can still be bought, and
    // its checkout opens.
    test_support::waitFor(centre->topUp(centre->catalog()->at("products").at(1)));
    EXPECT_EQ(centre->error(), QString());
    EXPECT_EQ(launcher.opened.size(), 1);
}

// The site misbehaving under each action: a cut body, a page that is not JSON, a wrapper without
// an object, a server error. Each ends as the page error with nothing left busy, the top-up keeps
// its key only while no order came back, and only a failed check of a pending order polls on.
TEST_F(CentreTest, AMisbehavingSiteEndsEachActionAsThePageError)
{
    // The headers announce JSON with status 200 and the connection closes inside the body, so the
    // fault appears only while the answer is being read.
    const auto cut = [] {
        return ScriptedResponse(200).header("Content-Type", "application/json").piece(R"({"success":true,"da)").closeMidBody();
    };
    const auto html = [] { return ScriptedResponse::text(200, "<html>维护</html>", "text/html"); };
    const QString notJson = QStringLiteral("站点响应异常（HTTP 200）");
    const struct
    {
        const char *name;
        QByteArray method;
        QByteArray path;
        ScriptedResponse answer;
        std::function<QCoro::Task<void>(payments::PaymentsCenter &)> act;
        // Empty stands for some message of any wording; a cut connection has to give an error, but
        // its text is not fixed here.
        QString error;
        // True where the creation itself failed. After an order came back, a failed checkout must
        // not keep the key, and the last two rows make no top-up at all.
        bool keyKept;
        // Only the row with the failed refresh sets this: its order was pending when the check
        // failed.
        bool polls = false;
    } cases[] = {
        {"order cut", "POST", "/api/payments/orders", cut(),
         [](payments::PaymentsCenter &c) { return c.topUp(c.catalog()->at("products").at(0)); }, {}, true},
        {"order not json", "POST", "/api/payments/orders", html(),
         [](payments::PaymentsCenter &c) { return c.topUp(c.catalog()->at("products").at(0)); }, notJson, true},
        {"checkout without data", "POST", kOrderPath + "/checkout", FakeSite::ok(Json::array()),
         [](payments::PaymentsCenter &c) { return c.topUp(c.catalog()->at("products").at(0)); },
         QStringLiteral("支付服务响应异常"), false},
        {"checkout url not text", "POST", kOrderPath + "/checkout", FakeSite::ok(Json{{"url", 5}}),
         [](payments::PaymentsCenter &c) { return c.topUp(c.catalog()->at("products").at(0)); },
         QStringLiteral("支付链接无效，请刷新订单后重试"), false},
        {"checkout cut", "POST", kOrderPath + "/checkout", cut(),
         [](payments::PaymentsCenter &c) { return c.topUp(c.catalog()->at("products").at(0)); }, {}, false},
        {"refresh server error", "POST", kOrderPath + "/refresh", FakeSite::failure(502, QStringLiteral("网关错误")),
         [](payments::PaymentsCenter &c) { return c.inspect(order("pending")); }, QStringLiteral("网关错误"), false, true},
        {"wallet cut", "GET", "/api/payments/wallet", cut(),
         [](payments::PaymentsCenter &c) { return c.reloadOrders(); }, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        room.controller.reset();
        startRoom(Session::Verified);
        open();
        // The launcher is shared by all rounds, so links from an earlier one must not count here.
        launcher.opened.clear();
        // Set after open, so the first load succeeds and the fault meets the action alone.
        room.site.http().respondOnly(c.method, c.path, c.answer);
        test_support::waitFor(c.act(*centre));
        // A load or action left marked as running would let idle time out and end the test here.
        ASSERT_TRUE(idle());
        if (c.error.isEmpty())
            EXPECT_FALSE(centre->error().isEmpty());
        else
            EXPECT_EQ(centre->error(), c.error);
        EXPECT_EQ(centre->requestKey(QStringLiteral("7")).isEmpty(), !c.keyKept);
        EXPECT_TRUE(launcher.opened.isEmpty());
        EXPECT_EQ(centre->polling(), c.polls);
        // The centre goes first, because the next round drops the controller under it.
        centre.reset();
    }
}

TEST_F(CentreTest, ACutOrBrokenDashboardStaysInTheOfficialSection)
{
    startRoom(Session::Verified);
    // One answer breaks off inside its JSON, one is not JSON, and one is a regular error with
    // status 503 and its text under error.message.
    for (ScriptedResponse answer : {ScriptedResponse::json(200, R"({"enabled":true,"me":)").closeMidBody(),
                                    ScriptedResponse::text(200, "<html></html>", "text/html"),
                                    officialJson(Json{{"error", {{"message", "直供维护中"}}}}, 503)}) {
        // Set before open, because the dashboard is part of the first load.
        room.site.http().respondOnly("GET", "/official-api/api/dashboard", answer);
        open();
        EXPECT_FALSE(centre->officialError().isEmpty());
        EXPECT_FALSE(centre->dashboard().has_value());
        EXPECT_FALSE(centre->usage().has_value());
        // The fault stays out of the page error, and the wallet shows that the payment side loaded
        // as usual.
        EXPECT_EQ(centre->error(), QString());
        EXPECT_TRUE(centre->wallet().has_value());
    }
    // Stands after the loop and so concerns the last answer alone, whose own message is shown.
    EXPECT_EQ(centre->officialError(), QStringLiteral("直供维护中"));
}

} // namespace
} // namespace payments_test
