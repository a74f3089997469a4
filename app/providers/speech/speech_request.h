#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace core {
class RoomSettings;
}

namespace providers {

// One speech request as it goes on the wire: headers in the order they are sent, and a JSON body
// for POST (null for GET).
struct SpeechRequest
{
    QUrl url;
    QByteArray method = "POST";
    QList<QPair<QByteArray, QByteArray>> headers;
    core::Json body;

    QByteArray header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(const QByteArray &name);
};

// The "ttsProvider" option ("openai-compatible" when unset).
QString ttsProvider(const core::RoomSettings &settings);

// Whether the speech goes through the site's relay: a GPT-SoVITS server that is not on this
// machine always does (the relay reaches it; this client would need plain http to a remote host),
// every other provider when the settings ask for it.
bool ttsUsesProxy(const core::RoomSettings &settings);

// The speech address of the settings after the checks that need no network: the address rules,
// Fish Audio's settings, GPT-SoVITS's "/tts" form and a model name. Throws core::FormatError
// for an address the rules refuse and core::ApiFailure for the rest.
QUrl checkedSpeechEndpoint(const core::RoomSettings &settings);

// The provider's request for text at endpoint (from checkedSpeechEndpoint), or with relay the
// site's "/api/tts" request that carries it. Throws core::FormatError when the relay is used and
// the site address is refused.
SpeechRequest speechRequest(const core::RoomSettings &settings, const QString &text, const QUrl &endpoint, bool relay,
                            const std::optional<QString> &cookie);

// The language GPT-SoVITS reads text in: "ja" with kana, "zh" with CJK ideographs, "ko" with
// Hangul syllables, else "en".
QString detectSpeechLanguage(const QString &text);

// GPT-SoVITS's weight switch: "/set_gpt_weights" or "/set_sovits_weights" on the endpoint's
// server, with path as its only parameter.
QUrl gptSovitsWeightUrl(const QUrl &endpoint, const QString &setter, const QString &path);

// A query of name=value pairs, each value percent-encoded whole, so that no value can add,
// replace or cut off a parameter ("+" included, which servers read as a blank).
QString encodedQuery(const QList<QPair<QString, QString>> &parameters);

} // namespace providers
