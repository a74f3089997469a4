/*
 * Maps administration calls to one of two path families on the site and hands them to the site
 * client, which does the sending. Both senders pass through route first, so callers use one short
 * path whichever role is acting. The approval body is built apart from this: it checks a message
 * row and yields JSON to pass on as a request body.
 */
#include "admin/service/management_service.h"

#include "core/failures.h"
#include "core/site/site_client.h"

#include <QRegularExpression>

namespace admin {

using core::Json;

ManagementService::Route ManagementService::route(const QString &method, const QString &path) const
{
    // Administrators keep their method and path, so DELETE on "/articles/12" goes out as DELETE on
    // "/api/admin/articles/12".
    if (m_admin)
        return {method, QStringLiteral("/api/admin") + path};
    // Moderators may not send DELETE for a single article or message; the site takes a POST to
    // its "/delete" instead. Anything more (a comment path, a query) stays as it is.
    static const QRegularExpression single(QStringLiteral("^/(articles|messages)/[0-9]+$"));
    // For a moderator, DELETE "/articles/12" becomes POST "/api/moderation/articles/12/delete",
    // while "/articles/12/comments/3" falls through to the plain prefix below.
    if (method == u"DELETE" && single.match(path).hasMatch())
        return {QStringLiteral("POST"), QStringLiteral("/api/moderation") + path + QStringLiteral("/delete")};
    return {method, QStringLiteral("/api/moderation") + path};
}

QCoro::Task<Json> ManagementService::request(QString method, QString path, std::optional<Json> body) const
{
    Route target = route(method, path);
    return m_client->request(m_siteUrl, std::move(target.method), std::move(target.path), std::move(body));
}

QCoro::Task<Json> ManagementService::data(QString method, QString path, std::optional<Json> body) const
{
    Route target = route(method, path);
    return m_client->data(m_siteUrl, std::move(target.method), std::move(target.path), std::move(body));
}

Json ManagementService::approval(const Json &message, bool confirmExternal)
{
    const Json &moderation = core::jsonMember(message, "moderation");
    const Json &digest = core::jsonMember(moderation, "reviewDigest");
    // The digest is sent back in the body, so a row without a non-empty one cannot be approved.
    if (!moderation.is_object() || !digest.is_string() || digest.get_ref<const std::string &>().empty())
        throw core::ApiFailure(QStringLiteral("请重新读取留言后审核"));
    if (core::isTrue(core::jsonMember(moderation, "blocked")))
        throw core::ApiFailure(QStringLiteral("留言包含禁止发布的内容"));
    // A missing or empty host list needs no confirmation.
    const Json &hosts = core::jsonMember(moderation, "externalHosts");
    if (hosts.is_array() && !hosts.empty() && !confirmExternal)
        throw core::ApiFailure(QStringLiteral("请先确认留言中的外部链接"));
    Json body = Json::object();
    body["reviewDigest"] = digest;
    body["confirmExternalLink"] = confirmExternal;
    return body;
}

} // namespace admin
