/*
 * Turns the relay's HTTP status and answer body into one failure text. The body is read first for
 * a usable message and error code, then the status picks the wording: 400 and 422 wrap both, 409
 * and the statuses without a case show the message or a fallback, while 401 and 402 use a fixed
 * text whatever the body says.
 */
#include "providers/official_failure.h"

#include "core/js_regex.h"
#include "core/json.h"
#include "core/text_measure.h"
#include "providers/llm_patterns.h"

namespace providers {

core::ApiFailure officialFailure(int status, const QByteArray &body, const core::Redaction &redaction)
{
    QString message;
    QString code;
    const core::Json parsed = core::parseJsonOrDiscarded(body);
    const core::Json &error = core::jsonMember(parsed, "error");
    // Anything but an object under "error" leaves message and code empty, so the fallbacks below
    // apply.
    if (error.is_object()) {
        const QString text = core::jsonText(error, "message");
        if (!core::trimmedWhiteSpace(text).isEmpty())
            message = redaction.apply(text);
        static const core::JsRegExp codePattern(QString::fromLatin1(patterns::kOfficialErrorCode));
        const QString errorCode = core::jsonText(error, "code");
        // The code is inserted without redaction, so it is kept only when it matches the pattern.
        if (codePattern.test(errorCode))
            code = errorCode;
    }
    const auto messageOr = [&message](const QString &fallback) { return message.isEmpty() ? fallback : message; };

    switch (status) {
    case 400:
    case 422:
        // arg() with three texts replaces all places in one pass, so a "%1" inside the relay's
        // message stays as it is.
        return core::ApiFailure(QStringLiteral("站内直供拒绝了聊天请求（HTTP %1%2）：%3")
                                    .arg(QString::number(status), code.isEmpty() ? QString() : QStringLiteral(" · ") + code,
                                         messageOr(QStringLiteral("请在房间设置中重新选择站内模型并保存。"))),
                                status);
    case 401:
        return core::ApiFailure(QStringLiteral("登录已失效，请重新登录后使用站内直供"), status);
    case 402:
        return core::ApiFailure(QStringLiteral("网站余额不足，请前往支付中心充值后重试"), status);
    case 409:
        return core::ApiFailure(messageOr(QStringLiteral("账号或模型已变化，请刷新后重试")), status);
    default:
        return core::ApiFailure(messageOr(QStringLiteral("站内直供暂时无法响应，请稍后重试")), status);
    }
}

} // namespace providers
