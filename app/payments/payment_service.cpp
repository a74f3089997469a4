/*
 * Sends payment requests to the site and opens checkout links. The endpoint methods only build a
 * path and, where needed, a body and hand them to request(), which awaits the client and unwraps
 * the "data" object. checkout() returns that object without reading a link from it; the launcher
 * takes the link as text and checks it before the browser is asked to open it.
 */
#include "payments/payment_service.h"

#include "core/failures.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "payments/payment_records.h"
#include "services/url_launcher.h"

namespace payments {

using core::Json;

QCoro::Task<Json> PaymentService::request(QString method, QString path, std::optional<Json> body) const
{
    const Json reply = co_await m_client.request(m_siteUrl, method, QStringLiteral("/api/payments") + path,
                                                 std::move(body));
    // data refers into reply, which lives in the coroutine until co_return has copied the object
    // out.
    const Json &data = core::jsonMember(reply, "data");
    if (!data.is_object())
        throw core::ApiFailure(QStringLiteral("支付服务响应异常"));
    co_return data;
}

QCoro::Task<Json> PaymentService::catalog() const
{
    return request(QStringLiteral("GET"), QStringLiteral("/catalog"));
}

QCoro::Task<Json> PaymentService::orders(qint64 page) const
{
    return request(QStringLiteral("GET"), QStringLiteral("/orders?page=") + QString::number(page));
}

QCoro::Task<Json> PaymentService::wallet() const
{
    return request(QStringLiteral("GET"), QStringLiteral("/wallet"));
}

// Ids go in as one encoded segment: the same text for every id of the site's form, and an odd
// one cannot reach another path.
QCoro::Task<Json> PaymentService::order(QString id) const
{
    return request(QStringLiteral("GET"), QStringLiteral("/orders/") + core::uriComponent(id));
}

QCoro::Task<Json> PaymentService::createOrder(QString productId, QString requestKey) const
{
    return request(QStringLiteral("POST"), QStringLiteral("/orders"),
                   Json{{"productId", core::toUtf8(productId)}, {"requestKey", core::toUtf8(requestKey)}});
}

QCoro::Task<Json> PaymentService::checkout(Json order) const
{
    // Stays empty unless the channel is "mobile": such an order with id "OV1" posts
    // {"channel":"web"} to "/orders/OV1/checkout".
    std::optional<Json> body;
    if (core::isText(core::jsonMember(order, "channel"), "mobile"))
        body = Json{{"channel", "web"}};
    return request(QStringLiteral("POST"),
                   QStringLiteral("/orders/") + core::uriComponent(core::jsonScalarText(core::jsonMember(order, "id")))
                       + QStringLiteral("/checkout"),
                   std::move(body));
}

QCoro::Task<Json> PaymentService::refresh(QString id) const
{
    return request(QStringLiteral("POST"), QStringLiteral("/orders/") + core::uriComponent(id) + QStringLiteral("/refresh"));
}

QCoro::Task<void> AlipayCheckoutLauncher::launch(QString link) const
{
    const QUrl destination = checkoutDestination(link, m_settings);
    // A throw above ends the coroutine before this point, so a refused link never reaches the
    // opener; a false answer from the opener is raised as a failure too.
    const bool opened = co_await m_opener.openUrl(destination);
    if (!opened)
        throw core::ApiFailure(QStringLiteral("无法打开支付宝收银台，请检查系统浏览器后重试"));
}

} // namespace payments
