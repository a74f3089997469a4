#pragma once

#include "core/json.h"
#include "room_context/wire/model_call.h"
#include "room_context/wire/model_failures.h"
#include "room_context/wire/model_frames.h"
#include "room_context/wire/wire_framer.h"

#include <QString>

namespace providers {

// The failure kinds of a model turn live beside the request rules (the site guide's completion
// check raises them too); they are the providers' vocabulary as well.
using room_context::ModelIncompleteFailure;
using room_context::ModelStreamInterrupted;
using room_context::RoomProviderRefusal;
using room_context::checkModelRefusal;
// So are the over-budget failure, the tool call and the stream framing: the tool-server client
// below the providers reads event streams and checks model tool calls too.
using room_context::FrameOptions;
using room_context::kModelContentTooLarge;
using room_context::ModelCall;
using room_context::modelBound;
using room_context::modelFrames;
using room_context::WireFrame;
using room_context::WireFramer;

// Throws core::ApiFailure "模型协议内容超过安全上限" when the value's text (a string as it is,
// anything else as compact JSON) has more than limit UTF-8 bytes.
void modelBound(const core::Json &value, qint64 limit);

// The text of a message content: a string as it is, or the "text" of its "text" and
// "output_text" parts joined; anything else gives "".
QString modelText(const core::Json &content);

// The status check every provider object passes: refusal, then an unfinished answer
// (ModelIncompleteFailure "模型回复未完整结束，请重试"), then an error object
// (core::ApiFailure "模型服务返回错误，请稍后重试").
void modelStatus(const core::Json &object);

} // namespace providers
