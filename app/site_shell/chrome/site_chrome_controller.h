#pragma once

#include "core/appearance/site_notification_badge.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/site_room_access.h"
#include "site_shell/chrome/site_chrome_records.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace core {
class WindowLifecycle;
}

namespace site_shell {

// How often the chrome polls and how long it reuses what it read.
struct SiteChromeTiming
{
    std::chrono::milliseconds poll{60000};
    // Public settings read less than this long ago are reused.
    std::chrono::milliseconds settingsAge{30000};
};

// The state every site page shares and none owns: the signed-in user's unread notification
// count (polled while the window is in the foreground), the daily view the site counts its
// visitors by, the site's public settings, its filing record and the operators' one-time visit
// pop-up. One for the whole run; answers that arrive after a change of owner, origin or route,
// or after dispose, change nothing.
class SiteChromeController final : public core::SiteUnreadSource
{
    Q_OBJECT

public:
    using Timing = SiteChromeTiming;

    static constexpr int kMaxUnread = 2147483647;

    // lifecycle tells whether the window is in the foreground (unknown counts as visible);
    // it may be nullptr. Starts following the room at once.
    SiteChromeController(core::SiteRoomAccess room, core::WindowLifecycle *lifecycle,
                         const core::Clock &clock = core::Clock::system(), Timing timing = {},
                         QObject *parent = nullptr);
    ~SiteChromeController() override;

    // Loads the filing record, starts the poll, reads the count and records the view; once.
    void start();
    void dispose();

    // The name of the page route that became current ("/" for one without a name).
    void routeChanged(const QString &name);

    QCoro::Task<void> refreshUnread();
    // A count read elsewhere (a page that just read or marked notifications).
    void publishUnread(qint64 count);
    QCoro::Task<void> recordDailyView();
    // A copy of the site's public settings (a row); fails with the site client's ApiFailure
    // or "站点设置暂时无法读取".
    QCoro::Task<core::Json> publicSettings();
    QCoro::Task<void> loadBeian();
    // Closes the pop-up and remembers its signature as seen.
    void closeVisitPopup();
    void setVisible(bool visible);

    int unread() const { return m_unread; }
    int unreadCount() const override { return m_unread; }
    const SiteBeian &beian() const { return m_beian; }
    const std::optional<NativeVisitPopup> &visitPopup() const { return m_visitPopup; }
    const QString &owner() const { return m_owner; }
    const QString &routeName() const { return m_routeName; }
    bool isVisible() const { return m_visible; }
    // The date in UTC+8 with "visitor", or the scope ("admin" or "user") and the account id.
    QString dailyViewMarker() const;
    static QString viewStorageKey(const QString &origin);

    const core::SiteRoomAccess &room() const { return m_room; }

signals:
    void changed();

private:
    struct SharedRun;
    struct SettingsRead;

    void roomChanged();
    QString currentOwner() const;
    void notify();
    void setUnread(int count);
    void restartPoll();
    void armPoll();
    // Static: asks the token before anything is called on a controller that may be gone.
    static bool recordIsCurrent(const SiteChromeController *chrome, const core::AliveToken &alive, const QString &origin,
                                const QString &marker);

    QCoro::Task<void> readUnread(std::shared_ptr<SharedRun> run, QString owner, int generation);
    QCoro::Task<void> runDailyView(std::shared_ptr<SharedRun> run, QString key, QString origin, QString marker,
                                   QString routeName);
    QCoro::Task<bool> writeMarker(core::AliveToken alive, QString origin, QString marker);
    QCoro::Task<void> readSettings(std::shared_ptr<SettingsRead> read, QString origin, QString siteUrl);
    QCoro::Task<void> considerVisitPopup(int routeGeneration, QString origin);
    static void detach(QCoro::Task<void> task);

    core::SiteRoomAccess m_room;
    QPointer<core::WindowLifecycle> m_lifecycle;
    const core::Clock &m_clock;
    Timing m_timing;

    int m_unread = 0;
    SiteBeian m_beian;
    std::optional<NativeVisitPopup> m_visitPopup;

    QString m_owner;
    QString m_origin;
    QString m_routeName = QStringLiteral("/room");
    QString m_lastPath;
    bool m_wasLoading = false;
    bool m_started = false;
    bool m_disposed = false;
    bool m_visible = true;
    bool m_popupArmed = false;
    int m_unreadGeneration = 0;
    int m_settingsGeneration = 0;
    int m_routeGeneration = 0;
    QPointer<QTimer> m_pollTimer;
    std::shared_ptr<SharedRun> m_unreadRead;
    std::shared_ptr<SettingsRead> m_settingsRead;
    std::optional<core::Json> m_cachedSettings;
    qint64 m_cachedAtMicros = 0;
    QHash<QString, QString> m_recordedMarkers;
    QHash<QString, std::shared_ptr<SharedRun>> m_viewRecords;
    core::WriteChain m_markerWrites;
    QList<QMetaObject::Connection> m_roomConnections;
    QMetaObject::Connection m_lifecycleConnection;
    core::AliveGuard m_alive;
};

// Hands a freshly read unread count to the chrome controller above context, if any.
void publishSiteUnread(const QObject *context, qint64 count);

// The one SiteChromeController as the application context carries it (which also hands it to
// the notification badges as their unread source).
class SiteChromeScope
{
public:
    // The controller of the nearest scope, or nullptr; callers follow its changed().
    static SiteChromeController *maybeOf(const QObject *context);
};

} // namespace site_shell
