#pragma once

#include "core/json.h"

#include <QString>

namespace core {

// The one message of every over-budget text, argument, frame or answer of a streamed body.
inline const QString kModelContentTooLarge = QStringLiteral("模型协议内容超过安全上限");

// Throws core::ApiFailure "模型协议内容超过安全上限" when the text has more than limit UTF-8 bytes.
void modelBound(const QString &text, qint64 limit);

// Throws core::ApiFailure "模型协议内容超过安全上限" when the value's text (a string as it is,
// anything else as compact JSON) has more than limit UTF-8 bytes.
void modelBound(const Json &value, qint64 limit);

} // namespace core
