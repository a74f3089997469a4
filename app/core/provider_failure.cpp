#include "core/provider_failure.h"

#include "core/text_measure.h"

namespace core {

ApiFailure providerFailure(const QString &label, int status, const QString &parameterHint)
{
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

QString userDisplayName(const Json &user, const QString &prefix, const QString &fallback)
{
    std::vector<std::string> keys;
    if (prefix.isEmpty()) {
        keys = {"nickname", "username"};
    } else {
        const std::string p = toUtf8(prefix);
        keys = {p + "_nickname", p + "_username", p};
    }
    for (const std::string &key : keys) {
        const Json &value = jsonMember(user, key);
        const QString text = trimmedWhiteSpace(jsonScalarText(value));
        if (!text.isEmpty())
            return text;
    }
    return fallback;
}

std::optional<QString> nicknameError(const QString &nickname)
{
    const QString lengthError = QStringLiteral("昵称应为 1 至 32 个字符");
    const QString name = trimmedWhiteSpace(nickname);
    if (name.isEmpty() || codePointCount(name) > 32)
        return lengthError;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return QStringLiteral("昵称包含无效字符");
    }
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u <= 0x1F || (u >= 0x7F && u <= 0x9F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return QStringLiteral("昵称不能包含控制字符");
    }
    return std::nullopt;
}

} // namespace core
