#pragma once

#include "services/media_player.h"

#include <QPointer>

struct mpv_handle;

namespace platform {

class MpvVideoView;

// A media player over libmpv's client API. mpv reads no configuration, scripts or bindings of
// the user's; audio falls back to silence when there is no device; video is drawn by mpv's
// software renderer into the view, so it works on any Qt platform.
class MpvMediaPlayer final : public MediaPlayer
{
    Q_OBJECT
public:
    // Throws PlatformError when mpv cannot start.
    MpvMediaPlayer();
    ~MpvMediaPlayer() override;

    void open(const QUrl &url, const QHash<QByteArray, QByteArray> &headers, bool autoplay) override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    void setVolume(double volume) override;
    bool isPlaying() const override { return m_playing; }
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_duration; }
    // One view at a time: a new view takes the picture from the previous one, which is closed.
    QWidget *createVideoView(QWidget *parent) override;

    // The addresses mpv is allowed to open: local files and http or https streams.
    static bool isPlayableAddress(const QUrl &url);

private:
    static void wakeUp(void *context);
    void drainEvents();
    void updatePlaying();

    mpv_handle *m_mpv = nullptr;
    QPointer<MpvVideoView> m_view;
    bool m_loaded = false;
    bool m_paused = true;
    bool m_playing = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
};

class MpvMediaPlayers final : public MediaPlayers
{
public:
    QCoro::Task<void> ensureInitialized() override;
    std::unique_ptr<MediaPlayer> create() override;
    bool isLoaded() const override { return true; }
};

} // namespace platform
