#pragma once

#include "core/build_settings.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace core {
class SiteClient;
}

namespace platform {
class UrlLauncher;
}

namespace payments {

// The site's payment endpoints under "/api/payments". Cheap: make one per use, so it follows the
// current site address and client. Every reply is the "data" object of the site's answer;
// anything else throws core::ApiFailure "支付服务响应异常", and the site client's own failures
// (401, 409, transport) pass unchanged.
class PaymentService
{
public:
    PaymentService(core::SiteClient &client, QString siteUrl) : m_client(client), m_siteUrl(std::move(siteUrl)) {}

    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = {}) const;

    QCoro::Task<core::Json> catalog() const;
    QCoro::Task<core::Json> orders(qint64 page) const;
    QCoro::Task<core::Json> wallet() const;
    QCoro::Task<core::Json> order(QString id) const;
    // The same requestKey for a retry of one product lets the site make one order only.
    QCoro::Task<core::Json> createOrder(QString productId, QString requestKey) const;
    // A "mobile" order is checked out again on the web page; others send no body.
    QCoro::Task<core::Json> checkout(core::Json order) const;
    QCoro::Task<core::Json> refresh(QString id) const;

private:
    core::SiteClient &m_client;
    QString m_siteUrl;
};

// Opens a checkout link in the system browser after checkoutDestination accepted it; the
// opener gets the link exactly as the site wrote it.
class AlipayCheckoutLauncher
{
public:
    explicit AlipayCheckoutLauncher(platform::UrlLauncher &opener, core::BuildSettings settings = core::buildSettings())
        : m_opener(opener), m_settings(std::move(settings))
    {
    }

    // Throws core::ApiFailure "支付链接无效，请刷新订单后重试" (nothing opened) or
    // "无法打开支付宝收银台，请检查系统浏览器后重试".
    QCoro::Task<void> launch(QString link) const;

private:
    platform::UrlLauncher &m_opener;
    core::BuildSettings m_settings;
};

} // namespace payments
