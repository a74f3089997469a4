#pragma once

#include "core/async.h"
#include "core/http_exchange.h"
#include "core/json.h"
#include "core/redaction.h"
#include "core/room_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;

namespace providers {

class TurnConnection;

// Time limits of an upload; tests shorten them.
struct DeepseekUploadTimings
{
    // Until the head of the official dashboard.
    std::chrono::milliseconds dashboardHead{15000};
    // Until the head of the upload's answer.
    std::chrono::milliseconds uploadHead{120000};
    // Between two pieces of an answer's body.
    std::chrono::milliseconds piece{120000};
};

// The client of DeepSeek's application service beside the chat: one file at a time to "/files"
// (a document the next message refers to by id), "/v1/tools/ocr" (text recognition) or
// "/v1/tools/asr" (speech recognition), in whichever connection the settings select (the site's
// official service, the site's proxy, or the service directly). Each upload has an HTTP client of
// its own; a new upload or cancel() closes the one under way.
class DeepseekClient
{
public:
    // The largest whole JSON answer read.
    static constexpr qint64 kJsonBytes = 4'194'304;
    // File size limits: the site's two routes and speech recognition, and the service directly.
    static constexpr qint64 kSiteFileBytes = 8'388'608;
    static constexpr qint64 kDirectFileBytes = 104'857'600;

    using Timings = DeepseekUploadTimings;

    explicit DeepseekClient(Timings timings = {}, core::NetworkManagerFactory networkFactory = {});
    ~DeepseekClient();
    DeepseekClient(const DeepseekClient &) = delete;
    DeepseekClient &operator=(const DeepseekClient &) = delete;

    // Sends bytes as the file name (of the caller's media type) to the tool path and gives the
    // service's answer object. accountId and sessionCookie are the signed-in site account's;
    // purpose goes along when given. Throws core::ApiFailure for settings without the extensions,
    // a file of 0 bytes or over the limit of its route, a gateway behind the site's proxy, a
    // missing sign-in or key, the official checks and the service's own refusal (readJson);
    // time-outs and broken connections throw what the HTTP helpers throw.
    QCoro::Task<core::Json> upload(core::RoomSettings settings, QString path, QByteArray bytes, QString fileName,
                                   QString mediaType, std::optional<QString> accountId,
                                   std::optional<QString> sessionCookie, std::optional<QString> purpose);
    // Closes the HTTP client of the upload under way, which then fails in its own send.
    void cancel();

    // The JSON object of an answer whose head has arrived, each piece of the body within
    // pieceLimit. Throws core::ApiFailure "接口响应过大" past kJsonBytes, core::FormatError
    // "接口返回格式无效" for a body that is not UTF-8 JSON and core::ApiFailure with the same text
    // for JSON that is not an object; for a status outside 200..299 or an "error" member, the
    // service's message (redacted; "DeepSeek 请求失败" when it gives none) with the status. Body
    // time-outs and broken connections throw what core::replyChunks throws.
    static QCoro::Task<core::Json> readJson(QPointer<QNetworkReply> reply, std::chrono::milliseconds pieceLimit,
                                            core::Redaction redaction);

private:
    Timings m_timings;
    core::NetworkManagerFactory m_networkFactory;
    std::shared_ptr<TurnConnection> m_connection;
    core::AliveGuard m_alive;
};

} // namespace providers
