/*
 * Carries out one request to the voice service and judges the answer in separate steps.
 * officialVoiceExchange returns whatever status arrived, checkOfficialVoiceStatus turns a failing
 * one into an error, and officialVoiceData then unwraps the JSON. The order matters, since
 * officialVoiceData looks at the body alone and would accept a well-formed one under status 500.
 */
#include "providers/speech/official_voice_transport.h"

#include "core/failures.h"
#include "core/http_exchange.h"
#include "providers/turn_connection.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace providers {
namespace {

constexpr qint64 kMaxAudioBytes = 24 * 1024 * 1024;
constexpr qint64 kMaxJsonBytes = 256 * 1024;

} // namespace

// call is a reference but is read only before the first co_await; path and body are held by value
// in the coroutine.
QCoro::Task<OfficialVoiceAnswer> officialVoiceExchange(const OfficialVoiceCall &call, QString path,
                                                       std::optional<core::Json> body, bool audio,
                                                       std::chrono::milliseconds limit)
{
    QNetworkRequest request = core::manualRequest(QUrl(call.origin + path));
    request.setRawHeader("Accept", audio ? "audio/*" : "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Origin", call.origin.toUtf8());
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    request.setRawHeader("Cache-Control", "no-store");
    request.setRawHeader("Cookie", call.cookie.value_or(QString()).toUtf8());
    request.setRawHeader("X-TTS-Account", call.account.toUtf8());
    const QByteArray method = body ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    const QByteArray payload = body ? QByteArray::fromStdString(core::jsonDump(*body)) : QByteArray();
    QPointer<QNetworkReply> reply = call.connection->send(request, method, payload);

    // Both awaits below get the full limit, so this one timer bounds their sum: with 15 s, a
    // status after 14 s leaves 1 s for the body. The flag tells its abort from any other failure.
    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.data(), [reply, timedOut] {
        *timedOut = true;
        if (reply && reply->isRunning())
            reply->abort();
    });
    timer.start(limit);
    try {
        const int status = co_await core::replyStatus(reply, limit);
        // The reply may have been deleted during the wait, which QPointer turns into null.
        const QByteArray contentType = reply ? reply->rawHeader("Content-Type") : QByteArray();
        QByteArray data = co_await core::readReplyBody(reply, limit, audio ? kMaxAudioBytes : kMaxJsonBytes,
                                                       QStringLiteral("官方语音响应过大，请缩短文本或稍后重试"));
        co_return OfficialVoiceAnswer{status, contentType, std::move(data)};
    } catch (const core::TransportError &) {
        if (*timedOut)
            throw core::ReplyTimedOut();
        throw;
    }
}

void checkOfficialVoiceStatus(const OfficialVoiceAnswer &answer, const core::Redaction &redaction)
{
    const int status = answer.status;
    if (status >= 200 && status <= 299)
        return;
    if (status >= 300 && status <= 399)
        throw core::ApiFailure(QStringLiteral("官方语音不允许跳转到其他地址"));
    if (status == 401)
        throw core::ApiFailure(QStringLiteral("登录已过期，请重新登录后使用官方语音"), 401);
    if (status == 402)
        throw core::ApiFailure(QStringLiteral("余额不足，请前往支付中心充值，未扣费"), 402);
    // Statuses without a sentence of their own land here, those below 200 included. message stays
    // empty when parsing fails.
    QString message;
    try {
        message = core::jsonText(core::parseJson(answer.body, QString()), "message");
    } catch (const core::FormatError &) {
        // Not JSON: the generic sentence below.
    }
    if (message.isEmpty())
        message = QStringLiteral("官方语音暂不可用，请稍后重试");
    throw core::ApiFailure(redaction.apply(message), status);
}

core::Json officialVoiceData(const OfficialVoiceAnswer &answer)
{
    try {
        core::Json decoded = core::parseJson(answer.body, QString());
        // success must be the JSON boolean true; 1 or "true" does not count. A missing data member
        // becomes null on subscripting and is refused as not an object.
        if (decoded.is_object() && core::jsonMember(decoded, "success") == true && decoded["data"].is_object())
            return std::move(decoded["data"]);
    } catch (const core::FormatError &) {
        // The same refusal as any other malformed answer.
    }
    throw core::ApiFailure(QStringLiteral("官方语音响应异常，请稍后重试"));
}

} // namespace providers
