#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace core {
class SiteClient;
}

namespace admin {

// One way of acting on the site's administration: as the management terminal's administrator
// (paths under "/api/admin") or as a moderator with the ordinary session ("/api/moderation").
// A plain value: cookies, time-outs and failures are the site client's.
class ManagementService
{
public:
    ManagementService(core::SiteClient &client, QString siteUrl, bool admin)
        : m_client(&client), m_siteUrl(std::move(siteUrl)), m_admin(admin) {}

    core::SiteClient &client() const { return *m_client; }
    const QString &siteUrl() const { return m_siteUrl; }
    bool admin() const { return m_admin; }

    // The site's whole reply envelope. path lies below the family's prefix, begins with "/" and
    // may carry a query. The task keeps nothing of this value, so a temporary service will do.
    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = {}) const;
    // The envelope's "data" member, null when absent.
    QCoro::Task<core::Json> data(QString method, QString path, std::optional<core::Json> body = {}) const;

    struct Route
    {
        QString method;
        QString path;
        bool operator==(const Route &) const = default;
    };
    // What request sends for method and path: the full path under the prefix, and a moderator's
    // deletion of one article or message turned into the moderators' POST form.
    Route route(const QString &method, const QString &path) const;

    // The body approving message, a row of the message lists; throws ApiFailure when the
    // moderator must read it again, it may not be published, or its external links are not
    // confirmed. Sends nothing.
    static core::Json approval(const core::Json &message, bool confirmExternal);

private:
    core::SiteClient *m_client;
    QString m_siteUrl;
    bool m_admin;
};

} // namespace admin
