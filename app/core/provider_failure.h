#pragma once

#include "core/failures.h"

#include <QString>

namespace core {

// The failure for a provider's HTTP status: "<label>失败（HTTP <status>）：<hint>".
ApiFailure providerFailure(const QString &label, int statusCode,
                           const QString &parameterHint = QStringLiteral("请检查接口地址和请求参数"));

} // namespace core
