#pragma once

#include "services/audio_player.h"
#include "services/audio_recorder.h"
#include "services/lazy_module.h"

#include <functional>
#include <memory>

namespace platform {

// A player that loads the audio module only when it is first given something to play: until
// then it keeps its volume and looping and reports itself stopped.
class LazyAudioPlayer final : public AudioPlayer
{
    Q_OBJECT

public:
    using Make = std::function<std::unique_ptr<AudioPlayer>()>;

    explicit LazyAudioPlayer(Make make);
    ~LazyAudioPlayer() override;

    void setSource(const QUrl &source) override;
    QUrl source() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    void setVolume(double volume) override;
    double volume() const override;
    void setLooping(bool looping) override;
    AudioPlayerState state() const override;
    qint64 position() const override;
    qint64 duration() const override;

    bool isLoaded() const { return m_player != nullptr; }

private:
    AudioPlayer &player();

    Make m_make;
    std::unique_ptr<AudioPlayer> m_player;
    double m_volume = 1.0;
    bool m_looping = false;
};

// Audio players from the Qt Multimedia module, loaded when the first player first plays.
class LazyAudioPlayers final : public AudioPlayers
{
public:
    LazyAudioPlayers();
    ~LazyAudioPlayers() override;
    std::unique_ptr<AudioPlayer> create() override;

private:
    AudioPlayers &players();

    LazyModule m_module;
    std::unique_ptr<AudioPlayers> m_players;
};

// Microphone recorders from the same module, loaded when the first recorder is made.
class LazyAudioRecorders final : public AudioRecorders
{
public:
    LazyAudioRecorders();
    ~LazyAudioRecorders() override;
    std::unique_ptr<AudioRecorder> create() override;

private:
    LazyModule m_module;
    std::unique_ptr<AudioRecorders> m_recorders;
};

} // namespace platform
