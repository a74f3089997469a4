#pragma once

#include "core/json.h"
#include "fake_community_desk.h"
#include "loopback_http_server.h"

#include <QList>
#include <QString>

#include <optional>

namespace test_support {

// The site's mail campaigns under "/api/admin/mail-campaigns" in their wire form, kept in memory:
// the campaign list with the channel state, the recipient search over the site's users (paged),
// previews that make one draft campaign per request id and render the mail, sending, stopping and
// each campaign's delivery detail (twenty recipients a page). Only the holder of the
// administrator cookie is answered; anyone else gets 401.
class FakeMailDesk
{
public:
    void setConfigured(bool configured) { m_configured = configured; }
    // A site user with "id", "nickname", "username", "email" and "role".
    void addUser(const core::Json &user) { m_users.push_back(user); }
    // Users on one recipients page (10 by default).
    void setPageSize(int users) { m_pageSize = users; }
    // The HTML every preview shows from now on, in place of the rendering of the mail.
    void setPreviewHtml(const QString &html) { m_previewHtml = html; }
    // A campaign as the site lists it, with at least "id" and "status"; "recipients" holds its
    // delivery rows.
    void addCampaign(const core::Json &campaign) { m_campaigns.push_back(campaign); }
    void setStatus(const QString &campaignId, const QString &status);
    const core::Json &campaigns() const { return m_campaigns; }
    // The bodies of every preview received, in order.
    const QList<core::Json> &previews() const { return m_previews; }

    std::optional<ScriptedResponse> answer(const RecordedRequest &request, const DeskCaller &caller);

private:
    ScriptedResponse list() const;
    ScriptedResponse recipients(const RecordedRequest &request) const;
    ScriptedResponse preview(const core::Json &body);
    ScriptedResponse detail(const RecordedRequest &request, const QString &id) const;
    core::Json matching(const QString &search, const QString &role) const;
    core::Json *find(const QString &id);

    bool m_configured = true;
    int m_pageSize = 10;
    int m_nextId = 1;
    QString m_previewHtml;
    core::Json m_users = core::Json::array();
    core::Json m_campaigns = core::Json::array();
    QList<core::Json> m_previews;
};

} // namespace test_support
