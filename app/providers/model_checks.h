#pragma once

#include "core/json.h"

#include <QString>

namespace providers {

// The text of a message content: a string as it is, or the "text" of its "text" and
// "output_text" parts joined; anything else gives "".
QString modelText(const core::Json &content);

// The status check every provider object passes: refusal, then an unfinished answer
// (ModelIncompleteFailure "模型回复未完整结束，请重试"), then an error object
// (core::ApiFailure "模型服务返回错误，请稍后重试").
void modelStatus(const core::Json &object);

} // namespace providers
