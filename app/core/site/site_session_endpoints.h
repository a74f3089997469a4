#pragma once

#include "core/account.h"
#include "core/chat_turn.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace core {

class SiteClient;
class SiteCookieJar;
class SiteTransport;

// The site's session, room and translation endpoints: signing in and out, the signed-in
// account, the room's chat history and the private translation of letters. Every call goes
// through the client's request rules.
class SiteSessionEndpoints
{
public:
    SiteSessionEndpoints(SiteClient &client, SiteCookieJar &cookies, const SiteTransport &transport);

    // Leaves the new session in the jar; on any failure the previous session comes back.
    QCoro::Task<Account> authenticate(QString siteUrl, Json body, QString path);
    QCoro::Task<Account> me(QString siteUrl);
    QCoro::Task<void> logout(QString siteUrl);
    QCoro::Task<QList<ChatTurn>> history(QString siteUrl);
    QCoro::Task<void> saveTurn(QString siteUrl, ChatTurn turn);
    QCoro::Task<QStringList> translatePrivate(QString siteUrl, QStringList texts);

    // The account of a user reply ("user" member, else the data itself).
    static Account accountFrom(const Json &data);
    // The upload body of one turn, members in the site's order.
    static Json turnUpload(const ChatTurn &turn);
    // Groups the site's message records into turns.
    static QList<ChatTurn> turnsFromHistory(const Json &records);

private:
    SiteClient &m_client;
    SiteCookieJar &m_cookies;
    const SiteTransport &m_transport;
};

} // namespace core
