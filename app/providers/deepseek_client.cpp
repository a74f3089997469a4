/*
 * Uploads one file to DeepSeek and returns the JSON object it answers with. The settings choose
 * one of three routes: the site's official service with the session cookie, the site's proxy with
 * the user's key in a header, or a direct request with a bearer token. Each route sets its own
 * headers and body, and all of them meet again at the same POST, whose answer readJson() turns
 * into an object or a redacted failure. A client runs one upload at a time: m_connection holds the
 * current connection, and a new upload() closes the previous one.
 */
#include "providers/deepseek_client.h"

#include "core/build_settings.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/http_exchange.h"
#include "core/random_ids.h"
#include "payments/official_service.h"
#include "providers/deepseek.h"
#include "providers/deepseek_upload_body.h"
#include "providers/llm_exchange.h"
#include "providers/official_settings.h"
#include "providers/turn_connection.h"
#include "room_context/wire/provider_hosts.h"

#include <QNetworkReply>

namespace providers {
namespace {

using core::Json;

// The service's own message, or nothing when it gives none.
QString serviceMessage(const Json &object)
{
    const Json &error = core::jsonMember(object, "error");
    // The message is taken from an "error" object if there is one, else from the top level. Both
    // {"error": {"message": "quota"}} and {"error": "bad", "message": "quota"} give "quota".
    const Json &message = core::jsonMember(error.is_object() ? error : object, "message");
    return message.is_null() ? QString() : core::jsonScalarText(message);
}

// Speech paths containing "/asr" get the site's limit even on a direct connection.
qint64 sizeLimit(bool throughSite, const QString &path)
{
    return throughSite || path.contains(u"/asr") ? DeepseekClient::kSiteFileBytes : DeepseekClient::kDirectFileBytes;
}

// The head of the answer, then its JSON object.
QCoro::Task<Json> answerOf(QPointer<QNetworkReply> reply, std::chrono::milliseconds head,
                           std::chrono::milliseconds piece, core::Redaction redaction)
{
    // The returned status is not used here, because readJson() reads it from the reply and pairs
    // it with the service's message.
    co_await core::replyStatus(reply, head);
    Json answer = co_await DeepseekClient::readJson(reply, piece, std::move(redaction));
    co_return answer;
}

} // namespace

DeepseekClient::DeepseekClient(Timings timings, core::NetworkManagerFactory networkFactory)
    : m_timings(timings)
    , m_networkFactory(std::move(networkFactory))
{
}

DeepseekClient::~DeepseekClient()
{
    // Closes the connection of an upload still under way, so it does not run on without its
    // client.
    cancel();
}

void DeepseekClient::cancel()
{
    // The member is emptied before the connection is closed, so anything that runs during close()
    // already finds no current connection.
    if (const std::shared_ptr<TurnConnection> connection = std::exchange(m_connection, nullptr))
        connection->close();
}

QCoro::Task<Json> DeepseekClient::upload(core::RoomSettings settings, QString path, QByteArray bytes,
                                         QString fileName, QString mediaType, std::optional<QString> accountId,
                                         std::optional<QString> sessionCookie, std::optional<QString> purpose)
{
    // Comes before the checks, so even an upload that is then refused ends the one before it.
    cancel();
    if (!Deepseek::supported(settings))
        throw core::ApiFailure(QStringLiteral("当前模型不支持 DeepSeek 应用接口"));
    const bool official = settings.usesOfficialApi();
    const bool proxy = !official && settings.flag("llmProxy", false);
    const qint64 limit = sizeLimit(official || proxy, path);
    // The message shows the limit in whole units of 1,048,576 bytes, so a limit of 10,485,760
    // would read as 10 MB.
    if (bytes.isEmpty() || bytes.size() > limit)
        throw core::ApiFailure(QStringLiteral("文件应为 1 字节至 %1 MB").arg(limit / 1'048'576));
    // The site's proxy forwards the key to DeepSeek's own host only.
    if (proxy && QUrl(settings.llmUrl.trimmed()).host() != room_context::kDeepseekApiHost)
        throw core::ApiFailure(QStringLiteral("自定义网关请关闭代理并使用直连"));

    // This local pointer keeps the connection usable across the waits, even after cancel() has
    // dropped the member.
    auto connection = std::make_shared<TurnConnection>(m_networkFactory);
    m_connection = connection;
    // Closes the connection on every way out. The member is reset only if it still holds this
    // connection, since a newer upload may have put its own there, and only while the client is
    // alive.
    struct Release
    {
        DeepseekClient *client;
        core::AliveToken alive;
        std::shared_ptr<TurnConnection> connection;
        ~Release()
        {
            if (alive && client->m_connection == connection)
                client->m_connection.reset();
            connection->close();
        }
    } release{this, m_alive.token(), connection};
    // Copied because the client may be destroyed during a wait, while later steps still need the
    // limits.
    const Timings timings = m_timings;

    // Built before anything is sent and given the session cookie as well as the settings, for
    // masking failure messages later.
    const core::Redaction redaction(settings, sessionCookie ? QStringList{*sessionCookie} : QStringList());
    room_context::HeaderList headers{{QStringLiteral("Accept"), QStringLiteral("application/json")}};
    // Final for the official and direct routes; the proxy route replaces it below.
    QUrl target = Deepseek::endpoint(settings, path);
    DeepseekUploadBody body;
    if (official) {
        // The official route needs both a session and the account the caller expects, and stops
        // before any request if either is missing.
        if (!sessionCookie || sessionCookie->isEmpty() || !accountId || accountId->isEmpty())
            throw core::ApiFailure(QStringLiteral("请先登录汐珀空间"));
        const QUrl site = core::endpointUri(settings.siteUrl);
        const QString origin = core::originOf(site);
        const QNetworkRequest check = modelRequest(site.resolved(QUrl(QStringLiteral("/official-api/api/dashboard"))),
                                                   {{QStringLiteral("Accept"), QStringLiteral("application/json")},
                                                    {QStringLiteral("Cookie"), *sessionCookie},
                                                    {QStringLiteral("Origin"), origin}});
        // The dashboard is fetched first, over the same connection, so that cancelling the upload
        // covers this request too.
        const core::ReplyCloser dashboardReply{connection->send(check, "GET", {})};
        const Json dashboard = co_await answerOf(dashboardReply.reply, timings.dashboardHead, timings.piece, redaction);
        // The results of this call and the next are not used. A throw from either ends the upload
        // before the file is sent.
        payments::officialDashboard(dashboard, *accountId);
        officialRoomSettings(settings, dashboard);
        headers.append({QStringLiteral("Cookie"), *sessionCookie});
        headers.append({QStringLiteral("Origin"), origin});
        // Names the account the dashboard reported for this session, not the caller's value.
        headers.append({QStringLiteral("X-Official-Expected-Account"),
                        core::jsonText(core::jsonMember(dashboard, "me"), "account_id")});
        // Created anew for each call, so uploading the same file twice counts as two requests.
        headers.append({QStringLiteral("Idempotency-Key"), core::newTurnId()});
        body = deepseekJsonUpload(bytes, fileName, mediaType, purpose);
    } else {
        const QString key = settings.apiKey.trimmed();
        // The site's placeholder is treated like an empty key, since it is not a key of the user's
        // own.
        if (key.isEmpty() || key == core::buildSettings().siteSessionKeyPlaceholder)
            throw core::ApiFailure(QStringLiteral("请先填写自己的 DeepSeek API Key"));
        if (proxy) {
            const QUrl site = core::endpointUri(settings.siteUrl);
            // The path is appended whole, so "/v1/files" goes to "/api/chat/deepseek/v1/files" on
            // the site.
            target = site.resolved(QUrl(QStringLiteral("/api/chat/deepseek") + path));
            headers.append({QStringLiteral("X-Deepseek-Key"), settings.apiKey});
            headers.append({QStringLiteral("Origin"), core::originOf(site)});
            // Optional here, unlike on the official route: without a session the request goes out
            // with the key alone.
            if (sessionCookie && !sessionCookie->isEmpty())
                headers.append({QStringLiteral("Cookie"), *sessionCookie});
            body = deepseekJsonUpload(bytes, fileName, mediaType, purpose);
        } else {
            // The direct route sends neither the session cookie nor an Origin header, as both
            // belong to the site.
            headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + settings.apiKey});
            // 16 random bytes give 32 hex digits, which makes it practically impossible for the
            // file to contain the boundary.
            const QByteArray boundary = "orvessa-" + core::secureRandomBytes(16).toHex();
            body = deepseekMultipartUpload(bytes, fileName, purpose, boundary);
        }
    }
    // Added after the branches because the type depends on which builder made the body.
    headers.append({QStringLiteral("Content-Type"), QString::fromLatin1(body.contentType)});

    const core::ReplyCloser uploadReply{connection->send(modelRequest(target, headers), "POST", body.bytes)};
    Json answer = co_await answerOf(uploadReply.reply, timings.uploadHead, timings.piece, redaction);
    co_return answer;
}

