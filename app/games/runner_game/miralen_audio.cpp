/*
 * Turns the runtime's sound hooks into queued operations on voices, with one queue for each sprite
 * name and sound. A play or stop raises the generation of its key at once, while the work itself
 * runs later from the event loop; a queued play that finds a newer generation gives up. Volume and
 * pause changes go through the same queues, so they take effect in the order they were called.
 * Queued work reaches the shared state through weak pointers and holds its voice by a shared one,
 * so it does not need the MiralenAudio object itself.
 */
#include "games/runner_game/miralen_audio.h"

#include "core/bundle_assets.h"
#include "core/failures.h"
#include "games/runner_game/miralen_runtime.h"
#include "services/audio_player.h"

#include <QUrl>

#include <algorithm>

namespace games {

namespace {

const QString kNotice = QStringLiteral("声音暂不可用，可继续游戏");

// Built from the sprite's name, not its address, so sprites with equal names share one voice for
// the same sound and cut each other off.
QString voiceKey(const MiralenSprite &sprite, const core::Json &sound)
{
    return sprite.name() + u':' + core::jsonScalarText(core::jsonMember(sound, "assetId"));
}

// Prefers "file" and falls back to "md5ext" when "file" is null.
QString soundFile(const core::Json &sound)
{
    const core::Json &file = core::jsonMember(sound, "file");
    return core::jsonScalarText(file.is_null() ? core::jsonMember(sound, "md5ext") : file);
}

} // namespace

MiralenPlayerVoice::MiralenPlayerVoice(std::shared_ptr<platform::AudioPlayers> players) : m_players(std::move(players))
{
}

// Defined here because the header only forward-declares AudioPlayer, and the unique_ptr needs the
// full type to delete it.
MiralenPlayerVoice::~MiralenPlayerVoice() = default;

platform::AudioPlayer &MiralenPlayerVoice::player()
{
    if (!m_player) {
        if (!m_players)
            throw core::StateError(QStringLiteral("No audio players"));
        m_player = m_players->create();
    }
    return *m_player;
}

// Looks at m_player directly, since going through player() would create one just to answer the
// question.
bool MiralenPlayerVoice::playing() const
{
    return m_player && m_player->state() == platform::AudioPlayerState::Playing;
}

bool MiralenPlayerVoice::paused() const
{
    return m_player && m_player->state() == platform::AudioPlayerState::Paused;
}

QCoro::Task<void> MiralenPlayerVoice::setVolume(double volume)
{
    player().setVolume(volume);
    co_return;
}

// Starts playback and then waits for whichever signal comes first, Playing or failed. Both open
// the same gate; the failure text tells afterwards which of them it was.
QCoro::Task<void> MiralenPlayerVoice::playAsset(QString path, double volume)
{
    const QString file = core::bundleAssetFile(QStringLiteral("assets/") + path);
    platform::AudioPlayer &audio = player();
    auto started = std::make_shared<core::Gate>();
    auto failure = std::make_shared<QString>();
    // Lives in the coroutine frame and is the receiver of both connections, so they end with this
    // call and a later state change does not touch the gate. They are made before play() so that a
    // signal sent from inside it is not missed.
    QObject context;
    QObject::connect(&audio, &platform::AudioPlayer::stateChanged, &context, [started](platform::AudioPlayerState state) {
        if (state == platform::AudioPlayerState::Playing && !started->isOpen())
            started->open();
    });
    // An empty message gets a text of its own, because the check at the end takes an empty string
    // to mean success.
    QObject::connect(&audio, &platform::AudioPlayer::failed, &context, [started, failure](const QString &message) {
        *failure = message.isEmpty() ? QStringLiteral("The sound could not play") : message;
        if (!started->isOpen())
            started->open();
    });
    audio.setSource(QUrl::fromLocalFile(file));
    audio.setVolume(volume);
    audio.play();
    // A player that reached Playing inside play() needs no wait.
    if (audio.state() != platform::AudioPlayerState::Playing)
        co_await *started;
    if (!failure->isEmpty())
        throw core::StateError(*failure);
}

QCoro::Task<void> MiralenPlayerVoice::pause()
{
    player().pause();
    co_return;
}

QCoro::Task<void> MiralenPlayerVoice::resume()
{
    player().play();
    co_return;
}

QCoro::Task<void> MiralenPlayerVoice::stop()
{
    if (m_player)
        m_player->stop();
    co_return;
}

// Drops the player but not its source, so a later call that needs one would create it again.
QCoro::Task<void> MiralenPlayerVoice::dispose()
{
    m_player.reset();
    co_return;
}

// The hooks capture this, so dispose() has to remove them before the object goes.
MiralenAudio::MiralenAudio(MiralenRuntime &runtime, VoiceFactory makeVoice, std::function<void(const QString &)> onNotice)
    : m_runtime(&runtime), m_makeVoice(std::move(makeVoice)), m_state(std::make_shared<State>())
{
    m_state->onNotice = std::move(onNotice);
    runtime.setSoundHooks([this](MiralenSprite &sprite, const core::Json &sound, bool) { play(sprite, sound); },
                          [this] { stop(); });
}

MiralenAudio::MiralenAudio(MiralenRuntime &runtime, std::shared_ptr<platform::AudioPlayers> players,
                           std::function<void(const QString &)> onNotice)
    : MiralenAudio(runtime, [players] { return std::make_unique<MiralenPlayerVoice>(players); }, std::move(onNotice))
{
}

MiralenAudio::~MiralenAudio()
{
    dispose();
}

void MiralenAudio::enqueue(const QString &key, std::function<QCoro::Task<void>()> operation)
{
    std::weak_ptr<State> weak = m_state;
    // Queued work starts from the event loop, never inside the call that queued it: two plays
    // of one frame are both queued before the first one looks at its generation.
    auto deferred = [operation = std::move(operation)]() -> QCoro::Task<void> {
        co_await core::delay(std::chrono::milliseconds(0));
        co_await operation();
    };
    // Only the first failure is shown: a notice that is already set keeps later ones silent, and
    // so does disposal.
    core::runDetached(m_state->queues.run(key, std::move(deferred)), [weak](std::exception_ptr) {
        const auto state = weak.lock();
        if (!state || state->disposed || !state->notice.isEmpty())
            return;
        state->notice = kNotice;
        if (state->onNotice)
            state->onNotice(kNotice);
    });
}

// With a master volume of 0.7, a sprite at 50 gives 0.35; one at 150 is clamped to 100 and gives
// 0.7.
double MiralenAudio::volumeFor(double spriteVolume) const
{
    return m_state->muted ? 0 : m_state->masterVolume * std::clamp(spriteVolume, 0.0, 100.0) / 100;
}

// The pointer may belong to a deleted clone, so it is only compared with the runtime's sprites and
// read once found there. A sprite that is gone counts as 100, which leaves the master volume
// alone.
double MiralenAudio::spriteVolume(const MiralenSprite *sprite) const
{
    if (!sprite || !m_runtime)
        return 100;
    const auto &sprites = m_runtime->sprites();
    const bool alive = std::any_of(sprites.begin(), sprites.end(), [sprite](const auto &s) { return s.get() == sprite; });
    return alive ? sprite->volume : 100;
}

// The generation rises here, at the call, and is compared later. Two plays of one key in a frame
// take generations 1 and 2; when the first operation runs it sees 2 and ends, so only the second
// sounds.
void MiralenAudio::play(MiralenSprite &sprite, const core::Json &sound)
{
    if (m_state->disposed)
        return;
    const QString key = voiceKey(sprite, sound);
    const quint64 generation = ++m_state->generations[key];
    Voice &entry = m_state->voices[key];
    if (!entry.voice)
        entry.voice = m_makeVoice();
    entry.sprite = &sprite;
    const std::shared_ptr<MiralenSoundVoice> voice = entry.voice;
    const QString path = QStringLiteral("game/") + soundFile(sound);
    const double volume = volumeFor(sprite.volume);
    std::weak_ptr<State> weak = m_state;
    enqueue(key, [weak, voice, key, generation, path, volume]() -> QCoro::Task<void> {
        const auto current = [weak, key, generation] {
            const auto state = weak.lock();
            return state && !state->disposed && state->generations.value(key) == generation;
        };
        // Repeated after each await, since a newer play, a stop or disposal can arrive while this
        // operation is suspended.
        if (!current())
            co_return;
        co_await voice->stop();
        if (!current())
            co_return;
        co_await voice->playAsset(path, volume);
        if (!current()) {
            co_await voice->stop();
            co_return;
        }
        // A sound started during a pause is paused right away, so that pause(false) finds it
        // paused and resumes it.
        if (const auto state = weak.lock(); state && state->paused)
            co_await voice->pause();
    });
}

// Raising the generation makes plays still waiting in the queue give up; the queued stop then
// silences what already sounds.
void MiralenAudio::stop()
{
    for (auto it = m_state->voices.begin(); it != m_state->voices.end(); ++it) {
        ++m_state->generations[it.key()];
        const std::shared_ptr<MiralenSoundVoice> voice = it->voice;
        enqueue(it.key(), [voice]() { return voice->stop(); });
    }
}

void MiralenAudio::pause(bool paused)
{
    m_state->paused = paused;
    std::weak_ptr<State> weak = m_state;
    for (auto it = m_state->voices.begin(); it != m_state->voices.end(); ++it) {
        const std::shared_ptr<MiralenSoundVoice> voice = it->voice;
        // The voice's state is read when the operation runs, not when it is queued, so resuming
        // does not restart a sound that had ended or been stopped.
        enqueue(it.key(), [weak, voice, paused]() -> QCoro::Task<void> {
            const auto state = weak.lock();
            if (!state || state->disposed)
                co_return;
            if (paused && voice->playing())
                co_await voice->pause();
            else if (!paused && voice->paused())
                co_await voice->resume();
        });
    }
}

// Muting only sets volumes to 0; sounds keep running and are heard again at their current position
// after unmuting.
void MiralenAudio::configure(bool muted, double volume)
{
    m_state->muted = muted;
    m_state->masterVolume = std::clamp(volume, 0.0, 1.0);
    syncVolumes();
}

void MiralenAudio::syncVolumes()
{
    for (auto it = m_state->voices.begin(); it != m_state->voices.end(); ++it) {
        const std::shared_ptr<MiralenSoundVoice> voice = it->voice;
        const double volume = volumeFor(spriteVolume(it->sprite));
        enqueue(it.key(), [voice, volume]() { return voice->setVolume(volume); });
    }
}

// The flag is set first so that plays already queued give up at their next check. The queued
// operations hold their own voice pointers, so the map can be cleared at once.
void MiralenAudio::dispose()
{
    if (m_state->disposed)
        return;
    m_state->disposed = true;
    if (m_runtime)
        m_runtime->setSoundHooks({}, {});
    for (auto it = m_state->voices.begin(); it != m_state->voices.end(); ++it) {
        const std::shared_ptr<MiralenSoundVoice> voice = it->voice;
        enqueue(it.key(), [voice]() { return voice->dispose(); });
    }
    m_state->voices.clear();
}

QCoro::Task<void> MiralenAudio::settled()
{
    const auto state = m_state;
    // Walks generations rather than voices because dispose() empties voices, while the generations
    // keep every key that was played. The keys are copied first, so a sound first played during
    // the wait is not waited for.
    for (const QString &key : state->generations.keys())
        co_await state->queues.settled(key);
}

} // namespace games
