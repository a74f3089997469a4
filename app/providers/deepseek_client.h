#pragma once

#include "core/json.h"
#include "core/redaction.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <chrono>

class QNetworkReply;

namespace providers {

// The client of DeepSeek's application service beside the chat: whole JSON answers for now.
class DeepseekClient
{
public:
    // The largest whole JSON answer read.
    static constexpr qint64 kJsonBytes = 4'194'304;

    // The JSON object of an answer whose head has arrived, each piece of the body within
    // pieceLimit. Throws core::ApiFailure "接口响应过大" past kJsonBytes, core::FormatError
    // "接口返回格式无效" for a body that is not UTF-8 JSON and core::ApiFailure with the same text
    // for JSON that is not an object; for a status outside 200..299 or an "error" member, the
    // service's message (redacted; "DeepSeek 请求失败" when it gives none) with the status. Body
    // time-outs and broken connections throw what core::replyChunks throws.
    static QCoro::Task<core::Json> readJson(QPointer<QNetworkReply> reply, std::chrono::milliseconds pieceLimit,
                                            core::Redaction redaction);
};

} // namespace providers
