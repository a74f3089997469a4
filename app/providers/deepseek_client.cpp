#include "providers/deepseek_client.h"

#include "core/failures.h"
#include "core/http_exchange.h"

#include <QNetworkReply>

namespace providers {
namespace {

using core::Json;

// The service's own message, or nothing when it gives none.
QString serviceMessage(const Json &object)
{
    const Json &error = core::jsonMember(object, "error");
    const Json &message = core::jsonMember(error.is_object() ? error : object, "message");
    return message.is_null() ? QString() : core::jsonScalarText(message);
}

} // namespace

QCoro::Task<Json> DeepseekClient::readJson(QPointer<QNetworkReply> reply, std::chrono::milliseconds pieceLimit,
                                           core::Redaction redaction)
{
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const QByteArray body = co_await core::readReplyBody(reply, pieceLimit, kJsonBytes, QStringLiteral("接口响应过大"));
    const QString invalid = QStringLiteral("接口返回格式无效");
    Json object = core::parseJson(body, invalid);
    if (!object.is_object())
        throw core::ApiFailure(invalid);
    if (status >= 200 && status <= 299 && core::jsonMember(object, "error").is_null())
        co_return object;
    QString message = serviceMessage(object);
    // An empty message would leave the user with a blank failure.
    if (message.isEmpty())
        message = QStringLiteral("DeepSeek 请求失败");
    throw core::ApiFailure(redaction.apply(message), status);
}

} // namespace providers
