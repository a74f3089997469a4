/*
 * Sends JSON requests to a fixed list of paths at one origin and carries a small cookie jar from
 * one request to the next. request() passes the shared State to the static run(), so an exchange
 * still waiting when the client object goes keeps valid data. run() checks the address, sends the
 * jar, validates the answer and then merges the cookies it set. dispose() ends this for good, and
 * calls after it fail before sending.
 */
#include "account/qq_oauth_http.h"

#include "account/qq_oauth_target.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/http_exchange.h"
#include "core/js_regex.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

namespace account {

namespace {

// 1024 * 1024 bytes, or 1 MiB. A larger answer ends as TooLarge.
constexpr qint64 kMaxAnswerBytes = 1048576;
// Raised by each constructor and lowered once per client in dispose().
int g_openClients = 0;

const QStringList &authorisationCookies()
{
    static const QStringList names = {QStringLiteral("orvessa_session"), QStringLiteral("__Host-orvessa_qq_oauth"),
                                      QStringLiteral("orvessa_qq_oauth")};
    return names;
}

// The whole path must match an entry. A provider other than "github" gets the qq list.
bool pathAllowed(const QString &provider, const QString &path)
{
    static const QStringList github = {QStringLiteral("/api/auth/oauth/github/pending"),
                                       QStringLiteral("/api/auth/oauth/github/email"),
                                       QStringLiteral("/api/auth/email-code")};
    static const QStringList qq = {
        QStringLiteral("/api/auth/oauth/qq/native/start"), QStringLiteral("/api/auth/oauth/qq/native/complete"),
        QStringLiteral("/api/auth/oauth/qq/pending"),      QStringLiteral("/api/auth/oauth/qq/email"),
        QStringLiteral("/api/auth/oauth/qq/bind"),         QStringLiteral("/api/auth/oauth/qq/create"),
        QStringLiteral("/api/auth/email-code")};
    return (provider == u"github" ? github : qq).contains(path);
}

} // namespace

// At least one character is needed, so an empty value fails. Semicolons, commas and spaces are
// excluded, which lets run() join values into a header without escaping.
bool isOAuthCookieValue(const QString &value)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._~\\-]+$"));
    return pattern.match(value).hasMatch();
}

QQOAuthHttp::QQOAuthHttp(QString origin, QString provider) : m_state(std::make_shared<State>())
{
    m_state->origin = std::move(origin);
    m_state->provider = std::move(provider);
    m_state->network.reset(core::newNetworkManager(nullptr));
    ++g_openClients;
}

QQOAuthHttp::~QQOAuthHttp()
{
    dispose();
}

int QQOAuthHttp::openCount()
{
    return g_openClients;
}

void QQOAuthHttp::dispose()
{
    // The destructor calls this as well, so the early return keeps the count from dropping twice.
    if (m_state->disposed)
        return;
    // run() tests this flag before it stores cookies, so a late answer cannot refill the jar.
    m_state->disposed = true;
    m_state->cookies.clear();
    // Replies in flight belong to the manager and end with it as lost connections.
    m_state->network.reset();
    --g_openClients;
}

// Keeps one pair per name. A known name gets its new value in place and so keeps its position.
void QQOAuthHttp::setCookie(Cookies &cookies, const QString &name, const QString &value)
{
    for (auto &pair : cookies) {
        if (pair.first == name) {
            pair.second = value;
            return;
        }
    }
    cookies.append({name, value});
}

void QQOAuthHttp::importCookies(const Cookies &pairs)
{
    // The old jar goes even if none of the pairs is accepted. When a name occurs twice, the last
    // acceptable value wins.
    m_state->cookies.clear();
    for (const auto &[name, value] : pairs) {
        if (authorisationCookies().contains(name) && isOAuthCookieValue(value))
            setCookie(m_state->cookies, name, value);
    }
}

std::optional<QString> QQOAuthHttp::sessionCookie() const
{
    for (const auto &[name, value] : m_state->cookies) {
        if (name == u"orvessa_session")
            return QStringLiteral("orvessa_session=") + value;
    }
    return std::nullopt;
}

// The suffix covers both the __Host- name and the plain one. If both are present the count is 2
// and the answer is false, just as with none.
bool QQOAuthHttp::hasBinding() const
{
    int count = 0;
    for (const auto &pair : m_state->cookies) {
        if (pair.first.endsWith(QStringLiteral("qq_oauth")))
            ++count;
    }
    return count == 1;
}

