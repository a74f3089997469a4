#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class AudioPlayer;
class AudioPlayers;
} // namespace platform

namespace games {

class MiralenRuntime;
class MiralenSprite;

// One sound channel of the game. Every operation but the two state reads is asynchronous.
class MiralenSoundVoice
{
public:
    virtual ~MiralenSoundVoice() = default;
    virtual bool playing() const = 0;
    virtual bool paused() const = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    // Plays the bundle asset "assets/" + path and completes once playback has started.
    virtual QCoro::Task<void> playAsset(QString path, double volume) = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> resume() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

// A voice over one audio player of its own, made at the first need. The audio context (mixing
// with other sound, no audio focus) needs no setting on Linux: PulseAudio mixes every stream.
class MiralenPlayerVoice final : public MiralenSoundVoice
{
public:
    explicit MiralenPlayerVoice(std::shared_ptr<platform::AudioPlayers> players);
    ~MiralenPlayerVoice() override;

    bool playing() const override;
    bool paused() const override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> playAsset(QString path, double volume) override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> dispose() override;

private:
    platform::AudioPlayer &player();

    std::shared_ptr<platform::AudioPlayers> m_players;
    std::unique_ptr<platform::AudioPlayer> m_player;
};

// Plays the sounds of one runtime: one voice per sprite name and sound, every operation of a
// voice after the previous one, the newest of quick repeated plays winning.
class MiralenAudio
{
public:
    using VoiceFactory = std::function<std::unique_ptr<MiralenSoundVoice>()>;

    // Installs the runtime's sound hooks. onNotice shows the one failure notice.
    MiralenAudio(MiralenRuntime &runtime, VoiceFactory makeVoice, std::function<void(const QString &)> onNotice);
    MiralenAudio(MiralenRuntime &runtime, std::shared_ptr<platform::AudioPlayers> players,
                 std::function<void(const QString &)> onNotice);
    ~MiralenAudio();

    void play(MiralenSprite &sprite, const core::Json &sound);
    void stop();
    void pause(bool paused);
    void configure(bool muted, double volume);
    void syncVolumes();
    void dispose();

    double masterVolume() const { return m_state->masterVolume; }
    bool muted() const { return m_state->muted; }
    bool isPaused() const { return m_state->paused; }
    bool isDisposed() const { return m_state->disposed; }
    const QString &notice() const { return m_state->notice; }
    // Completes once every operation queued for now has run.
    QCoro::Task<void> settled();

private:
    struct Voice
    {
        std::shared_ptr<MiralenSoundVoice> voice;
        // The sprite that played last; looked up in the runtime before use (a clone may be gone).
        const MiralenSprite *sprite = nullptr;
    };
    // Outlives this object while queued operations still run.
    struct State
    {
        double masterVolume = 0.7;
        bool muted = false;
        bool paused = false;
        bool disposed = false;
        QString notice;
        QHash<QString, Voice> voices;
        QHash<QString, quint64> generations;
        core::WriteChain queues;
        std::function<void(const QString &)> onNotice;
    };

    void enqueue(const QString &key, std::function<QCoro::Task<void>()> operation);
    double volumeFor(double spriteVolume) const;
    double spriteVolume(const MiralenSprite *sprite) const;

    QPointer<MiralenRuntime> m_runtime;
    VoiceFactory m_makeVoice;
    std::shared_ptr<State> m_state;
};

} // namespace games
