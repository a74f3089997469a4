/*
 * Holds the cookies that requests to the site carry and builds the Cookie header from them.
 * Changes come in two ways. Replacing the session or music cookie from outside a reply raises its
 * revision and emits nothing, so a request that noted the revision before waiting can tell that it
 * was overtaken. The take functions read a reply's Set-Cookie text, store what passes their
 * pattern and emit cookieChanged, leaving the revisions alone so that a reply doesn't count as a
 * switch.
 */
#include "core/site/site_cookie_jar.h"

#include "core/failures.h"
#include "core/js_regex.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace core {

// Binding leaves the revision as it is: the session itself is unchanged, and a raise here would
// make the request that is just being prepared look overtaken.
std::optional<QString> SiteCookieJar::sessionFor(const QString &origin)
{
    if (!m_session)
        return std::nullopt;
    if (!m_sessionOrigin)
        m_sessionOrigin = origin;
    if (*m_sessionOrigin != origin)
        throw ApiFailure(QStringLiteral("登录会话与站点不匹配，请重新登录"), 409);
    return m_session;
}

void SiteCookieJar::replaceSession(std::optional<QString> cookie)
{
    m_session = std::move(cookie);
    // A new value stays tied to the origin of the one it replaces. Without a session the origin
    // must go too, or the next session set here would inherit it and fail with 409 elsewhere.
    if (!m_session)
        m_sessionOrigin.reset();
    ++m_sessionRevision;
}

void SiteCookieJar::bindSession(const QString &origin, std::optional<QString> cookie)
{
    m_session = std::move(cookie);
    m_sessionOrigin = m_session ? std::optional<QString>(origin) : std::nullopt;
    ++m_sessionRevision;
}

SiteCookieJar::SessionState SiteCookieJar::clearSession()
{
    // std::exchange empties both members while copying them out, so cookie and origin leave
    // together and can be restored as a pair.
    SessionState previous{std::exchange(m_session, std::nullopt), std::exchange(m_sessionOrigin, std::nullopt)};
    ++m_sessionRevision;
    return previous;
}

void SiteCookieJar::restoreSession(SessionState state)
{
    m_session = std::move(state.cookie);
    m_sessionOrigin = std::move(state.origin);
    // The revision rises again instead of returning to its earlier number. With 5 before
    // clearSession it is 6 after it and 7 here, so requests begun in either earlier state still
    // notice the change.
    ++m_sessionRevision;
}

void SiteCookieJar::setMusicSession(const QString &origin, std::optional<QString> cookie)
{
    ++m_musicRevision;
    m_musicOrigin = origin;
    static const JsRegExp form(QStringLiteral("^orvessa_music=[a-f0-9]{64}$"));
    // The origin and the revision have changed even when the cookie is refused; a value with 63
    // digits or an upper-case letter leaves no music cookie.
    m_musicCookie = cookie && form.test(*cookie) ? cookie : std::nullopt;
}

std::optional<QString> SiteCookieJar::readerCookie(const QString &origin) const
{
    const auto found = m_readerCookies.constFind(origin);
    return found == m_readerCookies.cend() ? std::nullopt : std::optional<QString>(*found);
}

void SiteCookieJar::setReaderCookie(const QString &origin, const QString &cookie)
{
    m_readerCookies.insert(origin, cookie);
}

std::optional<QString> SiteCookieJar::visitorCookie(const QString &origin) const
{
    const auto found = m_visitorCookies.constFind(origin);
    return found == m_visitorCookies.cend() ? std::nullopt : std::optional<QString>(*found);
}

void SiteCookieJar::setVisitorCookie(const QString &origin, const std::optional<QString> &cookie)
{
    if (cookie)
        m_visitorCookies.insert(origin, *cookie);
    else
        m_visitorCookies.remove(origin);
}

// Takes the session as an argument and not from m_session, so the caller decides whether and which
// session is sent.
QByteArray SiteCookieJar::header(const QString &origin, const std::optional<QString> &session, bool music) const
{
    QStringList cookies;
    if (session)
        cookies.append(*session);
    if (music && m_musicCookie && m_musicOrigin == origin)
        cookies.append(*m_musicCookie);
    if (const std::optional<QString> reader = readerCookie(origin))
        cookies.append(*reader);
    if (const std::optional<QString> visitor = visitorCookie(origin))
        cookies.append(*visitor);
    return cookies.join(QStringLiteral("; ")).toUtf8();
}

