#pragma once

#include "core/account.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/chat_turn.h"
#include "core/json.h"
#include "core/site/room_events.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace core {

// The one HTTP client of the community site. It decides which paths may be called, rewrites
// content reads to the English mirror, owns the site's cookies (per origin, in memory only),
// enforces size and time limits, notices a session switch while a request waited (409), expires
// the session on 401 and turns every failure into ApiFailure.
class SiteClient : public QObject
{
    Q_OBJECT

public:
    struct RequestOptions
    {
        // Sent as "X-Official-Expected-Account".
        std::optional<QString> account;
        // Addresses the official-services API under "/official-api/api/".
        bool official = false;
        // Addresses exactly "/en-translate-private".
        bool privateTranslation = false;
    };

    // Time limits; tests shorten them.
    struct Limits
    {
        std::chrono::milliseconds request{25000};
        std::chrono::milliseconds musicRequest{15000};
        std::chrono::milliseconds eventHead{25000};
        std::chrono::milliseconds eventIdle{55000};
    };

    static constexpr qint64 kMaxResponseBytes = 12 * 1024 * 1024;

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
    std::optional<QString> cookieFor(const QString &origin);
    // Whether GET/HEAD content reads of this site go to the English mirror.
    bool translatesContent(const QString &siteUrl) const;

    std::optional<QString> cookie() const { return m_sessionCookie; }
    // Replaces the session from outside a request; an unbound value is bound by the next request.
    void setCookie(std::optional<QString> cookie);
    std::optional<QString> sessionOrigin() const { return m_sessionOrigin; }
    qint64 sessionRevision() const { return m_sessionRevision; }
    qint64 musicRevision() const { return m_musicRevision; }
    std::optional<QString> musicCookie() const { return m_musicCookie; }
    std::optional<QString> musicOrigin() const { return m_musicOrigin; }

    // Reader and visitor cookies per origin ("orvessa_reader=..." / "orvessa_visitor=...").
    QHash<QString, QString> &readerCookies() { return m_readerCookies; }
    QHash<QString, QString> &visitorCookies() { return m_visitorCookies; }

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
    QCoro::Task<QList<ChatTurn>> history(QString siteUrl);
    QCoro::Task<void> saveTurn(QString siteUrl, ChatTurn turn);
    QCoro::Task<QStringList> translatePrivate(QString siteUrl, QStringList texts);
    // The room's change notices; ends quietly when the session is replaced or the client disposed.
    QCoro::AsyncGenerator<RoomServerEvent> roomEvents(QString siteUrl);
    // A chatroom channel's live stream; stop ends it quietly once opened.
    QCoro::AsyncGenerator<RoomServerEvent> channelEvents(QString siteUrl, QString channel,
                                                         std::shared_ptr<Gate> stop = {});

    // The account of a user reply ("user" member, else the data itself).
    static Account accountFrom(const Json &data);
    // The upload body of one turn, members in the site's order.
    static Json turnUpload(const ChatTurn &turn);
    // Groups the site's message records into turns.
    static QList<ChatTurn> turnsFromHistory(const Json &records);

    const BuildSettings &settings() const { return m_settings; }
    const Limits &limits() const { return m_limits; }
    void setLimits(Limits limits) { m_limits = limits; }
    QNetworkAccessManager *network() const { return m_network; }

    // Callbacks, set by their owners after construction.
    std::function<std::optional<bool>()> englishContent;
    std::function<void(const QString &origin, const std::optional<QString> &cookie)> onSessionCookie;
    std::function<void(const QString &origin, const std::optional<QString> &cookie)> onVisitorCookie;
    std::function<void(const QString &origin, const QString &cookie)> onReaderCookie;
    std::function<void(const QString &origin, const std::optional<QString> &cookie)> onMusicCookie;
    std::function<void()> onSessionExpired;

private:
    struct Reply;
    QCoro::AsyncGenerator<RoomServerEvent> events(QString siteUrl, QString path, std::shared_ptr<Gate> stop);
    QCoro::Task<Reply> exchange(QNetworkRequest request, QByteArray method, QByteArray body,
                                std::chrono::milliseconds limit);
    void takeVisitorCookie(const QString &origin, const QString &setCookie);
    void takeMusicCookie(const QString &origin, const QString &setCookie);
    void takeSessionCookies(const QString &origin, const QString &setCookie);
    void takeReaderCookie(const QString &origin, const QString &setCookie);
    bool isProductionHost(const QUrl &base) const;

    BuildSettings m_settings;
    Limits m_limits;
    QNetworkAccessManager *m_network;
    std::optional<QString> m_sessionCookie;
    std::optional<QString> m_sessionOrigin;
    QHash<QString, QString> m_readerCookies;
    QHash<QString, QString> m_visitorCookies;
    std::optional<QString> m_musicCookie;
    std::optional<QString> m_musicOrigin;
    qint64 m_sessionRevision = 0;
    qint64 m_musicRevision = 0;
    bool m_disposed = false;
};

} // namespace core
