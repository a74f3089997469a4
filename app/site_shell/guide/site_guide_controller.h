#pragma once

#include "core/async.h"
#include "core/json.h"
#include "core/site_room_access.h"
#include "site_shell/guide/site_guide_request.h"
#include "site_shell/guide/site_guide_service.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace site_shell {

// The guide's conversation with the user's model for one owner (site, account, sign-in state
// and model settings): a change of any of them drops it. At most one question is answered at
// a time; a cancelled question stays without an answer.
class SiteGuideController : public QObject
{
    Q_OBJECT

public:
    SiteGuideController(core::SiteRoomAccess room, QString path, SiteGuideTransport transport = {}, QObject *parent = nullptr);
    ~SiteGuideController() override;

    // Never fails: the failure's message lands in error().
    QCoro::Task<void> ask(QString question, QString language);
    void cancel();
    void dispose();

    // Read afresh from the room's settings at every use.
    SiteGuideModelStatus model() const;
    // A hash of the site address, the account id, the expired flag, the chat endpoint, the model
    // name and key, the demo switch and the option "llmProxy".
    size_t owner() const;

    const QString &path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    const QString &error() const { return m_error; }
    bool isBusy() const { return m_busy; }
    // {"role": "user" or "assistant", "content"}, oldest first.
    const core::Json &messages() const { return m_messages; }
    const core::SiteRoomAccess &room() const { return m_room; }

signals:
    void changed();

private:
    void ownerCheck();
    void notify();

    core::SiteRoomAccess m_room;
    SiteGuideService m_service;
    QString m_path;
    QString m_error;
    bool m_busy = false;
    bool m_disposed = false;
    int m_generation = 0;
    size_t m_owner = 0;
    core::Json m_messages = core::Json::array();
    QList<QMetaObject::Connection> m_roomConnections;
    core::AliveGuard m_alive;
};

} // namespace site_shell