void SiteCookieJar::takeVisitorCookie(const QString &origin, const QString &setCookie)
{
    // The name counts only at the start of the text or after a comma, which separates joined
    // Set-Cookie values. The same letters inside another cookie's value don't match.
    const QRegularExpressionMatch match = JsRegExp(QStringLiteral("(?:^|,\\s*)orvessa_visitor=([^;,\\s]*)")).match(setCookie);
    if (!match.hasMatch())
        return;
    const QString value = match.captured(1);
    // An empty value passes as a removal. A malformed one is ignored, and the visitor cookie
    // already held stays.
    if (!value.isEmpty() && !JsRegExp(QStringLiteral("^[A-Za-z0-9_-]{20,128}$")).test(value))
        return;
    const std::optional<QString> cookie =
        value.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("orvessa_visitor=") + value);
    setVisitorCookie(origin, cookie);
    emit cookieChanged(SiteCookie::Visitor, origin, cookie);
}

void SiteCookieJar::takeMusicCookie(const QString &origin, const QString &setCookie)
{
    // The digits must run up to a semicolon or the end of the text, so a value with other
    // characters doesn't match at all, instead of being cut short.
    const QRegularExpressionMatch match = JsRegExp(QStringLiteral("(?:^|,\\s*)orvessa_music=([a-f0-9]*)(?:;|$)")).match(setCookie);
    if (!match.hasMatch())
        return;
    const QString value = match.captured(1);
    if (!value.isEmpty() && value.size() != 64)
        return;
    m_musicCookie = value.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("orvessa_music=") + value);
    // Set on removal as well, so the origin names the last site that set or removed the cookie.
    m_musicOrigin = origin;
    emit cookieChanged(SiteCookie::Music, origin, m_musicCookie);
}

QList<QPair<QString, QString>> SiteCookieJar::sessionPairs(const QString &session)
{
    QList<QPair<QString, QString>> pairs;
    for (const QString &piece : session.split(u';')) {
        // A piece must split into exactly two parts: "a=1" gives a pair and "a=" one with an empty
        // value, while "a" and "a=b=c" are dropped.
        const QStringList parts = piece.trimmed().split(u'=');
        if (parts.size() == 2)
            pairs.append({parts[0], parts[1]});
    }
    return pairs;
}

// Merges the reply into the held session, since a reply may set just one of the two cookies.
// Holding "orvessa_session=a; orvessa_admin_session=b", a reply with an empty
// orvessa_admin_session leaves "orvessa_session=a". Pairs with other names are dropped, and
// removing the last pair clears the session and its origin.
void SiteCookieJar::takeSessionCookies(const QString &origin, const QString &setCookie)
{
    const JsRegExp pattern(QStringLiteral("(?:^|,\\s*)(orvessa_session|orvessa_admin_session)=([^;,\\s]*)"));
    const QList<QRegularExpressionMatch> matches = pattern.matchAll(setCookie);
    if (matches.isEmpty())
        return;
    QList<QPair<QString, QString>> pairs;
    for (const auto &pair : sessionPairs(m_session.value_or(QString()))) {
        if (pair.first == u"orvessa_session" || pair.first == u"orvessa_admin_session")
            pairs.append(pair);
    }
    for (const QRegularExpressionMatch &match : matches) {
        const QString name = match.captured(1);
        const QString value = match.captured(2);
        const auto existing = std::find_if(pairs.begin(), pairs.end(), [&](const auto &pair) { return pair.first == name; });
        if (value.isEmpty()) {
            if (existing != pairs.end())
                pairs.erase(existing);
        } else if (existing != pairs.end()) {
            // Replaced in place, so the pairs keep their order in the joined text.
            existing->second = value;
        } else {
            pairs.append({name, value});
        }
    }
    QStringList joined;
    for (const auto &pair : pairs)
        joined.append(pair.first + u'=' + pair.second);
    m_session = joined.isEmpty() ? std::nullopt : std::optional<QString>(joined.join(QStringLiteral("; ")));
    m_sessionOrigin = m_session ? std::optional<QString>(origin) : std::nullopt;
    emit cookieChanged(SiteCookie::Session, origin, m_session);
}

void SiteCookieJar::takeReaderCookie(const QString &origin, const QString &setCookie)
{
    // The value needs at least one character, so an empty one doesn't match and, unlike for the
    // visitor cookie, removes nothing.
    const QRegularExpressionMatch match = JsRegExp(QStringLiteral("(?:^|,\\s*)orvessa_reader=([^;,\\s]+)")).match(setCookie);
    if (!match.hasMatch())
        return;
    const QString cookie = QStringLiteral("orvessa_reader=") + match.captured(1);
    setReaderCookie(origin, cookie);
    emit cookieChanged(SiteCookie::Reader, origin, cookie);
}

} // namespace core

#include "moc_site_cookie_jar.cpp"
