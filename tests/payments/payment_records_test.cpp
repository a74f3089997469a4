/*
 * Exercises the helpers that turn payment JSON, ids, times and links into accepted values or
 * display text. Larger groups of cases are rows of a local table: a loop feeds each row to a
 * helper and compares the result with the text or flag beside it, with the row's input added to
 * the failure output. No network or shared state is involved, so the tests do not depend on their
 * order.
 */
#include "core/failures.h"
#include "payments/payment_records.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

const QString kGateway = QStringLiteral("https://openapi.alipay.com/gateway.do");

// The checkout link accepted, or the message it was refused with.
QString checked(const QString &link)
{
    // Both outcomes come back as one string, so a table row needs a single comparison. An
    // exception other than ApiFailure still escapes and fails the test.
    try {
        return QString::fromLatin1(payments::checkoutDestination(link).toEncoded());
    } catch (const core::ApiFailure &failure) {
        return failure.message();
    }
}

// The status decides first, and expired matters only when the status has no label of its own:
// refunded with expired true falls through to the expiry label. The text "true" does not count as
// expired, and a record that is no object gets the default label.
TEST(PaymentStatus, PaidAndClosedWinOverExpiry)
{
    const struct
    {
        const char *order;
        const char *label;
    } cases[] = {
        {R"({"status":"paid","expired":true})", "已支付"},
        {R"({"status":"closed","expired":true})", "已关闭"},
        {R"({"status":"refunded","expired":false})", "待支付"},
        {R"({"status":"refunded","expired":true})", "已到期，待确认"},
        {R"({"status":"pending","expired":"true"})", "待支付"},
        {R"({"status":"pending"})", "待支付"},
        {R"([])", "待支付"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.order);
        EXPECT_EQ(payments::paymentStatus(Json::parse(c.order)), QString::fromUtf8(c.label));
    }
}

