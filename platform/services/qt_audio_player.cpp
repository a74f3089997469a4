/*
 * Plays audio through QMediaPlayer and translates its signals into the AudioPlayer ones. The
 * player's playback state and media status are merged into m_state, which adds a Completed state
 * that Qt's playback state lacks. Changes to it go through setState(), which suppresses repeats.
 * Completed affects later calls: play() rewinds from it, and stop() or a new source clears it.
 */
#include "qt_audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <algorithm>
#include <cmath>

namespace platform {

QtAudioPlayer::QtAudioPlayer() : m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        switch (state) {
        case QMediaPlayer::PlayingState:
            setState(AudioPlayerState::Playing);
            break;
        case QMediaPlayer::PausedState:
            setState(AudioPlayerState::Paused);
            break;
        case QMediaPlayer::StoppedState:
            // The end of the media is reported through mediaStatusChanged, which may come first.
            if (m_state != AudioPlayerState::Completed)
                setState(AudioPlayerState::Stopped);
            break;
        }
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // Both statuses count as ready, so loaded() can be emitted more than once for one source.
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
            emit loaded();
            return;
        }
        // Completion is reported for a single pass only; with looping on, loops() is Infinite and
        // the end of the media is no end of playback.
        if (status == QMediaPlayer::EndOfMedia && m_player->loops() == 1) {
            setState(AudioPlayerState::Completed);
            emit completed();
        }
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &AudioPlayer::durationChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        if (error == QMediaPlayer::NoError)
            return;
        // The state changes before failed() is emitted, so a handler that asks for state() already
        // sees Stopped.
        setState(AudioPlayerState::Stopped);
        emit failed(text.isEmpty() ? QStringLiteral("audio playback failed") : text);
    });
}

QtAudioPlayer::~QtAudioPlayer()
{
    // Stop before the output goes, so the backend never writes to a released sink.
    m_player->stop();
}

void QtAudioPlayer::setState(AudioPlayerState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void QtAudioPlayer::setSource(const QUrl &source)
{
    // QMediaPlayer ignores the source it already has, which would leave a replay unloaded.
    if (m_player->source() == source)
        m_player->setSource(QUrl());
    m_player->setSource(source);
    // Clears a Completed left by the previous source, so the next play() does not take its rewind
    // branch.
    setState(AudioPlayerState::Stopped);
}

QUrl QtAudioPlayer::source() const
{
    return m_player->source();
}

void QtAudioPlayer::play()
{
    // Playing after the end starts over from 0, whereas playing after a pause continues where it
    // was.
    if (m_state == AudioPlayerState::Completed)
        m_player->setPosition(0);
    m_player->play();
}

void QtAudioPlayer::pause()
{
    m_player->pause();
}

void QtAudioPlayer::stop()
{
    m_player->stop();
    // Needed after completion: the backend has already stopped and the handler above keeps
    // Completed, so this call is what turns it into Stopped.
    setState(AudioPlayerState::Stopped);
}

void QtAudioPlayer::seek(qint64 positionMs)
{
    // Negative targets go to the start: -200 becomes 0.
    m_player->setPosition(std::max<qint64>(0, positionMs));
}

void QtAudioPlayer::setVolume(double volume)
{
    // NaN becomes silence, since std::clamp would pass it through; 1.7 is limited to 1.0.
    m_output->setVolume(std::isnan(volume) ? 0.0f : float(std::clamp(volume, 0.0, 1.0)));
}

double QtAudioPlayer::volume() const
{
    return m_output->volume();
}

void QtAudioPlayer::setLooping(bool looping)
{
    m_player->setLoops(looping ? QMediaPlayer::Infinite : 1);
}

qint64 QtAudioPlayer::position() const
{
    return m_player->position();
}

qint64 QtAudioPlayer::duration() const
{
    return m_player->duration();
}

} // namespace platform

#include "moc_qt_audio_player.cpp"
