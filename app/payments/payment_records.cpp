/*
 * Turns the JSON of payment, order and usage replies into the Chinese texts shown to the user, and
 * checks ids, months and checkout links. The functions keep no state. Display helpers answer odd
 * or absent values with a fixed text, while checkoutDestination() refuses a link by throwing the
 * same failure whatever the reason. Amounts go through shownAtoms() and times through
 * dateTimeText(), so both look alike wherever they appear.
 */
#include "payments/payment_records.h"

#include "core/failures.h"
#include "payments/official_service.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace payments {
namespace {

using core::Json;

constexpr int kHttpsPort = 443;

// A member that is there and not null: the official service leaves figures out until known.
bool present(const Json &object, std::string_view key)
{
    return !core::jsonMember(object, key).is_null();
}

bool matchesWhole(const QString &pattern, const QString &text)
{
    // anchoredPattern ties the pattern to the very start and end of the text, so an id followed by
    // a line break fails, which a plain "$" would let through.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

[[noreturn]] void refuseLink()
{
    throw core::ApiFailure(QStringLiteral("支付链接无效，请刷新订单后重试"));
}

QString dateTimeText(const QDateTime &moment, const QTimeZone &zone)
{
    if (!moment.isValid())
        return {};
    return moment.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QString paymentStatus(const Json &order)
{
    // Paid and closed are tested before the expired flag, so a paid order that is also marked
    // expired reads as paid.
    const Json &status = core::jsonMember(order, "status");
    if (core::isText(status, "paid"))
        return QStringLiteral("已支付");
    if (core::isText(status, "closed"))
        return QStringLiteral("已关闭");
    if (core::isTrue(core::jsonMember(order, "expired")))
        return QStringLiteral("已到期，待确认");
    return QStringLiteral("待支付");
}

QUrl checkoutDestination(const QString &text, const core::BuildSettings &settings)
{
    if (text.size() > kCheckoutLinkLimit)
        refuseLink();
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || url.hasFragment())
        refuseLink();
    // An "@" anywhere before the host is user information, even an empty one.
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@')
        || text.section(u'/', 2, 2).contains(u'@'))
        refuseLink();
    const int port = url.port(kHttpsPort);
    // The origin is rebuilt without the default port and compared whole: "host:443" becomes
    // "host", while "host:8443" keeps its port. The configured origins therefore need this same
    // form, with the scheme but without ":443" or a trailing slash.
    const QString origin = QStringLiteral("https://") + url.host(QUrl::FullyEncoded)
        + (port == kHttpsPort ? QString() : u':' + QString::number(port));
    if (origin != settings.paymentGatewayOrigin && origin != settings.paymentGatewaySandboxOrigin)
        refuseLink();
    if (url.path(QUrl::FullyEncoded) != u"/gateway.do")
        refuseLink();
    const QStringList methods = QUrlQuery(url).allQueryItemValues(QStringLiteral("method"), QUrl::FullyDecoded);
    // The count is tested first, so front() is never called on an empty list, and a link with two
    // "method" values is refused even if both are allowed.
    if (methods.size() != 1
        || (methods.front() != u"alipay.trade.page.pay" && methods.front() != u"alipay.trade.wap.pay"))
        refuseLink();
    return url;
}

bool isOrderId(const QString &text)
{
    return matchesWhole(QStringLiteral("OV[a-f0-9]{32}"), text);
}

bool isRequestId(const QString &text)
{
    return matchesWhole(QStringLiteral("[A-Za-z0-9_-]{1,100}"), text);
}

bool isStatementMonth(const QString &text, const QString &currentMonth)
{
    // Both texts have the fixed form "YYYY-MM", so text order is date order: with "2024-10" as the
    // current month, "2024-09" passes and "2024-11" does not.
    return matchesWhole(QStringLiteral("20\\d{2}-(0[1-9]|1[0-2])"), text) && text <= currentMonth;
}

QString epochTimeText(const Json &value, const QTimeZone &zone)
{
    if (value.is_number_integer())
        return dateTimeText(QDateTime::fromMSecsSinceEpoch(value.get<qint64>(), QTimeZone::utc()), zone);
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return dateTimeText(QDateTime::fromMSecsSinceEpoch(qint64(value.get<double>()), QTimeZone::utc()), zone);
    return {};
}

QString creationTimeText(const Json &value, const QTimeZone &zone)
{
    if (!value.is_string())
        return epochTimeText(value, zone);
    QDateTime moment = QDateTime::fromString(core::jsonString(value), Qt::ISODateWithMs);
    // A text without offset is parsed as local time; only its zone is replaced, not its clock. For
    // a zone of UTC+8, "2024-05-01T08:00:00" shows 08:00:00, and with a final "Z" it shows
    // 16:00:00.
    if (moment.isValid() && moment.timeSpec() == Qt::LocalTime)
        moment = QDateTime(moment.date(), moment.time(), zone);
    return dateTimeText(moment, zone);
}

QString shownAtoms(const Json &value)
{
    try {
        return moneyAtoms(value);
    } catch (const core::ApiFailure &) {
        return QStringLiteral("—");
    }
}

OrderPage orderPage(const Json &reply)
{
    const Json &page = core::jsonMember(reply, "page");
    const Json &total = core::jsonMember(reply, "totalPages");
    return {core::jsonRows(core::jsonMember(reply, "items")), page.is_number_integer() ? page.get<qint64>() : 1,
            total.is_number_integer() ? total.get<qint64>() : 1};
}

QString usageTokens(const Json &record)
{
    const Json &usage = core::jsonMember(record, "usage");
    if (!usage.is_object())
        return QStringLiteral("最终用量待核对");
    return QStringLiteral("输入 ") + core::jsonScalarText(core::jsonMember(usage, "input_uncached"))
        + QStringLiteral(" · 缓存 ") + core::jsonScalarText(core::jsonMember(usage, "input_cached"))
        + QStringLiteral(" · 输出 ") + core::jsonScalarText(core::jsonMember(usage, "output"));
}

QString usageCharge(const Json &record)
{
    // The order decides: a released or sponsored record shows its label even if it also carries a
    // charge.
    if (core::isText(core::jsonMember(record, "status"), "released"))
        return QStringLiteral("未扣费");
    if (core::isText(core::jsonMember(record, "billing_mode"), "sponsored"))
        return QStringLiteral("免扣费");
    // An open charge must be caught here, since shownAtoms() would render the absent amount as
    // 0.00.
    if (!present(record, "charged_atoms"))
        return QStringLiteral("尚未结算");
    return u'¥' + shownAtoms(core::jsonMember(record, "charged_atoms"));
}

QStringList requestDetailLines(const QString &requestId, const Json &detail)
{
    const Json &state = core::jsonMember(detail, present(detail, "state") ? "state" : "status");
    const bool settled = present(detail, "charged_atoms");
    QString usage = QStringLiteral("待核对");
    // "final_usage" wins over "usage" when both are there; with neither, the line stays "待核对".
    if (present(detail, "final_usage"))
        usage = officialPlainText(core::jsonMember(detail, "final_usage"));
    else if (present(detail, "usage"))
        usage = officialPlainText(core::jsonMember(detail, "usage"));
    return {QStringLiteral("请求编号：") + requestId,
            QStringLiteral("模型：") + core::jsonScalarText(core::jsonMember(detail, "model")),
            QStringLiteral("状态：") + usageStatus(state),
            QStringLiteral("费用：") + (settled ? u'¥' + shownAtoms(core::jsonMember(detail, "charged_atoms")) : QStringLiteral("尚未结算")),
            QStringLiteral("用量：") + usage};
}

} // namespace payments
