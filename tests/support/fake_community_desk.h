#pragma once

#include "core/json.h"
#include "loopback_http_server.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace test_support {

// Who sends a request to the community desk.
struct DeskCaller
{
    // "" for a guest.
    QString accountId;
    QString username;
    QString role;
    // The request carried a non-empty "orvessa_admin_session" cookie.
    bool adminCookie = false;
};

// The site's community desk in its wire form, kept in memory: the closed-test standing and
// applications ("/api/play-testing"), each account's deletion requests ("/api/account-deletion",
// "/me", "/<id>/cancel"), and the super administrator's workbench over both
// ("/api/admin/play-testing" with its settings, invitation link, previews, invitations,
// deletions and CSV export; "/api/admin/account-deletions" with status changes). The workbench
// answers 401 to guests and 403 to anyone but a super administrator or the holder of the
// administrator cookie. Every answer can be delayed.
class FakeCommunityDesk
{
public:
    // The data of GET "/api/play-testing".
    void setStanding(const core::Json &standing) { m_standing = standing; }
    // The applications as the site stores them, newest last.
    const core::Json &applications() const { return m_applications; }
    // An application as the workbench lists it; returns its id.
    QString addApplication(core::Json application);

    // The id the next deletion request gets ("del-<n>" otherwise).
    void setNextDeletionId(const QString &id) { m_nextDeletionId = id; }
    // The deletion requests, oldest first.
    const core::Json &deletions() const { return m_deletions; }
    // A deletion request as the workbench lists it (with at least "id" and "status").
    void addDeletion(const core::Json &request) { m_deletions.push_back(request); }
    // The account behind a request is gone: its requests lose "user_id".
    void removeAccount(const QString &accountId);
    // The due date of every request filed from now on.
    void setDueAt(const QString &dueAt) { m_dueAt = dueAt; }

    // Every answer waits this long before it starts (0 by default).
    void setDelay(int ms) { m_delayMs = ms; }

    // The answer to a request of caller under the desk's paths, or none for another path.
    std::optional<ScriptedResponse> answer(const RecordedRequest &request, const DeskCaller &caller);

private:
    ScriptedResponse standing() const;
    ScriptedResponse apply(const core::Json &body);
    ScriptedResponse ownDeletion(const RecordedRequest &request, const DeskCaller &caller);
    ScriptedResponse adminApplications(const RecordedRequest &request, const QByteArray &rest);
    ScriptedResponse adminDeletions(const RecordedRequest &request, const QByteArray &rest);
    core::Json *findDeletion(const QString &id);
    core::Json *findApplication(const QString &id);
    static core::Json page(const core::Json &rows, const RecordedRequest &request);

    core::Json m_standing = core::Json{{"registrationOpen", true}, {"consentVersion", "2026-10-01"}, {"joinUrl", ""}};
    core::Json m_applications = core::Json::array();
    core::Json m_deletions = core::Json::array();
    core::Json m_settings = core::Json{{"registrationOpen", true}, {"joinUrl", ""}};
    QString m_invitationLink = QStringLiteral("https://play.google.com/apps/testing/space.orvessa");
    QString m_nextDeletionId;
    QString m_dueAt = QStringLiteral("2030-01-01T00:00:00.000Z");
    int m_nextId = 1;
    int m_delayMs = 0;
};

} // namespace test_support
