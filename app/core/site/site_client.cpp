#include "core/site/site_client.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/http_exchange.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

namespace core {
namespace {

const QString kInvalidPath = QStringLiteral("无效的站点接口地址");
const QString kSessionMismatch = QStringLiteral("登录会话与站点不匹配，请重新登录");
const QString kTooLarge = QStringLiteral("站点响应过大");
const QString kTimeout = QStringLiteral("连接超时，请检查网络后重试");
const QString kUnreachable = QStringLiteral("无法连接汐珀空间，已保留本机内容");
const QString kSwitched = QStringLiteral("账号已切换，请重试");
const QString kRequestFailed = QStringLiteral("站点请求失败");

const JsRegExp &mirrorPattern()
{
    static const JsRegExp pattern(QStringLiteral(
        "^/api/(?:live/[^/]+/)?(?:settings|hub-preview|articles|messages|assets/gallery|pixel-art|friend-links)"
        "(?:[/?#]|$)"));
    return pattern;
}

QString firstCapture(const QString &pattern, const QString &text)
{
    const QRegularExpressionMatch match = JsRegExp(pattern).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool hasMatch(const QString &pattern, const QString &text)
{
    return JsRegExp(pattern).test(text);
}

} // namespace

struct SiteClient::Reply
{
    int status = 0;
    QString setCookie;
    QByteArray contentType;
    QByteArray body;
};

SiteClient::SiteClient(BuildSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_network(newNetworkManager(this))
{
}

SiteClient::~SiteClient() = default;

bool SiteClient::isProductionHost(const QUrl &base) const
{
    return m_settings.productionHosts.contains(base.host());
}

bool SiteClient::translatesContent(const QString &siteUrl) const
{
    if (!isProductionHost(endpointUri(siteUrl)))
        return false;
    if (!englishContent)
        return true;
    return englishContent().value_or(true);
}

std::optional<QString> SiteClient::cookieFor(const QString &origin)
{
    if (!m_sessionCookie)
        return std::nullopt;
    if (!m_sessionOrigin)
        m_sessionOrigin = origin;
    if (*m_sessionOrigin != origin)
        throw ApiFailure(kSessionMismatch, 409);
    return m_sessionCookie;
}

void SiteClient::setCookie(std::optional<QString> cookie)
{
    m_sessionCookie = std::move(cookie);
    if (!m_sessionCookie)
        m_sessionOrigin.reset();
    ++m_sessionRevision;
}

void SiteClient::dispose()
{
    m_disposed = true;
    // Tears down every exchange still in flight; their callers see a transport failure.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

QCoro::Task<Json> SiteClient::request(QString siteUrl, QString method, QString path, std::optional<Json> body)
{
    co_return co_await request(std::move(siteUrl), std::move(method), std::move(path), std::move(body), RequestOptions{});
}

QCoro::Task<Json> SiteClient::data(QString siteUrl, QString method, QString path, std::optional<Json> body)
{
    const Json reply = co_await request(std::move(siteUrl), std::move(method), std::move(path), std::move(body));
    co_return jsonMember(reply, "data");
}

QCoro::Task<Json> SiteClient::request(QString siteUrl, QString method, QString path, std::optional<Json> body,
                                      RequestOptions options)
{
    const QUrl base = endpointUri(siteUrl);
    const QString origin = originOf(base);
    QUrl target = base.resolved(QUrl(path));
    const QString admittedPath = target.path(QUrl::FullyEncoded);
    const bool admitted = originOf(target) == origin
        && (options.privateTranslation ? admittedPath == u"/en-translate-private"
            : options.official         ? admittedPath.startsWith(u"/official-api/api/")
                                       : admittedPath.startsWith(u"/api/"));
    if (!admitted)
        throw ApiFailure(kInvalidPath);
    if (!options.official && (method == u"GET" || method == u"HEAD") && mirrorPattern().test(path)
        && translatesContent(siteUrl))
        target = base.resolved(QUrl(QStringLiteral("/en-api") + path.mid(4)));

    const qint64 sessionRevision = m_sessionRevision;
    const qint64 musicRevision = m_musicRevision;
    const QString targetPath = target.path(QUrl::FullyEncoded);
    const bool music = targetPath.startsWith(u"/api/music/");
    const bool musicSignIn = targetPath.startsWith(u"/api/music/qr");
    const std::optional<QString> session = cookieFor(origin);

    QNetworkRequest request = manualRequest(target);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Origin", origin.toUtf8());
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    request.setRawHeader("Cache-Control", "no-cache");
    if (options.account)
        request.setRawHeader("X-Official-Expected-Account", options.account->toUtf8());
    QStringList cookies;
    if (session)
        cookies.append(*session);
    if (music && m_musicCookie && m_musicOrigin == origin)
        cookies.append(*m_musicCookie);
    if (const auto reader = m_readerCookies.constFind(origin); reader != m_readerCookies.cend())
        cookies.append(*reader);
    if (const auto visitor = m_visitorCookies.constFind(origin); visitor != m_visitorCookies.cend())
        cookies.append(*visitor);
    if (!cookies.isEmpty())
        request.setRawHeader("Cookie", cookies.join(QStringLiteral("; ")).toUtf8());
    const QByteArray payload = body ? QByteArray::fromStdString(jsonDump(*body)) : QByteArray();

    const Reply reply = co_await exchange(request, method.toUtf8(), payload,
                                          music ? m_limits.musicRequest : m_limits.request);

    takeVisitorCookie(origin, reply.setCookie);
    if (m_sessionRevision != sessionRevision || (musicSignIn && m_musicRevision != musicRevision))
        throw ApiFailure(kSwitched, 409);
    if (reply.status == 401 && !targetPath.startsWith(u"/api/admin/") && !music
        && targetPath != u"/api/auth/login" && targetPath != u"/api/auth/register"
        && targetPath != u"/api/auth/password/reset" && onSessionExpired)
        onSessionExpired();
    if (music)
        takeMusicCookie(origin, reply.setCookie);
    if (method == u"GET" && targetPath == u"/api/admin/play-testing/export" && reply.status == 200
        && reply.contentType.toLower().startsWith("text/csv")) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(reply.body);
        if (decoder.hasError())
            throw FormatError(QStringLiteral("导出内容不是有效的 UTF-8"));
        Json result = Json::object();
        result["success"] = true;
        result["data"] = toUtf8(text);
        co_return result;
    }
    const QString malformed = QStringLiteral("站点响应异常（HTTP %1）").arg(reply.status);
    Json object = Json::parse(reply.body.toStdString(), nullptr, false);
    if (!object.is_object())
        throw ApiFailure(malformed, reply.status);
    const auto failWithMessage = [&] {
        const Json &error = jsonMember(object, "error");
        if (options.official && jsonMember(error, "message").is_string())
            throw ApiFailure(jsonText(error, "message"), reply.status);
        throw ApiFailure(jsonText(object, "message", kRequestFailed), reply.status);
    };
    if (reply.status >= 300)
        failWithMessage();
    if (!options.official && !options.privateTranslation && jsonMember(object, "success") != Json(true))
        failWithMessage();
    takeSessionCookies(origin, reply.setCookie);
    takeReaderCookie(origin, reply.setCookie);
    co_return object;
}

QCoro::Task<SiteClient::Reply> SiteClient::exchange(QNetworkRequest request, QByteArray method, QByteArray body,
                                                    std::chrono::milliseconds limit)
{
    HttpExchange exchange = co_await runHttpExchange(m_network, request, method, body, limit, kMaxResponseBytes);
    switch (exchange.outcome) {
    case HttpExchange::Outcome::TooLarge:
        throw ApiFailure(kTooLarge);
    case HttpExchange::Outcome::TimedOut:
        throw ApiFailure(kTimeout);
    case HttpExchange::Outcome::TransportFailed:
        throw ApiFailure(kUnreachable);
    case HttpExchange::Outcome::Answered:
        break;
    }
    Reply reply;
    reply.status = exchange.status;
    reply.setCookie = exchange.setCookieText();
    reply.contentType = exchange.contentType;
    reply.body = std::move(exchange.body);
    co_return reply;
}

void SiteClient::takeVisitorCookie(const QString &origin, const QString &setCookie)
{
    const QRegularExpressionMatch match = JsRegExp(QStringLiteral("(?:^|,\\s*)orvessa_visitor=([^;,\\s]*)")).match(setCookie);
    if (!match.hasMatch())
        return;
    const QString value = match.captured(1);
    if (!value.isEmpty() && !hasMatch(QStringLiteral("^[A-Za-z0-9_-]{20,128}$"), value))
        return;
    std::optional<QString> cookie;
    if (value.isEmpty()) {
        m_visitorCookies.remove(origin);
    } else {
        cookie = QStringLiteral("orvessa_visitor=") + value;
        m_visitorCookies.insert(origin, *cookie);
    }
    if (onVisitorCookie)
        onVisitorCookie(origin, cookie);
}

void SiteClient::takeMusicCookie(const QString &origin, const QString &setCookie)
{
    const QRegularExpressionMatch match = JsRegExp(QStringLiteral("(?:^|,\\s*)orvessa_music=([a-f0-9]*)(?:;|$)")).match(setCookie);
    if (!match.hasMatch())
        return;
    const QString value = match.captured(1);
    if (!value.isEmpty() && value.size() != 64)
        return;
    m_musicCookie = value.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("orvessa_music=") + value);
    m_musicOrigin = origin;
    if (onMusicCookie)
        onMusicCookie(origin, m_musicCookie);
}

void SiteClient::takeSessionCookies(const QString &origin, const QString &setCookie)
{
    const JsRegExp pattern(QStringLiteral("(?:^|,\\s*)(orvessa_session|orvessa_admin_session)=([^;,\\s]*)"));
    const QList<QRegularExpressionMatch> matches = pattern.matchAll(setCookie);
    if (matches.isEmpty())
        return;
    QList<QPair<QString, QString>> pairs;
    for (const QString &piece : m_sessionCookie.value_or(QString()).split(u';')) {
        const QStringList parts = piece.trimmed().split(u'=');
        if (parts.size() == 2 && (parts[0] == u"orvessa_session" || parts[0] == u"orvessa_admin_session"))
            pairs.append({parts[0], parts[1]});
    }
    for (const QRegularExpressionMatch &match : matches) {
        const QString name = match.captured(1);
        const QString value = match.captured(2);
        const auto existing = std::find_if(pairs.begin(), pairs.end(), [&](const auto &pair) { return pair.first == name; });
        if (value.isEmpty()) {
            if (existing != pairs.end())
                pairs.erase(existing);
        } else if (existing != pairs.end()) {
            existing->second = value;
        } else {
            pairs.append({name, value});
        }
    }
    QStringList joined;
    for (const auto &pair : pairs)
        joined.append(pair.first + u'=' + pair.second);
    m_sessionCookie = joined.isEmpty() ? std::nullopt : std::optional<QString>(joined.join(QStringLiteral("; ")));
    m_sessionOrigin = m_sessionCookie ? std::optional<QString>(origin) : std::nullopt;
    if (onSessionCookie)
        onSessionCookie(origin, m_sessionCookie);
}

void SiteClient::takeReaderCookie(const QString &origin, const QString &setCookie)
{
    const QString value = firstCapture(QStringLiteral("(?:^|,\\s*)orvessa_reader=([^;,\\s]+)"), setCookie);
    if (value.isEmpty())
        return;
    const QString cookie = QStringLiteral("orvessa_reader=") + value;
    m_readerCookies.insert(origin, cookie);
    if (onReaderCookie)
        onReaderCookie(origin, cookie);
}

QCoro::Task<Json> SiteClient::officialRequest(QString siteUrl, QString method, QString path,
                                              std::optional<QString> account, std::optional<Json> body)
{
    const bool pathAllowed = JsRegExp(QStringLiteral("^/api/[a-z0-9/?=&%_.-]+$"), QStringLiteral("i")).test(path)
        && !QUrl::fromPercentEncoding(path.toUtf8()).contains(QStringLiteral(".."));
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
    const QStringList operations{QStringLiteral("settings"), QStringLiteral("reconciliation"), QStringLiteral("reconcile")};
    if (!operations.contains(operation) || account.value_or(QString()).isEmpty())
        throw ApiFailure(QStringLiteral("请重新读取服务配置"));
    RequestOptions options;
    options.account = account;
    co_return co_await request(std::move(siteUrl), std::move(method),
                               QStringLiteral("/api/admin/official-services/llm/") + operation, std::move(body), options);
}

} // namespace core
