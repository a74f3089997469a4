#pragma once

#include "providers/speech/wav_envelope.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>

namespace live2d_stage {

// The voice's envelope decoder: the native envelope of audio the voice cannot measure itself.
QCoro::Task<std::optional<providers::WavEnvelope>> decodeSpeechEnvelope(QByteArray audio);

} // namespace live2d_stage
