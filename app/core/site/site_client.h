#pragma once

#include "core/account.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/chat_turn.h"
#include "core/json.h"
#include "core/site/room_events.h"
#include "core/site/site_answer_reader.h"
#include "core/site/site_cookie_jar.h"
#include "core/site/site_event_streams.h"
#include "core/site/site_session_endpoints.h"
#include "core/site/site_transport.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace core {

// The one HTTP client of the community site. The transport decides which paths may be called,
// rewrites content reads to the English mirror and runs the size- and time-limited exchange;
// the cookie jar keeps the site's cookies per origin in memory; a request notices a session
// switch while it waited (409), reports an expired session on 401 and turns every failure into
// ApiFailure. The session endpoints and the event streams are built on it.
class SiteClient : public QObject
{
    Q_OBJECT

public:
    using RequestOptions = SiteRequestOptions;
    using Limits = SiteLimits;

    static constexpr qint64 kMaxResponseBytes = SiteTransport::kMaxResponseBytes;

    explicit SiteClient(BuildSettings settings = buildSettings(), QObject *parent = nullptr);
    ~SiteClient() override;

    // One JSON exchange with the site; returns the reply envelope.
    QCoro::Task<Json> request(QString siteUrl, QString method, QString path, std::optional<Json> body = {});
    QCoro::Task<Json> request(QString siteUrl, QString method, QString path, std::optional<Json> body,
                              RequestOptions options);
    // The "data" member of the envelope (null when absent).
    QCoro::Task<Json> data(QString siteUrl, QString method, QString path, std::optional<Json> body = {});

    // The session cookie to send to origin; binds an unbound session to it. Throws ApiFailure 409
    // when the session belongs to another origin.
    std::optional<QString> cookieFor(const QString &origin) { return m_cookies.sessionFor(origin); }
    // Whether GET/HEAD content reads of this site go to the English mirror.
    bool translatesContent(const QString &siteUrl) const { return m_transport.translatesContent(siteUrl); }
    // Asked at each content read of the production site; none or unset allows the mirror.
    void setEnglishContent(std::function<std::optional<bool>()> englishContent);

    std::optional<QString> cookie() const { return m_cookies.session(); }
    // Replaces the session from outside a request; an unbound value is bound by the next request.
    void setCookie(std::optional<QString> cookie) { m_cookies.replaceSession(std::move(cookie)); }
    // The session cookie holds a non-empty "orvessa_admin_session" pair: the management
    // terminal's sign-in, which the administration paths act under.
    bool hasAdminSession() const;
    std::optional<QString> sessionOrigin() const { return m_cookies.sessionOrigin(); }
    qint64 sessionRevision() const { return m_cookies.sessionRevision(); }
    qint64 musicRevision() const { return m_cookies.musicRevision(); }
    std::optional<QString> musicCookie() const { return m_cookies.musicCookie(); }
    std::optional<QString> musicOrigin() const { return m_cookies.musicOrigin(); }
    // Every site cookie, reader and visitor cookies per origin; observe cookieChanged there.
    SiteCookieJar &cookies() { return m_cookies; }
    const SiteCookieJar &cookies() const { return m_cookies; }

    // Tears down every exchange in flight; the event streams end quietly.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    QCoro::Task<Json> officialRequest(QString siteUrl, QString method, QString path, std::optional<QString> account,
                                      std::optional<Json> body = {});
    QCoro::Task<Json> terminalOfficialRequest(QString siteUrl, QString method, QString operation,
                                              std::optional<QString> account, std::optional<Json> body);

    // Session, room and translation endpoints.
    QCoro::Task<Account> authenticate(QString siteUrl, Json body, QString path = QStringLiteral("/api/auth/login"));
    QCoro::Task<Account> me(QString siteUrl);
    QCoro::Task<void> logout(QString siteUrl);
    void setSessionCookie(const QString &siteUrl, std::optional<QString> cookie);
    void setMusicSession(const QString &siteUrl, std::optional<QString> cookie);
    // Abandons a music sign-in: its requests under way fail with 409; the music cookie stays.
    void raiseMusicRevision() { m_cookies.raiseMusicRevision(); }
    QCoro::Task<QList<ChatTurn>> history(QString siteUrl);
    QCoro::Task<void> saveTurn(QString siteUrl, ChatTurn turn);
    QCoro::Task<QStringList> translatePrivate(QString siteUrl, QStringList texts);
    // The room's change notices; ends quietly when the session is replaced, the client disposed
    // or (once opened) stop opened.
    QCoro::AsyncGenerator<RoomServerEvent> roomEvents(QString siteUrl, std::shared_ptr<Gate> stop = {});
    // A chatroom channel's live stream; stop ends it quietly once opened.
    QCoro::AsyncGenerator<RoomServerEvent> channelEvents(QString siteUrl, QString channel,
                                                         std::shared_ptr<Gate> stop = {});

    static Account accountFrom(const Json &data) { return SiteSessionEndpoints::accountFrom(data); }
    static Json turnUpload(const ChatTurn &turn) { return SiteSessionEndpoints::turnUpload(turn); }
    static QList<ChatTurn> turnsFromHistory(const Json &records) { return SiteSessionEndpoints::turnsFromHistory(records); }

    const BuildSettings &settings() const { return m_transport.settings(); }
    const Limits &limits() const { return m_transport.limits(); }
    void setLimits(Limits limits) { m_transport.setLimits(limits); }
    QNetworkAccessManager *network() const { return m_transport.network(); }

signals:
    // A 401 outside the sign-in, administration and music paths; local content stays.
    void sessionExpired();

private:
    // The revisions a request notes before it waits.
    struct SessionMark
    {
        qint64 session = 0;
        qint64 music = 0;
    };

    void checkSessionUnchanged(const SiteCallTarget &target, SessionMark mark) const;
    void reportExpiredSession(const SiteCallTarget &target, int status);
    static std::optional<Json> tableExport(const QString &method, const SiteCallTarget &target, const SiteReply &reply);
    static Json replyObject(Json parsed, const SiteReply &reply, const RequestOptions &options);

    SiteCookieJar m_cookies;
    SiteTransport m_transport;
    SiteSessionEndpoints m_endpoints{*this, m_cookies, m_transport};
    SiteEventStreams m_eventStreams{*this};
    SiteAnswerReader m_answers;
    bool m_disposed = false;
    AliveGuard m_alive;
};

} // namespace core