QCoro::Task<Json> DeepseekClient::readJson(QPointer<QNetworkReply> reply, std::chrono::milliseconds pieceLimit,
                                           core::Redaction redaction)
{
    // Read before the wait, after which the reply may be gone. A missing reply counts as status 0,
    // which is outside the success range.
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const QByteArray body = co_await core::readReplyBody(reply, pieceLimit, kJsonBytes, QStringLiteral("接口响应过大"));
    const QString invalid = QStringLiteral("接口返回格式无效");
    Json object = core::parseJson(body, invalid);
    // Valid JSON such as a list or a number is refused too, because callers rely on getting an
    // object.
    if (!object.is_object())
        throw core::ApiFailure(invalid);
    // Success needs both a 2xx status and no "error" member, or a null one. A 200 answer with an
    // error inside therefore fails, and its exception carries the status 200.
    if (status >= 200 && status <= 299 && core::jsonMember(object, "error").is_null())
        co_return object;
    QString message = serviceMessage(object);
    // An empty message would leave the user with a blank failure.
    if (message.isEmpty())
        message = QStringLiteral("DeepSeek 请求失败");
    // The service's text may repeat parts of the request, so it goes through the redaction before
    // it reaches the user.
    throw core::ApiFailure(redaction.apply(message), status);
}

} // namespace providers
