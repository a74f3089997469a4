/*
 * Turns an HTTP status into an ApiFailure whose text joins the label, the number and a hint chosen
 * by status; the status is also passed on separately.
 */
#include "core/provider_failure.h"

namespace core {

ApiFailure providerFailure(const QString &label, int status, const QString &parameterHint)
{
    // parameterHint matters only for 400 and 422. Codes such as 409, and those below 300, reach
    // the last, general hint.
    QString hint;
    if (status == 401 || status == 403)
        hint = QStringLiteral("请检查 API Key 和该模型的访问权限");
    else if (status == 404)
        hint = QStringLiteral("接口或模型不存在，请检查地址和模型名");
    else if (status == 400 || status == 422)
        hint = QStringLiteral("服务不接受当前参数，") + parameterHint;
    else if (status == 429)
        hint = QStringLiteral("请求受限或额度不足，请检查服务额度后重试");
    else if (status >= 500)
        hint = QStringLiteral("服务暂时不可用，请稍后重试");
    else if (status >= 300 && status <= 399)
        hint = QStringLiteral("接口发生重定向，请直接填写最终 HTTPS 地址");
    else
        hint = QStringLiteral("请检查服务配置后重试");
    return ApiFailure(label + QStringLiteral("失败（HTTP ") + QString::number(status) + QStringLiteral("）：") + hint,
                      status);
}

} // namespace core