QCoro::Task<core::Json> QQOAuthHttp::request(QString method, QString path, std::optional<core::Json> body)
{
    return run(m_state, std::move(method), std::move(path), std::move(body));
}

QCoro::Task<core::Json> QQOAuthHttp::run(std::shared_ptr<State> state, QString method, QString path,
                                         std::optional<core::Json> body)
{
    const QUrl base(state->origin);
    // The checks use the resolved address, so an absolute URL passed as path is caught by the
    // origin comparison. Only the path is looked up in the list, so a query may follow it.
    const QUrl address = base.resolved(QUrl(path));
    if (!address.isValid() || core::originOf(address) != state->origin || !pathAllowed(state->provider, address.path())
        || (method != u"GET" && method != u"POST"))
        throw core::ApiFailure(QStringLiteral("授权接口地址无效"));
    // The manager is null once dispose() has run.
    if (!state->network)
        throw core::ApiFailure(QStringLiteral("QQ 授权网络连接失败"));

    QNetworkRequest request = core::manualRequest(address);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Origin", state->origin.toUtf8());
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    request.setRawHeader("Cache-Control", "no-cache");
    QStringList pairs;
    // Two entries become "a=1; b=2", in jar order.
    for (const auto &[name, value] : state->cookies)
        pairs.append(name + u'=' + value);
    request.setRawHeader("Cookie", pairs.join(QStringLiteral("; ")).toUtf8());
    const QByteArray sent = body ? QByteArray::fromStdString(core::jsonDump(*body)) : QByteArray();

    // This coroutine's own shared pointer keeps State alive during the wait, even if the client is
    // destroyed.
    const core::HttpExchange exchange = co_await core::runHttpExchange(state->network.get(), request, method.toUtf8(),
                                                                       sent, state->timeLimit, kMaxAnswerBytes);
    switch (exchange.outcome) {
    case core::HttpExchange::Outcome::TooLarge:
        throw core::ApiFailure(QStringLiteral("授权响应过大"));
    case core::HttpExchange::Outcome::TimedOut:
        throw core::ApiFailure(QStringLiteral("QQ 授权连接超时，请重试"));
    case core::HttpExchange::Outcome::TransportFailed:
        throw core::ApiFailure(QStringLiteral("QQ 授权网络连接失败"));
    case core::HttpExchange::Outcome::Answered:
        break;
    }
    core::Json answer;
    try {
        answer = core::parseJson(exchange.body, QStringLiteral("QQ 授权响应异常"));
    } catch (const core::FormatError &) {
        throw core::ApiFailure(QStringLiteral("QQ 授权响应异常"));
    }
    if (!answer.is_object())
        throw core::ApiFailure(QStringLiteral("QQ 授权响应异常"), exchange.status);
    // A status below 300 is not enough: success must be the JSON value true, so a missing member
    // or the string "true" fails. Redirects count as failures too. The server's message is used
    // when it has text.
    if (exchange.status >= 300 || core::jsonMember(answer, "success") != core::Json(true)) {
        const core::Json &message = core::jsonMember(answer, "message");
        const QString text = message.is_null() ? QString() : core::jsonScalarText(message);
        throw core::ApiFailure(text.isEmpty() ? QStringLiteral("QQ 授权请求失败") : text, exchange.status);
    }
    // Reached only by successful answers, so a failed request leaves the jar as it was.
    if (!state->disposed) {
        // From "orvessa_session=abc; Path=/, orvessa_qq_oauth=; Path=/" this finds two cookies:
        // the first is stored as "abc", and the second has an empty value and is removed.
        static const core::JsRegExp setCookiePattern(
            QStringLiteral("(?:^|,\\s*)(orvessa_session|__Host-orvessa_qq_oauth|orvessa_qq_oauth)=([^;,\\s]*)"),
            QStringLiteral("g"));
        for (const QRegularExpressionMatch &match : setCookiePattern.matchAll(exchange.setCookieText())) {
            const QString name = match.captured(1);
            const QString value = match.captured(2);
            if (value.isEmpty())
                state->cookies.removeIf([&](const auto &pair) { return pair.first == name; });
            else if (isOAuthCookieValue(value))
                setCookie(state->cookies, name, value);
        }
    }
    co_return answer;
}

} // namespace account
