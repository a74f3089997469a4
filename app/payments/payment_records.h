#pragma once

#include "core/build_settings.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

namespace payments {

// The longest checkout link accepted, in UTF-16 units.
inline constexpr qsizetype kCheckoutLinkLimit = 32768;

// The label of an order's state: "已支付", "已关闭", "已到期，待确认" for an expired order that is
// neither, else "待支付".
QString paymentStatus(const core::Json &order);

// The link when it leads to the payment gateway's own checkout: https on one of the two gateway
// origins of settings (an explicit :443 allowed), no user information or fragment (a bare "#"
// counts), the path "/gateway.do" and one decoded "method" of the page or mobile-web checkout;
// at most kCheckoutLinkLimit units. Throws core::ApiFailure "支付链接无效，请刷新订单后重试".
QUrl checkoutDestination(const QString &text, const core::BuildSettings &settings = core::buildSettings());

// Whether text is an order id of the site ("OV" and 32 lower-case hex digits), a request id of
// the official service, or a month a statement may be asked for (not later than currentMonth,
// both "YYYY-MM").
bool isOrderId(const QString &text);
bool isRequestId(const QString &text);
bool isStatementMonth(const QString &text, const QString &currentMonth);

// A creation time as "yyyy-MM-dd HH:mm:ss" in zone: a number is epoch milliseconds, a text an
// ISO-8601 date (without offset: a wall time of zone); "" for anything else.
QString creationTimeText(const core::Json &value, const QTimeZone &zone);
// The same for numbers only; texts give "".
QString epochTimeText(const core::Json &value, const QTimeZone &zone);

// The yuan text of an amount of atoms, or "—" when it is not one.
QString shownAtoms(const core::Json &value);

// An order page: its order records, its page (1 when absent) and page count (1 when absent).
struct OrderPage
{
    core::Json items = core::Json::array();
    qint64 page = 1;
    qint64 totalPages = 1;
};
OrderPage orderPage(const core::Json &reply);

// The token line of a usage record: "输入 … · 缓存 … · 输出 …", or "最终用量待核对" without a
// "usage" object.
QString usageTokens(const core::Json &record);
// The charge of a usage record: "未扣费" (released), "免扣费" (sponsored), "尚未结算" (no charge
// yet), else "¥" and the amount ("—" when it is not one).
QString usageCharge(const core::Json &record);

// The five lines of a request's detail dialog.
QStringList requestDetailLines(const QString &requestId, const core::Json &detail);

} // namespace payments
