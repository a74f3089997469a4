/*
 * Tests the payment administration panel, where products are edited and saved and orders are
 * listed, filtered and queried. Each test calls answer to set the two replies the panel loads,
 * then open, which shows the panel and waits until its runner is idle. After that the tests use
 * the panel's own controls and read the recorded requests. Controls are looked up again after a
 * reload, because the panel may have rebuilt them.
 */
#include "payments/admin/payment_admin.h"
#include "payments/admin_action_runner.h"
#include "payments_admin_fixture.h"
#include "wait_for.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace payments_admin_test {
namespace {

// The sortHint member has no field among those edited here. It is there to show that unknown
// members survive a save.
Json product(int n)
{
    return Json{{"id", "p" + std::to_string(n)}, {"title", "商品"}, {"description", ""}, {"price", "10.00"},
                {"enabled", true}, {"walletCredit", false}, {"sortHint", n}};
}

Json adminOrder(const char *id, const char *status, bool expired = false)
{
    // The string_view makes this a comparison of text; comparing the two char pointers directly
    // would compare addresses.
    return Json{{"id", id}, {"userId", 42}, {"title", "月光充值"}, {"amount", "10.00"}, {"status", status},
                {"expired", expired}, {"walletCredited", std::string_view(status) == "paid"}};
}

class PaymentAdminTest : public AdminPanelTest
{
protected:
    // Sets the settings and the order list together, since the panel reads both when it loads. It
    // has to run before open.
    void answer(Json products, Json orders)
    {
        room.site.respond("GET", "/api/admin/payments/settings",
                          FakeSite::ok(Json{{"enabled", true},
                                            {"readiness", {{"configured", true}, {"mobileCheckout", false}}},
                                            {"products", std::move(products)}}));
        room.site.respond("GET", "/api/admin/payments/orders", FakeSite::ok(std::move(orders)));
    }

    payments::PaymentAdmin &open()
    {
        panel = new payments::PaymentAdmin(service());
        show(panel);
        EXPECT_TRUE(idle());
        return *panel;
    }

    bool idle() { return QTest::qWaitFor([&] { return !panel->runner().isBusy(); }, 5000); }

    payments::PaymentAdmin *panel = nullptr;
};

// Starts at the limit of twenty, removes the first product and adds an empty one, so the count is
// twenty again and the saved list runs from p1 to the new entry.
TEST_F(PaymentAdminTest, ProductsAreCappedAtTwentyAndGoBackAsTypedWithTheirOwnMembers)
{
    Json twenty = Json::array();
    for (int i = 0; i < 20; ++i)
        twenty.push_back(product(i));
    answer(twenty, Json{{"items", Json::array()}, {"page", 1}, {"totalPages", 1}});
    room.site.respond("PUT", "/api/admin/payments/settings",
                      FakeSite::ok(Json{{"enabled", false}, {"readiness", {{"configured", false}}}, {"products", Json::array()}}));
    open();
    EXPECT_FALSE(button(panel, QStringLiteral("新增商品"))->isEnabled());
    button(panel, QStringLiteral("移除此商品"))->click();
    // Fatal because the click that follows would do nothing on a disabled button.
    ASSERT_TRUE(button(panel, QStringLiteral("新增商品"))->isEnabled());
    button(panel, QStringLiteral("新增商品"))->click();
    EXPECT_FALSE(button(panel, QStringLiteral("新增商品"))->isEnabled());

    // The new product is last; its price typed as 12.5, the first product's emptied.
    const QList<QLineEdit *> prices = panel->findChildren<QLineEdit *>(QStringLiteral("payment-admin-product-price"));
    ASSERT_EQ(prices.size(), 20);
    // A price goes out as the text that was typed, without padding to 12.50, and an emptied price
    // goes out as an empty string.
    QTest::keyClicks(prices.last(), QStringLiteral("12.5"));
    prices.first()->selectAll();
    QTest::keyClick(prices.first(), Qt::Key_Backspace);
    test_support::waitFor(panel->save());
    EXPECT_EQ(panel->runner().notice(), QStringLiteral("支付配置已保存"));
    const Json body = bodyOf(sent("PUT", "/api/admin/payments/settings").last());
    ASSERT_EQ(body["products"].size(), 20u);
    // The switch is sent as loaded, although the reply to this save says false.
    EXPECT_EQ(body["enabled"], Json(true));
    EXPECT_EQ(body["products"][0]["price"], Json(""));
    EXPECT_EQ(body["products"][0]["id"], Json("p1"));
    EXPECT_EQ(body["products"][0]["sortHint"], Json(1));
    // A new product has an empty id and no sortHint, as there is no stored entry whose extra
    // members could be kept.
    EXPECT_EQ(body["products"][19], Json({{"id", ""}, {"title", ""}, {"description", ""}, {"price", "12.5"},
                                          {"enabled", false}, {"walletCredit", false}}));
    // The readiness follows the reply; the edits stay as sent.
    EXPECT_TRUE(labels(panel).contains(QStringLiteral("服务器支付配置未就绪")));
    EXPECT_EQ(panel->products().size(), 20u);
    EXPECT_TRUE(panel->onlinePayments());
}

// Follows the page number and filter from one order read to the next. The page comes from the last
// reply, the pager moves by one, and a new filter starts again at page 1.
TEST_F(PaymentAdminTest, OrdersQueryPageAndFilter)
{
    // The list claims page 2 of 3 although no page was asked for, so the pager text and the next
    // requests show that the reply's number is used.
    answer(Json::array({product(1)}),
           Json{{"items", Json::array({adminOrder("OV-paid", "paid"), adminOrder("OV-late", "pending", true)})},
                {"page", 2}, {"totalPages", 3}});
    // The refresh answers with null, so the new state has to come from the list read that follows.
    room.site.respond("POST", "/api/admin/payments/orders/OV-late/refresh", FakeSite::ok(nullptr));
    open();
    shoot(QStringLiteral("payment-admin"));
    // The load reads the site's default listing.
    EXPECT_EQ(sent("GET", "/api/admin/payments/orders").last().target, "/api/admin/payments/orders");
    const QList<QPushButton *> queries = panel->findChildren<QPushButton *>(QStringLiteral("payment-admin-query"));
    ASSERT_EQ(queries.size(), 2);
    // The paid order has nothing left to query, while the expired pending one still does.
    EXPECT_FALSE(queries[0]->isEnabled());
    EXPECT_TRUE(queries[1]->isEnabled());
    EXPECT_TRUE(labels(panel).contains(QStringLiteral("已到期，待确认")));
    EXPECT_TRUE(labels(panel).contains(QStringLiteral("已支付 · 已充值到账")));
    EXPECT_TRUE(labels(panel).contains(QStringLiteral("2 / 3")));

    queries[1]->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent("POST", "/api/admin/payments/orders/OV-late/refresh").size(), 1);
    EXPECT_EQ(sent("GET", "/api/admin/payments/orders").last().target, "/api/admin/payments/orders?page=2&status=");

