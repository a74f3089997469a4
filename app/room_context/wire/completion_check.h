#pragma once

#include "core/json.h"

namespace room_context {

// The check of a whole, non-streamed completion for callers that send no tools: throws
// RoomProviderRefusal, core::ApiFailure "模型服务返回错误，请检查配置", or ModelIncompleteFailure
// "模型回复未完整结束，请重试" for a cut-off answer or one that stopped to call a tool.
void validateCompletion(const core::Json &completion);

} // namespace room_context
