/*
 * Hands the panel's request to the site client unchanged; the by-value arguments are moved on, and
 * the client is held by reference, so it must outlive the channel.
 */
#include "payments/official_request_channel.h"

#include "core/site/site_client.h"

namespace payments {

QCoro::Task<core::Json> SiteOfficialChannel::officialRequest(QString siteUrl, QString method, QString path,
                                                             QString account, std::optional<core::Json> body)
{
    return m_client.officialRequest(std::move(siteUrl), std::move(method), std::move(path), std::move(account),
                                    std::move(body));
}

} // namespace payments
