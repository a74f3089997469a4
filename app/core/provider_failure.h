#pragma once

#include "core/failures.h"
#include "core/json.h"

#include <QString>

#include <optional>

namespace core {

// The failure for a provider's HTTP status: "<label>失败（HTTP <status>）：<hint>".
ApiFailure providerFailure(const QString &label, int statusCode,
                           const QString &parameterHint = QStringLiteral("请检查接口地址和请求参数"));

// The shown name of a user in a site payload: "nickname" then "username" (or, with a prefix,
// "<prefix>_nickname", "<prefix>_username" and "<prefix>"), else the fallback.
QString userDisplayName(const Json &user, const QString &prefix = {},
                        const QString &fallback = QStringLiteral("访客"));

// Why a chosen nickname is refused, or nothing when it is acceptable.
std::optional<QString> nicknameError(const QString &nickname);

} // namespace core
