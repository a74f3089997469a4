#pragma once

#include "core/async.h"
#include "core/build_settings.h"
#include "core/clock.h"
#include "core/update/app_update_release.h"
#include "core/update/app_update_service.h"
#include "core/update/installed_app.h"
#include "core/update/native_update_installer.h"
#include "core/update/update_cancellation.h"
#include "preferences_store.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace core {

enum class AppUpdatePhase { Idle, Checking, Available, Downloading, Verifying, Ready, Installing, Opened, Failed };

// What the controller is built from; every member has the production default.
struct AppUpdateControllerOptions
{
    BuildSettings settings = buildSettings();
    DistributionUpdateTransport::ClientFactory clientFactory;
    UpdateTransportLimits transportLimits;
    UpdateServiceLimits serviceLimits;
    AppUpdateService::CacheFolder cacheFolder;
    InstalledApp::PackageInfoSource packageInfo;
    QString installerProgram = QStringLiteral("xdg-open");
    // Null: the system clock.
    const Clock *clock = nullptr;
    std::chrono::milliseconds firstCheckDelay{5000};
    std::chrono::milliseconds installedLoadLimit{10000};
};

// The self-update state machine: checks for a newer release a few seconds after start and on
// return to the foreground (at most daily after a success, hourly after a failure), lets the user
// download, prove and open the installer, remembers a postponed release and keeps the two update
// switches. It never downloads or installs on its own. One operation runs at a time.
class AppUpdateController : public QObject
{
    Q_OBJECT

public:
    static inline const QString kAutomaticKey = QStringLiteral("app-update.automatic");
    static inline const QString kPreviewsKey = QStringLiteral("app-update.previews");
    static inline const QString kAttemptKey = QStringLiteral("app-update.attempt");
    static inline const QString kCheckedKey = QStringLiteral("app-update.checked");
    static inline const QString kLastSuccessKey = QStringLiteral("app-update.last-success");
    static inline const QString kDismissedKey = QStringLiteral("app-update.dismissed");

    static constexpr qint64 kPauseAfterSuccessMs = 86400LL * 1000;
    static constexpr qint64 kPauseAfterFailureMs = 3600LL * 1000;
    static constexpr qint64 kProgressIntervalMs = 100;

    explicit AppUpdateController(platform::PreferencesStore &preferences,
                                 AppUpdateControllerOptions options = AppUpdateControllerOptions(),
                                 QObject *parent = nullptr);
    ~AppUpdateController() override;

    AppUpdatePhase phase() const { return m_phase; }
    std::optional<QString> errorCode() const { return m_errorCode; }
    const std::optional<AppUpdateRelease> &release() const { return m_release; }
    const std::optional<QString> &file() const { return m_file; }
    const std::optional<InstalledApp> &installed() const { return m_installed; }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    int promptRevision() const { return m_promptRevision; }
    bool isDisposed() const { return m_disposed; }

    bool busy() const;
    bool automatic() const;
    bool previews() const;
    // The end of the last successful check, in local time.
    std::optional<QDateTime> checkedAt() const;

    // Arms the first automatic check; later calls do nothing.
    void start();
    // An automatic check, when automatic checks are on and the pause since the last one passed.
    QCoro::Task<void> checkAutomatically();
    QCoro::Task<void> check(bool automaticCheck = false);
    QCoro::Task<void> download();
    QCoro::Task<void> install();
    // Cancels the operation under way, if any.
    void cancel();
    // Postpones tag (by default the offered release's) until a newer release appears.
    QCoro::Task<void> remindLater(std::optional<QString> tag = std::nullopt);
    QCoro::Task<void> setAutomatic(bool value);
    QCoro::Task<void> setPreviews(bool value);
    // Ends the controller: operations under way stop without changing state or notifying.
    void dispose();

signals:
    void changed();

private:
    void notify();
    qint64 nowMs() const;
    // Throws when the preferences could not keep value.
    QCoro::Task<void> store(QString key, platform::PreferenceValue value);
    void onProgress(qint64 received, qint64 total, bool verifying);

    platform::PreferencesStore &m_preferences;
    AppUpdateControllerOptions m_options;
    const Clock &m_clock;
    AppUpdateService m_service;
    NativeUpdateInstaller m_installer;

    std::optional<InstalledApp> m_installed;
    std::optional<AppUpdateRelease> m_release;
    std::optional<QString> m_file;
    AppUpdatePhase m_phase = AppUpdatePhase::Idle;
    std::optional<QString> m_errorCode;
    qint64 m_received = 0;
    qint64 m_total = 0;
    int m_promptRevision = 0;
    std::shared_ptr<UpdateCancellation> m_cancellation;
    QPointer<QTimer> m_startTimer;
    bool m_disposed = false;
    std::optional<qint64> m_lastProgressAt;
    AliveGuard m_alive;
};

} // namespace core
