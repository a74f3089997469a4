/*
 * Runs the payment service, the operator's channel and the checkout launcher against a scripted
 * site and a recording browser. A network test registers answers on the site, waits for a
 * coroutine, and then compares its result or failure, and where it matters the request the site
 * recorded. Answers therefore have to be registered before the call they serve. Failures are
 * compared as one text made of type, status if there is one, and message.
 */
#include "core/site/site_client.h"
#include "failure_text.h"
#include "fake_site.h"
#include "payments/official_request_channel.h"
#include "payments/payment_service.h"
#include "printers.h"
#include "recording_url_launcher.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using test_support::FakeSite;
using test_support::failureText;


const QString kOrderId = QStringLiteral("OV0123456789abcdef0123456789abcdef");

class PaymentServiceTest : public ::testing::Test
{
protected:
    // Bound to the fake site's own origin, so the service's paths lead there.
    payments::PaymentService service() { return payments::PaymentService(client, site.origin()); }
    // The newest request under the payments prefix. constLast needs a non-empty list, so call this
    // only after a request has been made.
    test_support::RecordedRequest last() const { return site.requests("/api/payments").constLast(); }

    // Declared before the client and so destroyed after it.
    FakeSite site;
    core::SiteClient client;
};

TEST_F(PaymentServiceTest, EachEndpointSendsItsMethodPathAndBody)
{
    // One answer serves all the endpoints, so the recorded request is what tells them apart. It
    // holds no url, and checkout still returns it: the service hands the object on without looking
    // for one.
    const Json data{{"id", core::toUtf8(kOrderId)}, {"status", "pending"}};
    for (const char *path : {"/api/payments/catalog", "/api/payments/orders", "/api/payments/wallet"})
        site.respond("GET", path, FakeSite::ok(data));
    for (const QByteArray &path : {QByteArray("/api/payments/orders"), "/api/payments/orders/" + kOrderId.toLatin1(),
                                  "/api/payments/orders/" + kOrderId.toLatin1() + "/checkout",
                                  "/api/payments/orders/" + kOrderId.toLatin1() + "/refresh"}) {
        site.respond("GET", path, FakeSite::ok(data));
        site.respond("POST", path, FakeSite::ok(data));
    }
    const payments::PaymentService payments = service();
    const struct
    {
        // A callable rather than a started task: the request goes out when the loop reaches its
        // row, so last() belongs to that row.
        std::function<QCoro::Task<Json>()> call;
        const char *method;
        QByteArray target;
        // Of the three checkout rows, only the order with channel mobile asks for web; the orders
        // with channel web and app send an empty body.
        QByteArray body;
    } cases[] = {
        {[&] { return payments.catalog(); }, "GET", "/api/payments/catalog", ""},
        {[&] { return payments.orders(3); }, "GET", "/api/payments/orders?page=3", ""},
        {[&] { return payments.wallet(); }, "GET", "/api/payments/wallet", ""},
        {[&] { return payments.order(kOrderId); }, "GET", "/api/payments/orders/" + kOrderId.toLatin1(), ""},
        {[&] { return payments.createOrder(QStringLiteral("7"), QStringLiteral("app-1-ab")); }, "POST",
         "/api/payments/orders", R"({"productId":"7","requestKey":"app-1-ab"})"},
        {[&] { return payments.checkout(Json{{"id", core::toUtf8(kOrderId)}, {"channel", "mobile"}}); }, "POST",
         "/api/payments/orders/" + kOrderId.toLatin1() + "/checkout", R"({"channel":"web"})"},
        {[&] { return payments.checkout(Json{{"id", core::toUtf8(kOrderId)}, {"channel", "web"}}); }, "POST",
         "/api/payments/orders/" + kOrderId.toLatin1() + "/checkout", ""},
        {[&] { return payments.checkout(Json{{"id", core::toUtf8(kOrderId)}, {"channel", "app"}}); }, "POST",
         "/api/payments/orders/" + kOrderId.toLatin1() + "/checkout", ""},
        {[&] { return payments.refresh(kOrderId); }, "POST", "/api/payments/orders/" + kOrderId.toLatin1() + "/refresh",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(test_support::waitFor(c.call()), data);
        EXPECT_EQ(last().method, QByteArray(c.method));
        EXPECT_EQ(last().target, c.target);
        EXPECT_EQ(last().body, c.body);
    }
    // An odd id stays one path segment.
    site.respond("POST", "/api/payments/orders/a%2F..%2Fwallet/refresh", FakeSite::ok(data));
    // Each slash in the id becomes %2F. Left as it is, a/../wallet would add path segments, and
    // the dots could be resolved to a different endpoint.
    EXPECT_EQ(test_support::waitFor(payments.refresh(QStringLiteral("a/../wallet"))), data);
    EXPECT_EQ(last().target, QByteArray("/api/payments/orders/a%2F..%2Fwallet/refresh"));
}

TEST_F(PaymentServiceTest, ARepliesWithoutAnObjectFailAndSiteFailuresPass)
{
    // An array or null in place of the data object fails with a fixed message and no status,
    // because the HTTP exchange itself succeeded. Failures the site reports keep their own status
    // and message, hence the number in ApiFailure 401.
    const struct
    {
        test_support::ScriptedResponse answer;
        const char *failure;
    } cases[] = {
        {FakeSite::ok(Json::array()), "ApiFailure: 支付服务响应异常"},
        {FakeSite::ok(nullptr), "ApiFailure: 支付服务响应异常"},
        {FakeSite::failure(401, QStringLiteral("请先登录")), "ApiFailure 401: 请先登录"},
        {FakeSite::failure(409, QStringLiteral("请求冲突")), "ApiFailure 409: 请求冲突"},
    };
    for (const auto &c : cases) {
        site.http().respondOnly("GET", "/api/payments/wallet", c.answer);
        EXPECT_EQ(failureText(service().wallet()), QString::fromUtf8(c.failure));
    }
}

TEST_F(PaymentServiceTest, TheOperatorsChannelSendsTheExpectedAccount)
{
    site.respond("POST", "/official-api/api/admin/settings",
                 test_support::ScriptedResponse::json(200, R"({"settings":{"model":"deep-1"}})"));
    // The origin is given on each call, and the reply comes back whole, with its settings member
    // still in place.
    payments::SiteOfficialChannel channel(client);
    EXPECT_EQ(test_support::waitFor(channel.officialRequest(site.origin(), QStringLiteral("POST"),
                                                            QStringLiteral("/api/admin/settings"),
                                                            QStringLiteral("acc-9"), Json{{"model", "deep-1"}})),
              Json::parse(R"({"settings":{"model":"deep-1"}})"));
    const test_support::RecordedRequest sent = site.requests("/official-api").constLast();
    // The account travels in a header, so the body stays exactly what the caller passed.
    EXPECT_EQ(sent.header("X-Official-Expected-Account"), QByteArray("acc-9"));
    EXPECT_EQ(sent.body, QByteArray(R"({"model":"deep-1"})"));
}

TEST(AlipayCheckoutLauncher, OpensOnlyACheckedLinkAndReportsARefusingBrowser)
{
    test_support::RecordingUrlLauncher opener;
    const payments::AlipayCheckoutLauncher launcher(opener);

    // Path and method match the gateway and only the host is wrong. The check comes before the
    // opener is used, so its list stays empty.
    EXPECT_EQ(failureText(launcher.launch(QStringLiteral("https://pay.evil.example/gateway.do?method=alipay.trade.page.pay"))),
              QStringLiteral("ApiFailure: 支付链接无效，请刷新订单后重试"));
    EXPECT_TRUE(opener.opened.isEmpty());

    // A signed request as the site writes it: reserved characters stay encoded, byte for byte.
    QString link = QStringLiteral("https://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay&charset=utf-8"
                                  "&biz_content=%7B%22subject%22%3A%22%E5%85%85%E5%80%BC%22%7D&sign=");
    // 1200 rounds of 13 characters add 15600 to the link, mixing raw + and / with encoded forms.
    // Decoding or re-encoding any of them would change the signed text and fail the comparison
    // below.
    for (int i = 0; i < 1200; ++i)
        link += QStringLiteral("aB+/%2B%2F%3D");
    EXPECT_EQ(failureText(launcher.launch(link)), test_support::kNoFailure);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(QString::fromLatin1(opener.opened.front().toEncoded()), link);

    // The link is the one accepted above, so the new message can only come from the browser's
    // refusal.
    opener.accepts = false;
    EXPECT_EQ(failureText(launcher.launch(link)), QStringLiteral("ApiFailure: 无法打开支付宝收银台，请检查系统浏览器后重试"));
}

} // namespace
