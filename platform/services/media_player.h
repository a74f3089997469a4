#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <memory>

class QWidget;

namespace platform {

// One player of video and audio files and streams. Releasing it is destroying it.
class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens an address (a file or an http or https stream, with extra request headers) and,
    // unless told otherwise, starts playing by itself.
    virtual void open(const QUrl &url, const QHash<QByteArray, QByteArray> &headers = {}, bool autoplay = true) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    // 0 to 1.
    virtual void setVolume(double volume) = 0;
    virtual bool isPlaying() const = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    // A view that shows the video (letter-boxed on black, centred) with playback controls;
    // owned by parent. Frames are drawn while the view is shown.
    virtual QWidget *createVideoView(QWidget *parent) = 0;

signals:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void completed();
    void errorOccurred(const QString &message);
};

// Makes media players. The player library loads when first asked for, never before.
class MediaPlayers
{
public:
    virtual ~MediaPlayers() = default;
    // Throws PlatformError when the player library cannot be loaded.
    virtual QCoro::Task<void> ensureInitialized() = 0;
    virtual std::unique_ptr<MediaPlayer> create() = 0;
    virtual bool isLoaded() const = 0;
};

} // namespace platform
