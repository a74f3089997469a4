// The audio players and recorders over Qt Multimedia, loaded by the platform library on first
// use so that start-up never maps the audio system.
#include "services/qt_audio_player.h"
#include "services/qt_audio_recorder.h"

extern "C" Q_DECL_EXPORT platform::AudioPlayers *orvessa_create_audio_players()
{
    return new platform::QtAudioPlayers;
}

extern "C" Q_DECL_EXPORT platform::AudioRecorders *orvessa_create_audio_recorders()
{
    return new platform::QtAudioRecorders;
}
