#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

namespace platform {

enum class AudioPlayerState { Stopped, Playing, Paused, Completed };

// One audio player. Releasing it is destroying it.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A local file, or an http or https address; loading starts at once (see loaded()), also
    // when it is the source already set.
    virtual void setSource(const QUrl &source) = 0;
    virtual QUrl source() const = 0;
    // Plays the source from the current position (from the start after it completed).
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops and goes back to the start.
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) = 0;
    // 0 (silent) to 1; other values are clamped.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
    virtual void setLooping(bool looping) = 0;

    virtual AudioPlayerState state() const = 0;
    virtual qint64 position() const = 0;
    // 0 while unknown.
    virtual qint64 duration() const = 0;

signals:
    void stateChanged(platform::AudioPlayerState state);
    // From time to time while playing, and after a seek.
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // The source set last is loaded far enough to play; a source that cannot load reports
    // failed() instead.
    void loaded();
    // The source played to its end (never while looping).
    void completed();
    void failed(const QString &message);
};

// Makes audio players. Nothing of the audio system loads before the first player.
class AudioPlayers
{
public:
    virtual ~AudioPlayers() = default;
    virtual std::unique_ptr<AudioPlayer> create() = 0;
};

} // namespace platform
