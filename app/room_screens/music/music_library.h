#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace core {
class Clock;
class Session;
class WindowLifecycle;
}

namespace room_screens {

struct MusicLibraryOptions
{
    // The QR code's poll: after it was shown or answered, and after a failed poll.
    std::chrono::milliseconds pollDelay{3000};
    std::chrono::milliseconds failedPollDelay{6000};
    // Whether the application is in the foreground; none (or an unknown state) counts as visible.
    QPointer<core::WindowLifecycle> lifecycle;
    // The QR code's expiry and the poll timers; the controller's clock when null.
    const core::Clock *clock = nullptr;
};

// The user's library of the music service, reached through the site's music proxy: a QR
// sign-in polled while the music panel is open, the signed-in profile, and pages of playlists,
// a playlist's tracks or a search. The sign-in lives in a music cookie that the site sets; it is
// kept in the keychain per site origin and account and handed to the site client, which sends
// it with every music request. Replies are tied to what started them (sign-in and browse
// generations, the account identity); a stale one is dropped. Emits changed() after every
// change, never after dispose().
class MusicLibrary final : public QObject
{
    Q_OBJECT

public:
    // Plays a library track with the list it came from; fails with core::ApiFailure.
    using PlayTrack = std::function<QCoro::Task<void>(core::Json track, core::Json rows)>;
    // Returns the player to the site tracks.
    using UseSiteTracks = std::function<void()>;

    static constexpr int kPageSize = 20;
    // The highest page offset the site accepts.
    static constexpr int kMaxOffset = 10000;
    static constexpr int kMaxQueryLength = 100;

    // controller must outlive the library.
    MusicLibrary(core::Session &controller, PlayTrack playTrack, UseSiteTracks useSiteTracks,
                 MusicLibraryOptions options = {}, QObject *parent = nullptr);
    ~MusicLibrary() override;

    // The signed-in profile ("id", "nickname", "avatar"), or none.
    const std::optional<core::Json> &profile() const { return m_profile; }
    bool isEnabled() const { return m_enabled; }
    // The pending QR sign-in ("url", "qrId", "expiresAt"), or none.
    const std::optional<core::Json> &qr() const { return m_qr; }
    // "", "waiting", or the site's last status ("scanned", "authorized", "expired", ...).
    const QString &qrStatus() const { return m_qrStatus; }
    bool isBusy() const { return m_busy; }
    const QString &error() const { return m_error; }
    bool isOpen() const { return m_open; }
    bool isDisposed() const { return m_disposed; }
    // "search" (before any browse), "playlists" or "playlist".
    const QString &view() const { return m_view; }
    const QString &query() const { return m_query; }
    void setQuery(const QString &query) { m_query = query; }
    const core::Json &tracks() const { return m_tracks; }
    const core::Json &playlists() const { return m_playlists; }
    const std::optional<core::Json> &selectedPlaylist() const { return m_selectedPlaylist; }
    // The offset of the page shown, as sent to the site.
    int offset() const { return m_offset; }
    qint64 total() const { return m_total; }
    bool hasMore() const { return m_more; }
    // Another page follows and the site would still serve it.
    bool hasNextPage() const { return m_more && m_offset + kPageSize <= kMaxOffset; }
    // The account the library belongs to: scope, expiry and session revision.
    QString identity() const;
    bool isPollScheduled() const { return m_pollTimer != nullptr; }

    // The panel opened (status read, polling resumed) or closed (QR code dropped, browse result
    // dropped).
    void setOpen(bool open);
    QCoro::Task<void> refresh();
    QCoro::Task<void> login();
    QCoro::Task<void> poll();
    void cancelQr();
    QCoro::Task<void> logout();
    // view: "playlists", "playlist" (selectedPlaylist, else the one opened before) or "search"
    // (query()). page: the item offset.
    QCoro::Task<void> browse(QString view, int page = 0, std::optional<core::Json> selectedPlaylist = std::nullopt);
    QCoro::Task<void> play(core::Json track);
    // One request under "/api/music"; the reply envelope. Fails with core::ApiFailure, 409 when
    // the account changed meanwhile (or, for "/qr" paths, the sign-in was abandoned).
    QCoro::Task<core::Json> request(QString path, QString method = QStringLiteral("GET"),
                                    std::optional<core::Json> body = std::nullopt);
    void dispose();

signals:
    void changed();

private:
    void notify();
    bool isVisible() const;
    void schedule(std::chrono::milliseconds delay);
    void cancelPoll();
    void failed(const std::exception_ptr &failure);
    // Signed out on the device only: profile and rows gone, the player back on the site tracks.
    void dropProfile();
    // Drops the browse under way; busy goes with it when that browse held it.
    void dropBrowse();
    void accountChanged();
    QCoro::Task<void> restoreCookie();
    QString keychainKey() const;
    const core::Clock &clock() const;

    core::Session &m_controller;
    PlayTrack m_playTrack;
    UseSiteTracks m_useSiteTracks;
    MusicLibraryOptions m_options;

    std::optional<core::Json> m_profile;
    bool m_enabled = true;
    std::optional<core::Json> m_qr;
    QString m_qrStatus;
    bool m_busy = false;
    // The browse under way holds busy.
    bool m_browsing = false;
    QString m_error;
    bool m_open = false;
    bool m_disposed = false;
    QString m_view = QStringLiteral("search");
    QString m_query;
    core::Json m_tracks = core::Json::array();
    core::Json m_playlists = core::Json::array();
    std::optional<core::Json> m_selectedPlaylist;
    int m_offset = 0;
    qint64 m_total = 0;
    bool m_more = false;
    qint64 m_signInGeneration = 0;
    qint64 m_browseGeneration = 0;
    QPointer<QTimer> m_pollTimer;
    QString m_owner;
    core::WriteChain m_cookieWrites;
    // Opened when the last cookie restore ended; every request waits for it.
    std::shared_ptr<core::Gate> m_restored;
    QMetaObject::Connection m_cookieConnection;
    core::AliveGuard m_alive;
};

} // namespace room_screens
