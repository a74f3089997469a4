/*
 * Declares the Qt Multimedia implementation of AudioPlayer and the factory that makes it, with
 * playback delegated to Qt objects and the reported state kept here.
 */
#pragma once

#include "audio_player.h"

class QAudioOutput;
class QMediaPlayer;

namespace platform {

// QMediaPlayer with its own QAudioOutput, which plays along with other applications' audio.
class QtAudioPlayer final : public AudioPlayer
{
    Q_OBJECT
public:
    QtAudioPlayer();
    ~QtAudioPlayer() override;

    void setSource(const QUrl &source) override;
    QUrl source() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    void setVolume(double volume) override;
    double volume() const override;
    void setLooping(bool looping) override;
    AudioPlayerState state() const override { return m_state; }
    qint64 position() const override;
    qint64 duration() const override;

private:
    void setState(AudioPlayerState state);

    // Both objects are children of this one, which deletes them, so they need no delete of their
    // own.
    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    // Kept separately because QMediaPlayer's playback state cannot tell a finished track from a
    // stopped one.
    AudioPlayerState m_state = AudioPlayerState::Stopped;
};

// Each call makes an independent player, owned by the caller.
class QtAudioPlayers final : public AudioPlayers
{
public:
    std::unique_ptr<AudioPlayer> create() override { return std::make_unique<QtAudioPlayer>(); }
};

} // namespace platform