TEST(CheckoutDestination, AcceptsOnlyTheGatewaysOwnCheckout)
{
    const QString refused = QStringLiteral("支付链接无效，请刷新订单后重试");
    const QString page = kGateway + QStringLiteral("?method=alipay.trade.page.pay&sign=a%2Bb%3D");
    const QString prefix = kGateway + QStringLiteral("?method=alipay.trade.wap.pay&biz=");
    // Padded to exactly kCheckoutLinkLimit characters, the greatest length accepted; the row with
    // one more x must be refused.
    const QString longest = prefix + QString(payments::kCheckoutLinkLimit - prefix.size(), u'x');
    const struct
    {
        QString link;
        // Port 443 is the https default and passes, 8443 does not. User info is refused even as a
        // bare @ before the host, and so is a fragment that is just #. Two method parameters are
        // refused although the first alone would pass.
        bool accepted;
    } cases[] = {
        {page, true},
        {longest, true},
        {longest + u'x', false},
        {QStringLiteral("https://openapi.alipay.com:443/gateway.do?method=alipay.trade.page.pay"), true},
        {QStringLiteral("https://openapi-sandbox.dl.alipaydev.com/gateway.do?method=alipay.trade.wap.pay"), true},
        {QStringLiteral("https://openapi.alipay.com:8443/gateway.do?method=alipay.trade.page.pay"), false},
        {QStringLiteral("https://user@openapi.alipay.com/gateway.do?method=alipay.trade.page.pay"), false},
        {QStringLiteral("https://@openapi.alipay.com/gateway.do?method=alipay.trade.page.pay"), false},
        {page + QStringLiteral("#x"), false},
        {page + u'#', false},
        {QStringLiteral("https://openapi.alipay.com/gateway.do/?method=alipay.trade.page.pay"), false},
        {QStringLiteral("http://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay"), false},
        {QStringLiteral("https://openapi.alipay.com.evil.example/gateway.do?method=alipay.trade.page.pay"), false},
        {QStringLiteral("https://openapi.alipay.com/gateway.do?method=alipay.trade.refund"), false},
        {QStringLiteral("https://openapi.alipay.com/gateway.do?method=alipay%2Etrade%2Erefund"), false},
        {QStringLiteral("https://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay&method=alipay.trade.refund"),
         false},
        {QStringLiteral("https://openapi.alipay.com/gateway.do"), false},
        {QStringLiteral("https://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay with blank"), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        // The length rows fill the whole limit, so the trace shows only the first 120 characters.
        SCOPED_TRACE(c.link.left(120).toStdString());
        // An accepted link must come back character for character, so the %2B and %3D in the sign
        // value may not be decoded on the way.
        EXPECT_EQ(checked(c.link), c.accepted ? c.link : refused);
    }
    // The method is compared decoded; encoded unreserved characters are the same address.
    EXPECT_EQ(checked(kGateway + QStringLiteral("?method=alipay%2Etrade%2Epage%2Epay")),
              kGateway + QStringLiteral("?method=alipay.trade.page.pay"));
}

TEST(PaymentRecords, IdsAndMonths)
{
    // A valid id has exactly 32 lower-case hex digits after OV. The rejected ids each change one
    // thing: letter case, prefix, one digit more, or a trailing newline, which a pattern ending in
    // $ could let through.
    const QString hex32 = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(payments::isOrderId(QStringLiteral("OV") + hex32));
    for (const QString &id : {QStringLiteral("OV") + hex32.toUpper(), QStringLiteral("OX") + hex32,
                              QStringLiteral("OV") + hex32 + u'0', QStringLiteral("OV") + hex32 + u'\n'})
        EXPECT_FALSE(payments::isOrderId(id)) << id.toStdString();

    EXPECT_TRUE(payments::isRequestId(QStringLiteral("req_AZ-09")));
    // 100 characters are still accepted and 101 are too many.
    EXPECT_TRUE(payments::isRequestId(QString(100, u'a')));
    for (const QString &id : {QString(), QString(101, u'a'), QStringLiteral("a/b"), QStringLiteral("a b"),
                              QStringLiteral("a.b")})
        EXPECT_FALSE(payments::isRequestId(id)) << id.toStdString();

    // The current month is passed in rather than read from a clock, so the upper bound stays
    // fixed: 2026-10 itself is accepted, 2026-11 is not. The lower bound lies between 1999-12 and
    // 2000-01, and the month needs two digits.
    const QString now = QStringLiteral("2026-10");
    const struct
    {
        const char *month;
        bool accepted;
    } months[] = {{"2026-10", true}, {"2026-09", true}, {"2000-01", true},   {"2026-11", false},
                  {"2026-13", false}, {"1999-12", false}, {"2026-00", false}, {"2026-1", false}};
    for (const auto &m : months)
        EXPECT_EQ(payments::isStatementMonth(QString::fromUtf8(m.month), now), m.accepted) << m.month;
}

TEST(PaymentRecords, CreationTimesInTheGivenZone)
{
    // The four dated rows are one instant, 06:03:07 UTC, shown eight hours later. 08:03:07+02:00
    // first goes back two hours to UTC, whereas the text without an offset is read as wall-clock
    // time in the given zone. Fractions of a second are dropped.
    const QTimeZone shanghai("Asia/Shanghai");
    const struct
    {
        Json value;
        const char *text;
    } cases[] = {
        {Json(1'791'180'187'000), "2026-10-05 14:03:07"},
        {Json("2026-10-05T06:03:07.250Z"), "2026-10-05 14:03:07"},
        {Json("2026-10-05T14:03:07"), "2026-10-05 14:03:07"},
        {Json("2026-10-05T08:03:07+02:00"), "2026-10-05 14:03:07"},
        {Json("yesterday"), ""},
        {Json(true), ""},
        {Json(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.value));
        EXPECT_EQ(payments::creationTimeText(c.value, shanghai), QString::fromUtf8(c.text));
    }
    // Unlike creationTimeText, this one converts numeric milliseconds and gives an empty text for
    // a date string.
    EXPECT_EQ(payments::epochTimeText(Json("2026-10-05T06:03:07Z"), shanghai), QString());
    EXPECT_EQ(payments::epochTimeText(Json(1'791'180'187'000), shanghai), QStringLiteral("2026-10-05 14:03:07"));
}

TEST(PaymentRecords, UsageLines)
{
    // 1000000000 atoms make one yuan, so 1500000000 becomes ¥1.50. An amount alone is not enough:
    // released and sponsored records show fixed texts although 500 atoms are present, and a
    // missing or null amount reads as not yet settled. The text "1.5" is no whole number of atoms
    // and gives a dash.
    const struct
    {
        const char *record;
        const char *tokens;
        const char *charge;
    } cases[] = {
        {R"({"status":"settled","usage":{"input_uncached":10,"input_cached":2,"output":5},"charged_atoms":1500000000})",
         "输入 10 · 缓存 2 · 输出 5", "¥1.50"},
        {R"({"status":"reserved"})", "最终用量待核对", "尚未结算"},
        {R"({"status":"settled","charged_atoms":null})", "最终用量待核对", "尚未结算"},
        {R"({"status":"released","charged_atoms":500})", "最终用量待核对", "未扣费"},
        {R"({"status":"settled","billing_mode":"sponsored","charged_atoms":500})", "最终用量待核对", "免扣费"},
        {R"({"status":"settled","charged_atoms":"1.5"})", "最终用量待核对", "¥—"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        const Json record = Json::parse(c.record);
        EXPECT_EQ(payments::usageTokens(record), QString::fromUtf8(c.tokens));
        EXPECT_EQ(payments::usageCharge(record), QString::fromUtf8(c.charge));
    }
}

TEST(PaymentRecords, RequestDetailLines)
{
    // When both are present, state wins over status and final_usage over usage. The amount may be
    // text: 2000000 / 1000000000 gives ¥0.002.
    EXPECT_EQ(payments::requestDetailLines(
                  QStringLiteral("r1"),
                  Json::parse(R"({"model":"deep-1","state":"settled","status":"reserved","charged_atoms":"2000000",
                                  "final_usage":{"output":3},"usage":{"output":9}})")),
              (QStringList{QStringLiteral("请求编号：r1"), QStringLiteral("模型：deep-1"), QStringLiteral("状态：已结算"),
                           QStringLiteral("费用：¥0.002"), QStringLiteral("用量：{output: 3}")}));
    // Without state the status supplies the label. A missing model or amount keeps its line, so
    // the detail still has five lines in the same order.
    EXPECT_EQ(payments::requestDetailLines(QStringLiteral("r2"), Json::parse(R"({"status":"needs_review","usage":[1]})")),
              (QStringList{QStringLiteral("请求编号：r2"), QStringLiteral("模型："), QStringLiteral("状态：待人工核对"),
                           QStringLiteral("费用：尚未结算"), QStringLiteral("用量：[1]")}));
    EXPECT_EQ(payments::requestDetailLines(QStringLiteral("r3"), Json::object()).last(), QStringLiteral("用量：待核对"));
}

TEST(PaymentRecords, OrderPageDefaults)
{
    // Entries that are not objects, here 3 and "x", are dropped, and an absent totalPages falls
    // back to 1.
    const payments::OrderPage page = payments::orderPage(Json::parse(R"({"items":[{"id":"a"},3,"x"],"page":2})"));
    EXPECT_EQ(page.items, Json::parse(R"([{"id":"a"}])"));
    EXPECT_EQ(page.page, 2);
    EXPECT_EQ(page.totalPages, 1);
}

} // namespace