    // The reply of that read is the last page: "下一页" is off.
    room.site.respond("GET", "/api/admin/payments/orders",
                      FakeSite::ok(Json{{"items", Json::array()}, {"page", 3}, {"totalPages", 3}}));
    // The last reply was page 2 of 3, so this asks for page 3.
    button(panel, QStringLiteral("下一页"))->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent("GET", "/api/admin/payments/orders").last().target, "/api/admin/payments/orders?page=3&status=");
    EXPECT_FALSE(button(panel, QStringLiteral("下一页"))->isEnabled());
    EXPECT_TRUE(button(panel, QStringLiteral("上一页"))->isEnabled());

    auto *status = panel->findChild<QComboBox *>(QStringLiteral("payment-admin-status"));
    // This reply leaves out totalPages, which counts as a single page.
    room.site.respond("GET", "/api/admin/payments/orders",
                      FakeSite::ok(Json{{"items", Json::array({adminOrder("OV-paid", "paid")})}, {"page", 1}}));
    // Emitting the signal acts like a user's choice without opening the popup. Entry 2 stands for
    // paid orders, entry 0 for no filter.
    emit status->activated(2);
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent("GET", "/api/admin/payments/orders").last().target, "/api/admin/payments/orders?page=1&status=paid");
    // One page: no pager.
    EXPECT_EQ(button(panel, QStringLiteral("下一页")), nullptr);
    status = panel->findChild<QComboBox *>(QStringLiteral("payment-admin-status"));
    EXPECT_EQ(status->currentText(), QStringLiteral("已支付"));
    emit status->activated(0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent("GET", "/api/admin/payments/orders").last().target, "/api/admin/payments/orders?page=1&status=");
}

// Starts a reload by hand, looks at the panel while the reply is delayed, and then lets the reply
// arrive with "products" as text instead of a list.
TEST_F(PaymentAdminTest, BusyDisablesEverythingAndAMalformedReplyKeepsTheState)
{
    answer(Json::array({product(1)}), Json{{"items", Json::array({adminOrder("OV-late", "pending")})}, {"page", 1}, {"totalPages", 2}});
    open();
    room.site.respond("GET", "/api/admin/payments/settings",
                      FakeSite::ok(Json{{"enabled", true}, {"products", "none"}}).headDelay(150));
    QCoro::Task<void> reload = panel->load();
    // Destroys widgets that were queued for deletion; otherwise old controls that are still
    // enabled could turn up in the search below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int controls = 0;
    for (QWidget *control : panel->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control) || qobject_cast<QComboBox *>(control)) {
            ++controls;
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        }
    }
    // Without a minimum the loop would also pass if it had found no controls at all.
    EXPECT_GT(controls, 8);
    test_support::waitFor(std::move(reload));
    EXPECT_EQ(panel->runner().error(), QStringLiteral("支付管理暂时不可用"));
    // The product from the first load is still there, so a reply is checked before it replaces the
    // state.
    EXPECT_EQ(panel->products().size(), 1u);
}

} // namespace
} // namespace payments_admin_test
