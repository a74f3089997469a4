/*
 * Stands in for the audio module's players and recorders so that the module loads on demand.
 * LazyAudioPlayers hands out a LazyAudioPlayer at once; its first setSource() or play() calls the
 * stored maker, which goes back to the factory, loads the module and builds the real player. From
 * then on calls and signals pass straight through. Recorders take a shorter path: create() itself
 * loads the module and returns the module's own recorder.
 */
#include "lazy_audio.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

const QString kAudioModule = QStringLiteral("liborvessa_platform_audio.so");

using CreateAudioPlayers = AudioPlayers *(*)();
using CreateAudioRecorders = AudioRecorders *(*)();

} // namespace

LazyAudioPlayer::LazyAudioPlayer(Make make) : m_make(std::move(make)) {}

LazyAudioPlayer::~LazyAudioPlayer() = default;

// Builds the real player on first need. If the maker throws, m_player stays null and the next call
// tries again.
AudioPlayer &LazyAudioPlayer::player()
{
    if (!m_player) {
        m_player = m_make();
        // Replays settings made before the player existed, ahead of the connections, so signals
        // the setters emit directly are not forwarded.
        m_player->setVolume(m_volume);
        m_player->setLooping(m_looping);
        AudioPlayer *made = m_player.get();
        // Signal-to-signal connections let callers connect to this object before the real player
        // exists and still hear from it later.
        connect(made, &AudioPlayer::stateChanged, this, &AudioPlayer::stateChanged);
        connect(made, &AudioPlayer::positionChanged, this, &AudioPlayer::positionChanged);
        connect(made, &AudioPlayer::durationChanged, this, &AudioPlayer::durationChanged);
        connect(made, &AudioPlayer::loaded, this, &AudioPlayer::loaded);
        connect(made, &AudioPlayer::completed, this, &AudioPlayer::completed);
        connect(made, &AudioPlayer::failed, this, &AudioPlayer::failed);
    }
    return *m_player;
}

void LazyAudioPlayer::setSource(const QUrl &source)
{
    player().setSource(source);
}

QUrl LazyAudioPlayer::source() const
{
    return m_player ? m_player->source() : QUrl();
}

void LazyAudioPlayer::play()
{
    player().play();
}

void LazyAudioPlayer::pause()
{
    if (m_player)
        m_player->pause();
}

void LazyAudioPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

// A seek before the real player exists is dropped, not remembered: seek(5000) followed by
// setSource() does not start at five seconds.
void LazyAudioPlayer::seek(qint64 positionMs)
{
    if (m_player)
        m_player->seek(positionMs);
}

void LazyAudioPlayer::setVolume(double volume)
{
    // NaN is tested first because std::clamp would hand it back unchanged. The kept value answers
    // volume() until the real player exists: 1.4 is kept as 1.0, NaN as 0.
    m_volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    if (m_player)
        m_player->setVolume(volume);
}

double LazyAudioPlayer::volume() const
{
    return m_player ? m_player->volume() : m_volume;
}

void LazyAudioPlayer::setLooping(bool looping)
{
    m_looping = looping;
    if (m_player)
        m_player->setLooping(looping);
}

AudioPlayerState LazyAudioPlayer::state() const
{
    return m_player ? m_player->state() : AudioPlayerState::Stopped;
}

qint64 LazyAudioPlayer::position() const
{
    return m_player ? m_player->position() : 0;
}

qint64 LazyAudioPlayer::duration() const
{
    return m_player ? m_player->duration() : 0;
}

LazyAudioPlayers::LazyAudioPlayers() : m_module(kAudioModule) {}

LazyAudioPlayers::~LazyAudioPlayers() = default;

AudioPlayers &LazyAudioPlayers::players()
{
    // resolve() throws before m_players is set, so a failed load leaves the factory empty and a
    // later call retries.
    if (!m_players) {
        const auto make = reinterpret_cast<CreateAudioPlayers>(m_module.resolve("orvessa_create_audio_players"));
        m_players.reset(make());
    }
    return *m_players;
}

std::unique_ptr<AudioPlayer> LazyAudioPlayers::create()
{
    // A player must not outlive the factory that made it; services live for the whole run.
    return std::make_unique<LazyAudioPlayer>([this] { return players().create(); });
}

LazyAudioRecorders::LazyAudioRecorders() : m_module(kAudioModule) {}

LazyAudioRecorders::~LazyAudioRecorders() = default;

std::unique_ptr<AudioRecorder> LazyAudioRecorders::create()
{
    if (!m_recorders) {
        const auto make = reinterpret_cast<CreateAudioRecorders>(m_module.resolve("orvessa_create_audio_recorders"));
        m_recorders.reset(make());
    }
    return m_recorders->create();
}

} // namespace platform

#include "moc_lazy_audio.cpp"

// The interfaces have no source of their own.
#include "moc_audio_player.cpp"
#include "moc_audio_recorder.cpp"
