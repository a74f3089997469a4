#pragma once

#include "core/json.h"
#include "core/room_settings.h"
#include "room_context/wire/model_call.h"

namespace room_context {

// The room's two tool definitions for the model, in offering order: "web_search", then
// "understand_image". Each is {"name", "description", "inputSchema"}.
const core::Json &roomModelToolDefinitions();

// The definitions offered for a turn: none unless tools are on and an endpoint is set; the
// allowed ones, "understand_image" only when the turn has an image.
core::Json allowedRoomModelTools(const core::RoomSettings &settings, bool hasImage);

// The checked arguments of a tool call of the model. Throws core::ApiFailure "模型工具未授权"
// for a name that is not one of the room's tools, the decoder's core::FormatError for arguments
// that are not JSON, and core::ApiFailure "模型工具参数无效" for arguments breaking the schema.
core::Json roomModelArguments(const ModelCall &call);

} // namespace room_context
