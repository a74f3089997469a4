/*
 * Forwards a model service request through the administrator's site client and unwraps the reply.
 */
#include "payments/admin/terminal_llm.h"

#include "core/failures.h"
#include "core/site/site_client.h"

namespace payments {

QCoro::Task<core::Json> TerminalLlm::officialRequest(QString siteUrl, QString method, QString path, QString account,
                                                     std::optional<core::Json> body)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole path as the name.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    core::SiteClient &client = m_api.client();
    QCoro::Task<core::Json> request =
        client.terminalOfficialRequest(std::move(siteUrl), std::move(method), name, std::move(account), std::move(body));
    const core::Json reply = co_await std::move(request);
    const core::Json &data = core::jsonMember(reply, "data");
    if (!data.is_object())
        throw core::FormatError(QStringLiteral("official settings reply without a data object"));
    // data refers into reply, which ends with this coroutine, so the caller gets a copy.
    core::Json copy = data;
    co_return copy;
}

} // namespace payments
