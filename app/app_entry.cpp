#include "app_entry.h"

#include "embedding/embedding.h"
#include "live2d_stage/bindings/speech_envelope.h"
#include "providers/speech/audio_voice.h"
#include "shell/app_main.h"

extern "C" Q_DECL_EXPORT int orvessa_app_main(QWidget *host, platform::Embedding *embedding)
{
    if (!host || !embedding)
        return 2;
    // Speech the voice cannot measure itself is measured by the character stage's native library.
    providers::AudioVoice::setEnvelopeDecoder(&live2d_stage::decodeSpeechEnvelope);
    return shell::main(host, *embedding);
}
