#pragma once

#include "core/json.h"
#include "core/redaction.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace providers {

class TurnConnection;

// What one request to the site's voice service carries and runs on.
struct OfficialVoiceCall
{
    std::shared_ptr<TurnConnection> connection;
    // "https://site.example" without a trailing "/".
    QString origin;
    std::optional<QString> cookie;
    QString account;
    // The service's own messages are shown; secrets in them are blanked first.
    core::Redaction redaction;
};

struct OfficialVoiceAnswer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// One exchange with the service: GET, or POST with body. The whole exchange, sending included,
// must end within limit (core::ReplyTimedOut); a body over its cap (24 MiB for audio, 256 KiB
// otherwise) fails with the service's "too large" message.
QCoro::Task<OfficialVoiceAnswer> officialVoiceExchange(const OfficialVoiceCall &call, QString path,
                                                       std::optional<core::Json> body, bool audio,
                                                       std::chrono::milliseconds limit);

// Throws core::ApiFailure for a status outside 200..299 (the service's message, redacted, when
// it gave one).
void checkOfficialVoiceStatus(const OfficialVoiceAnswer &answer, const core::Redaction &redaction);

// The "data" object of a successful JSON answer; ApiFailure otherwise.
core::Json officialVoiceData(const OfficialVoiceAnswer &answer);

} // namespace providers
