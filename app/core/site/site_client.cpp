/*
 * Sends JSON requests to the site and keeps the held cookies in step with the answers. The JSON
 * calls built here end in the request() overload that takes RequestOptions, which notes the
 * session revisions, waits for the exchange, then handles cookies, account switches and expiry
 * before it judges the body. Account, history and translation calls go to m_endpoints, and event
 * streams to m_eventStreams. Since a call can be overtaken by a sign-in while it waits, the order
 * of the steps after each wait matters.
 */
#include "core/site/site_client.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/js_regex.h"

#include <QNetworkRequest>
#include <QStringDecoder>

#include <algorithm>
#include <QStringList>
#include <QUrl>

namespace core {

SiteClient::SiteClient(BuildSettings settings, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(settings), this)
{
}

SiteClient::~SiteClient() = default;

void SiteClient::setEnglishContent(std::function<std::optional<bool>()> englishContent)
{
    m_transport.setEnglishContent(std::move(englishContent));
}

// Judged from the held cookie text alone, without asking the site. A cookie of that name with an
// empty value does not count.
bool SiteClient::hasAdminSession() const
{
    const auto pairs = SiteCookieJar::sessionPairs(m_cookies.session().value_or(QString()));
    return std::any_of(pairs.begin(), pairs.end(), [](const auto &pair) {
        return pair.first == u"orvessa_admin_session" && !pair.second.isEmpty();
    });
}

void SiteClient::dispose()
{
    m_disposed = true;
    m_transport.abortAll();
}

// Default options name no account and set neither official nor privateTranslation, so the answer
// must carry "success": true.
QCoro::Task<Json> SiteClient::request(QString siteUrl, QString method, QString path, std::optional<Json> body)
{
    co_return co_await request(std::move(siteUrl), std::move(method), std::move(path), std::move(body), RequestOptions{});
}

QCoro::Task<Json> SiteClient::data(QString siteUrl, QString method, QString path, std::optional<Json> body)
{
    const Json reply = co_await request(std::move(siteUrl), std::move(method), std::move(path), std::move(body));
    // A refused reply has already thrown in request(), so a null here means an accepted reply
    // whose "data" is absent or null.
    co_return jsonMember(reply, "data");
}

QCoro::Task<Json> SiteClient::request(QString siteUrl, QString method, QString path, std::optional<Json> body,
                                      RequestOptions options)
{
    const SiteCallTarget target = m_transport.target(siteUrl, method, path, options);
    // Taken before the wait, so that checkSessionUnchanged can tell afterwards whether the account
    // changed during the exchange.
    const SessionMark mark{m_cookies.sessionRevision(), m_cookies.musicRevision()};
    const std::optional<QString> session = m_cookies.sessionFor(target.origin);
    const QNetworkRequest request =
        m_transport.jsonRequest(target, m_cookies.header(target.origin, session, target.isMusic()), options.account);
    const QByteArray payload = body ? QByteArray::fromStdString(jsonDump(*body)) : QByteArray();

    const SiteReply reply = co_await m_transport.exchange(request, method.toUtf8(), payload, m_transport.limitFor(target));

    // Visitor cookie, switch check and expiry come before the status is judged: they hold for
    // every answer.
    m_cookies.takeVisitorCookie(target.origin, reply.setCookie);
    // If a sign-in moved the session revision from 4 to 5 during the exchange, the call ends here,
    // before this answer's music or session cookies are taken and before its 401 could be reported
    // against the new session.
    checkSessionUnchanged(target, mark);
    reportExpiredSession(target, reply.status);
    // Handed over before the body is judged, so a refused music answer reaches this step too. The
    // session and reader cookies further down wait for an accepted body.
    if (target.isMusic())
        m_cookies.takeMusicCookie(target.origin, reply.setCookie);
    // A CSV body has to leave here: read as JSON it would be discarded, and replyObject would
    // refuse it.
    if (std::optional<Json> exported = tableExport(method, target, reply))
        co_return std::move(*exported);
    // Taken before the wait and tested after it, because the client may be gone by the time a
    // large body has been parsed on a worker thread. No member may be touched then, so the failure
    // is thrown without using one.
    const AliveToken alive = m_alive.token();
    Json parsed = co_await m_answers.read(reply.body);
    if (!alive)
        throw ApiFailure(QStringLiteral("无法连接汐珀空间，已保留本机内容"));
    Json object = replyObject(std::move(parsed), reply, options);
    // Reached only by accepted replies: a refused sign-in has thrown in replyObject, so its
    // cookies are not taken.
    m_cookies.takeSessionCookies(target.origin, reply.setCookie);
    m_cookies.takeReaderCookie(target.origin, reply.setCookie);
    co_return object;
}

void SiteClient::checkSessionUnchanged(const SiteCallTarget &target, SessionMark mark) const
{
    // A changed music revision matters only to a music sign-in; other calls ignore it. The 409 is
    // set here, whatever status the site answered.
    if (m_cookies.sessionRevision() != mark.session
        || (target.isMusicSignIn() && m_cookies.musicRevision() != mark.music))
        throw ApiFailure(QStringLiteral("账号已切换，请重试"), 409);
}

void SiteClient::reportExpiredSession(const SiteCallTarget &target, int status)
{
    // Sign-in pages answer 401 for wrong credentials, and administration and music have
    // sessions of their own.
    const bool excluded = target.path.startsWith(u"/api/admin/") || target.isMusic()
        || target.path == u"/api/auth/login" || target.path == u"/api/auth/register"
        || target.path == u"/api/auth/password/reset";
    // This only signals. The same 401 goes on to replyObject, which throws for it, so directly
    // connected listeners run before the caller sees the failure.
    if (status == 401 && !excluded)
        emit sessionExpired();
}

// Wraps the CSV text as {"success": true, "data": text}, the shape that data() unwraps. Anything
// else, such as a JSON error from the same path, gives nullopt and is read as usual.
std::optional<Json> SiteClient::tableExport(const QString &method, const SiteCallTarget &target, const SiteReply &reply)
{
    if (method != u"GET" || target.path != u"/api/admin/play-testing/export" || reply.status != 200
        || !reply.contentType.toLower().startsWith("text/csv"))
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the body an error instead of keeping it for
    // a next call. Storing the result as a QString runs the lazy decoding now, before hasError()
    // is asked.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(reply.body);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("导出内容不是有效的 UTF-8"));
    Json result = Json::object();
    result["success"] = true;
    result["data"] = toUtf8(text);
    return result;
}

Json SiteClient::replyObject(Json object, const SiteReply &reply, const RequestOptions &options)
{
    // A body that is no JSON arrives as a discarded value and fails here too, for example an HTML
    // error page.
    if (!object.is_object())
        throw ApiFailure(QStringLiteral("站点响应异常（HTTP %1）").arg(reply.status), reply.status);
    // For ordinary calls a good status is not enough: 200 with "success" false, missing or the
    // text "true" is refused, and the failure then carries status 200. Official and private
    // translation answers are judged by status alone.
    const bool refused = reply.status >= 300
        || (!options.official && !options.privateTranslation && jsonMember(object, "success") != Json(true));
    if (!refused)
        return object;
    const Json &error = jsonMember(object, "error");
    // Official answers may hold their message inside "error"; without a text there, the top-level
    // "message" is tried, then the fixed text.
    if (options.official && jsonMember(error, "message").is_string())
        throw ApiFailure(jsonText(error, "message"), reply.status);
    throw ApiFailure(jsonText(object, "message", QStringLiteral("站点请求失败")), reply.status);
}

QCoro::Task<Json> SiteClient::officialRequest(QString siteUrl, QString method, QString path,
                                              std::optional<QString> account, std::optional<Json> body)
{
    // The pattern admits dots and percent signs, so the path is decoded before the search for
    // "..": "/api/a/%2E%2E/b" matches the pattern but decodes to "/api/a/../b" and is refused.
    const bool pathAllowed = JsRegExp(QStringLiteral("^/api/[a-z0-9/?=&%_.-]+$"), QStringLiteral("i")).test(path)
        && !QUrl::fromPercentEncoding(path.toUtf8()).contains(QStringLiteral(".."));
    // A GET may go without an account; any other method needs a non-empty one.
    if (!pathAllowed || (method != u"GET" && account.value_or(QString()).isEmpty()))
        throw ApiFailure(QStringLiteral("请刷新支付中心，确认当前账号后重试"));
    RequestOptions options;
    options.official = true;
    options.account = account;
    co_return co_await request(std::move(siteUrl), std::move(method), QStringLiteral("/official-api") + path,
                               std::move(body), options);
}

QCoro::Task<Json> SiteClient::terminalOfficialRequest(QString siteUrl, QString method, QString operation,
                                                      std::optional<QString> account, std::optional<Json> body)
{
    // The operation becomes the end of an administration path, so only these exact names are
    // accepted. As options.official stays false, the answer still needs "success": true.
    const QStringList operations{QStringLiteral("settings"), QStringLiteral("reconciliation"), QStringLiteral("reconcile")};
    if (!operations.contains(operation) || account.value_or(QString()).isEmpty())
        throw ApiFailure(QStringLiteral("请重新读取服务配置"));
    RequestOptions options;
    options.account = account;
    co_return co_await request(std::move(siteUrl), std::move(method),
                               QStringLiteral("/api/admin/official-services/llm/") + operation, std::move(body), options);
}

QCoro::Task<Account> SiteClient::authenticate(QString siteUrl, Json body, QString path)
{
    return m_endpoints.authenticate(std::move(siteUrl), std::move(body), std::move(path));
}

QCoro::Task<Account> SiteClient::me(QString siteUrl)
{
    return m_endpoints.me(std::move(siteUrl));
}

QCoro::Task<void> SiteClient::logout(QString siteUrl)
{
    return m_endpoints.logout(std::move(siteUrl));
}

void SiteClient::setSessionCookie(const QString &siteUrl, std::optional<QString> cookie)
{
    // Bound to the origin, not the full address, matching request(), which looks the session up by
    // target.origin.
    m_cookies.bindSession(originOf(endpointUri(siteUrl)), std::move(cookie));
}

void SiteClient::setMusicSession(const QString &siteUrl, std::optional<QString> cookie)
{
    m_cookies.setMusicSession(originOf(endpointUri(siteUrl)), std::move(cookie));
}

QCoro::Task<QList<ChatTurn>> SiteClient::history(QString siteUrl)
{
    return m_endpoints.history(std::move(siteUrl));
}

QCoro::Task<void> SiteClient::saveTurn(QString siteUrl, ChatTurn turn)
{
    return m_endpoints.saveTurn(std::move(siteUrl), std::move(turn));
}

QCoro::Task<QStringList> SiteClient::translatePrivate(QString siteUrl, QStringList texts)
{
    return m_endpoints.translatePrivate(std::move(siteUrl), std::move(texts));
}

QCoro::AsyncGenerator<RoomServerEvent> SiteClient::roomEvents(QString siteUrl, std::shared_ptr<Gate> stop)
{
    return m_eventStreams.roomEvents(std::move(siteUrl), std::move(stop));
}

QCoro::AsyncGenerator<RoomServerEvent> SiteClient::channelEvents(QString siteUrl, QString channel,
                                                                 std::shared_ptr<Gate> stop)
{
    return m_eventStreams.channelEvents(std::move(siteUrl), std::move(channel), std::move(stop));
}

} // namespace core

#include "moc_site_client.cpp"
