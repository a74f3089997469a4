#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QObject>
#include <QString>

#include <optional>

namespace core {

// The site cookies an owner outside the client keeps (the keychain, the music library).
enum class SiteCookie { Session, Visitor, Reader, Music };

// The site's cookies, per origin and in memory only: one session bound to one origin at a time,
// reader and visitor cookies per origin, one music cookie with its origin. Replies hand their
// Set-Cookie text to the take functions; every change a reply makes is announced.
class SiteCookieJar : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The session part of the Cookie header ("orvessa_session=..." and/or
    // "orvessa_admin_session=...") and the origin it is bound to (none: bound by the next request).
    std::optional<QString> session() const { return m_session; }
    std::optional<QString> sessionOrigin() const { return m_sessionOrigin; }
    // Rises whenever the session is replaced from outside a request.
    qint64 sessionRevision() const { return m_sessionRevision; }
    // The session cookie to send to origin; binds an unbound session to it. Throws ApiFailure 409
    // when the session belongs to another origin.
    std::optional<QString> sessionFor(const QString &origin);
    // The name=value pairs of a session cookie text, in order.
    static QList<QPair<QString, QString>> sessionPairs(const QString &session);
    // Keeps the bound origin, so an unbound value is bound by the next request.
    void replaceSession(std::optional<QString> cookie);
    void bindSession(const QString &origin, std::optional<QString> cookie);

    struct SessionState
    {
        std::optional<QString> cookie;
        std::optional<QString> origin;
    };
    // Drops the session for a sign-in and returns what it was; restoreSession puts it back.
    SessionState clearSession();
    void restoreSession(SessionState state);

    std::optional<QString> musicCookie() const { return m_musicCookie; }
    std::optional<QString> musicOrigin() const { return m_musicOrigin; }
    qint64 musicRevision() const { return m_musicRevision; }
    // Keeps cookie only in its exact form "orvessa_music=" + 64 lower-case hex digits.
    void setMusicSession(const QString &origin, std::optional<QString> cookie);
    // Makes music sign-in requests under way fail (409) and keeps the music cookie.
    void raiseMusicRevision() { ++m_musicRevision; }

    // "orvessa_reader=..." and "orvessa_visitor=..." of an origin; setting them announces nothing.
    std::optional<QString> readerCookie(const QString &origin) const;
    void setReaderCookie(const QString &origin, const QString &cookie);
    std::optional<QString> visitorCookie(const QString &origin) const;
    void setVisitorCookie(const QString &origin, const std::optional<QString> &cookie);

    // The Cookie header of a request to origin carrying session: session, music (music requests
    // to the music origin only), reader, visitor. Empty when there is none.
    QByteArray header(const QString &origin, const std::optional<QString> &session, bool music) const;

    // The cookies a reply from origin set, read from its Set-Cookie text.
    void takeVisitorCookie(const QString &origin, const QString &setCookie);
    void takeMusicCookie(const QString &origin, const QString &setCookie);
    void takeSessionCookies(const QString &origin, const QString &setCookie);
    void takeReaderCookie(const QString &origin, const QString &setCookie);

signals:
    // A reply changed a cookie of origin; cookie is its new value, none when it was removed.
    void cookieChanged(core::SiteCookie kind, const QString &origin, const std::optional<QString> &cookie);

private:
    std::optional<QString> m_session;
    std::optional<QString> m_sessionOrigin;
    qint64 m_sessionRevision = 0;
    QHash<QString, QString> m_readerCookies;
    QHash<QString, QString> m_visitorCookies;
    std::optional<QString> m_musicCookie;
    std::optional<QString> m_musicOrigin;
    qint64 m_musicRevision = 0;
};

} // namespace core
