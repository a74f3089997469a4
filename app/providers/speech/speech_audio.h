#pragma once

#include <QByteArray>
#include <QString>

namespace providers {

// Audio a speech service answered, with the format its bytes show ("wav" or "mp3"), whatever
// format was asked for.
struct SpeechAudio
{
    QByteArray bytes;
    QString format;

    bool operator==(const SpeechAudio &) const = default;
};

// The format of bytes: "wav" for a RIFF/WAVE file of at least 44 bytes, "mp3" for an ID3 tag or
// an MPEG frame sync; throws core::ApiFailure for anything else.
SpeechAudio sniffSpeechAudio(QByteArray bytes);

// The audio inside a provider's JSON answer: Base64 (possibly as a data address) or hexadecimal
// text under one of the members the providers use. Throws core::FormatError for malformed JSON,
// UTF-8 or Base64 and core::ApiFailure when no audio text is there.
QByteArray speechAudioFromJson(const QByteArray &body);

} // namespace providers
