#pragma once

#include "core/async.h"
#include "core/json.h"
#include "room_screens/music/music_library.h"
#include "room_screens/music/music_playback_order.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace core {
class Session;
}

namespace platform {
class AudioPlayer;
class AudioPlayers;
}

namespace room_screens {

struct RoomMusicOptions
{
    // How long a track may take to load before its selection fails.
    std::chrono::milliseconds loadLimit{30000};
    // The shuffle's random source; a securely seeded one when unset.
    std::optional<QRandomGenerator> random;
    MusicLibraryOptions library;
};

// The application's background music: one player over the site tracks (the reference data's
// "music" rows, played from the site) or a page of the user's music library, with a current
// track, a volume and a playback mode kept in the draft "room-music". Player commands that
// change or stop the source run one after another in the order they were issued; a newer
// selection, a cancel or dispose() makes what an older one still does a no-op. The room
// controller suspends it while another feature needs the audio (suspend()). Emits changed()
// after every change, never after dispose().
class RoomMusic final : public QObject
{
    Q_OBJECT

public:
    static constexpr double kDefaultVolume = 0.72;
    static inline const QString kDraftKey = QStringLiteral("room-music");

    // session and players must outlive the music. Nothing plays or is read yet.
    RoomMusic(core::Session &session, platform::AudioPlayers &players, RoomMusicOptions options = {},
              QObject *parent = nullptr);
    ~RoomMusic() override;

    MusicLibrary &library() const { return *m_library; }
    // The current list: the site tracks or a library page (objects).
    const core::Json &tracks() const { return m_tracks; }
    const core::Json &siteTracks() const { return m_siteTracks; }
    int index() const { return m_index; }
    // The current track's "title", else its "name"; "" without tracks.
    QString currentTitle() const;
    bool isRemote() const { return m_remote; }
    bool isPlaying() const { return m_playing; }
    bool isLoading() const { return m_loading; }
    MusicPlaybackMode mode() const { return m_mode; }
    double volume() const { return m_volume; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    const QString &error() const { return m_error; }
    bool isSuspended() const { return m_suspended; }
    bool isDisposed() const { return m_disposed; }

    // Restores index, mode and volume from the draft; starts nothing.
    QCoro::Task<void> load();
    // Back to the site tracks, stopped at the first (nothing happens while they are the list).
    void useLocal();
    // Plays a library track with the list it came from (its first 100 rows). Fails with
    // core::ApiFailure when the library is signed out or the track is not among those rows.
    QCoro::Task<void> selectRemote(core::Json track, core::Json rows);
    // Makes index (modulo the list length) current and plays it. Never throws.
    QCoro::Task<void> select(int index);
    // automatic: the track ended by itself.
    QCoro::Task<void> next(bool automatic = false);
    QCoro::Task<void> previous();
    // Plays, pauses, resumes, or cancels a load.
    QCoro::Task<void> toggle();
    QCoro::Task<void> seek(double milliseconds);
    QCoro::Task<void> setMode(MusicPlaybackMode mode);
    QCoro::Task<void> setVolume(double volume);
    // true pauses for another feature's audio; false resumes what was playing or loading then.
    QCoro::Task<void> suspend(bool suspended);
    // Made on first use.
    platform::AudioPlayer &player();
    void dispose();

signals:
    void changed();

private:
    void notify();
    bool isCurrent(qint64 generation) const { return !m_disposed && generation == m_generation; }
    int count() const { return int(m_tracks.size()); }
    QCoro::Task<QUrl> addressOf(core::Json row, bool remote);
    // Runs in the player chain: stops, sets the source and waits until it loaded.
    QCoro::Task<void> startPlayer(QUrl address, qint64 generation);
    // Appends an operation to the player chain; it is skipped once the music is gone.
    template<typename Operation>
    QCoro::Task<void> chained(Operation operation);
    void chainDetached(void (platform::AudioPlayer::*command)());
    QCoro::Task<void> persist();

    core::Session &m_session;
    platform::AudioPlayers &m_players;
    RoomMusicOptions m_options;
    std::unique_ptr<MusicLibrary> m_library;
    MusicPlaybackOrder m_order;
    MusicPlaybackMode m_mode = MusicPlaybackMode::Loop;
    bool m_remote = false;
    qint64 m_generation = 0;
    core::WriteChain m_chain;
    core::Json m_siteTracks;
    core::Json m_tracks;
    std::unique_ptr<platform::AudioPlayer> m_player;
    int m_index = 0;
    bool m_playing = false;
    bool m_loading = false;
    bool m_disposed = false;
    double m_volume = kDefaultVolume;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    QString m_error;
    bool m_suspended = false;
    bool m_resumeAfterSuspend = false;
    core::AliveGuard m_alive;
};

} // namespace room_screens
