/*
 * Runs the update cycle as a state machine: check for a release, download it, verify the file and
 * hand it to the installer. Each step is a coroutine that sets m_phase, announces it through
 * changed and ends in a resting phase or in Failed with an error code. busy keeps these steps from
 * overlapping, while m_cancellation lets cancel and dispose reach the running one. Choices and
 * check times live in the preferences store. After a suspension the coroutines test an alive token
 * before touching members, because the controller may be gone by then.
 */
#include "core/update/app_update_controller.h"

#include "core/core_logging.h"
#include "core/failures.h"
#include "core/update/update_failure.h"
#include "platform_error.h"

#include <QLoggingCategory>
#include <QTimer>

namespace core {
namespace {

// Comparing tags as optionals lets "no release" differ from any release and equal itself.
std::optional<QString> tagOf(const std::optional<AppUpdateRelease> &release)
{
    if (!release)
        return std::nullopt;
    return release->tag;
}

} // namespace

// The initialisers read m_options because the parameter has been moved from. Members are
// initialised in declaration order, so m_options must be declared ahead of m_clock, m_service and
// m_installer.
AppUpdateController::AppUpdateController(platform::PreferencesStore &preferences, AppUpdateControllerOptions options,
                                         QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
    , m_service(DistributionUpdateTransport(m_options.settings, m_options.clientFactory, m_options.transportLimits),
                m_options.cacheFolder, m_options.serviceLimits, &m_clock)
    , m_installer(m_options.installerProgram)
{
}

AppUpdateController::~AppUpdateController()
{
    dispose();
}

bool AppUpdateController::busy() const
{
    switch (m_phase) {
    case AppUpdatePhase::Checking:
    case AppUpdatePhase::Downloading:
    case AppUpdatePhase::Verifying:
    case AppUpdatePhase::Installing:
        return true;
    default:
        return false;
    }
}

bool AppUpdateController::automatic() const
{
    return m_preferences.flag(kAutomaticKey).value_or(true);
}

// Without a stored choice, an installed prerelease opts in to previews; a version that does not
// parse counts as a stable one.
bool AppUpdateController::previews() const
{
    if (const std::optional<bool> stored = m_preferences.flag(kPreviewsKey))
        return *stored;
    const std::optional<AppVersion> own = AppVersion::parse(m_options.settings.fullVersion);
    return own && !own->prerelease().isEmpty();
}

std::optional<QDateTime> AppUpdateController::checkedAt() const
{
    const std::optional<qint64> checked = m_preferences.integer(kCheckedKey);
    if (!checked)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*checked).toLocalTime();
}

void AppUpdateController::start()
{
    // A pending timer makes a second call do nothing, so the first check is scheduled once.
    if (m_startTimer || m_disposed)
        return;
    m_startTimer = m_clock.callAfter(m_options.firstCheckDelay, this,
                                     [this] { runDetached(checkAutomatically(), logDroppedFailure(lcCore(), "update operation failed")); });
}

QCoro::Task<void> AppUpdateController::checkAutomatically()
{
    if (!automatic() || busy() || m_disposed)
        co_return;
    if (const std::optional<qint64> attempt = m_preferences.integer(kAttemptKey)) {
        // Only a stored false counts as a failure; a missing flag gets the pause used after
        // success.
        const bool lastFailed = m_preferences.flag(kLastSuccessKey) == std::optional<bool>(false);
        const qint64 pause = lastFailed ? kPauseAfterFailureMs : kPauseAfterSuccessMs;
        // A stored time in the future counts as too recent as well.
        if (nowMs() - *attempt < pause)
            co_return;
    }
    co_await check(true);
}

QCoro::Task<void> AppUpdateController::check(bool automaticCheck)
{
    if (busy() || m_disposed)
        co_return;
    // Taken before the first suspension. In the tests below alive comes first, since reading
    // m_disposed already needs a living object.
    const AliveToken alive = m_alive.token();
    auto cancellation = std::make_shared<UpdateCancellation>();
    m_cancellation = cancellation;
    m_phase = AppUpdatePhase::Checking;
    m_errorCode.reset();
    notify();

    std::exception_ptr failed;
    try {
        // Stored before any other work, so an attempt that is cut short still counts towards the
        // pause in checkAutomatically.
        co_await store(kAttemptKey, nowMs());
        if (!alive || m_disposed)
            co_return;
        // The installed version is read once and kept for later checks and for install; a failed
        // read leaves it empty, so the next check tries again.
        if (!m_installed) {
            QCoro::Task<std::optional<InstalledApp>> loading = withTimeout(
                InstalledApp::load(m_options.packageInfo, m_options.settings), m_options.installedLoadLimit);
            std::optional<InstalledApp> loaded = co_await std::move(loading);
            if (!alive || m_disposed)
                co_return;
            if (!loaded)
                throw TransportError(QStringLiteral("the installed version was not read in time"));
            m_installed = std::move(loaded);
        }
        cancellation->check();
        std::optional<AppUpdateRelease> found =
            co_await m_service.check(m_installed->version, previews(), cancellation);
        if (!alive || m_disposed)
            co_return;
        cancellation->check();
        // A downloaded file belongs to one tag. Finding the same tag again keeps the file and
        // leads to Ready; a different tag drops it and leads to Available.
        if (tagOf(found) != tagOf(m_release))
            m_file.reset();
        m_release = std::move(found);
        m_phase = !m_release ? AppUpdatePhase::Idle : m_file ? AppUpdatePhase::Ready : AppUpdatePhase::Available;
        co_await store(kCheckedKey, nowMs());
        if (!alive || m_disposed)
            co_return;
        co_await store(kLastSuccessKey, true);
        if (!alive || m_disposed)
            co_return;
        // A check the user asked for never raises the prompt, nor does a tag put off with
        // remindLater. The setting is read again because it may have been turned off during the
        // awaits.
        if (automaticCheck && automatic() && m_release && m_release->tag != m_preferences.text(kDismissedKey))
            ++m_promptRevision;
    } catch (...) {
        // A handler may not contain co_await, so the failure is carried out of it and the flag is
        // stored below.
        failed = std::current_exception();
    }

    std::exception_ptr writeFailure;
    if (failed) {
        if (!alive || m_disposed)
            co_return;
        m_errorCode = updateFailureCode(failed, QStringLiteral("network"));
        m_phase = AppUpdatePhase::Failed;
        try {
            co_await store(kLastSuccessKey, false);
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (!alive || m_disposed)
            co_return;
    }
    // The phase stops being busy before the last writes are awaited, so another operation may have
    // put its own token here by now. Only this call's token is cleared.
    if (m_cancellation == cancellation)
        m_cancellation.reset();
    // Listeners learn of the new phase before a failed write reaches the caller.
    notify();
    if (writeFailure)
        std::rethrow_exception(writeFailure);
}

// Needs a release from an earlier check. A failed download is not thrown to the caller: it ends in
// m_phase and m_errorCode.
QCoro::Task<void> AppUpdateController::download()
{
    if (!m_release || busy() || m_disposed)
        co_return;
    const AliveToken alive = m_alive.token();
    auto cancellation = std::make_shared<UpdateCancellation>();
    m_cancellation = cancellation;
    m_phase = AppUpdatePhase::Downloading;
    m_errorCode.reset();
    m_file.reset();
    m_received = 0;
    // The asset's size serves as the total until the first progress report brings its own.
    m_total = m_release->asset.size;
    m_lastProgressAt.reset();
    notify();

    try {
        // Named outside the co_await expression (docs/coroutines.md).
        AppUpdateService::Progress progress = [this, alive](qint64 received, qint64 total, bool verifying) {
            // The callback holds a plain this, so the token stops a report that arrives after the
            // controller is gone.
            if (alive)
                onProgress(received, total, verifying);
        };
        QCoro::Task<QString> downloading = m_service.download(*m_release, cancellation, std::move(progress));
        QString file = co_await std::move(downloading);
        if (!alive || m_disposed)
            co_return;
        cancellation->check();
        m_file = std::move(file);
        m_phase = AppUpdatePhase::Ready;
    } catch (...) {
        if (!alive || m_disposed)
            co_return;
        const QString code = updateFailureCode(std::current_exception(), QStringLiteral("storage"));
        // Cancelling is not an error: the release is kept and the phase returns to Available, from
        // where download can start again.
        if (code == QLatin1String("cancelled")) {
            m_phase = AppUpdatePhase::Available;
            m_errorCode.reset();
        } else {
            m_phase = AppUpdatePhase::Failed;
            m_errorCode = code;
        }
    }
    if (m_cancellation == cancellation)
        m_cancellation.reset();
    notify();
}

void AppUpdateController::onProgress(qint64 received, qint64 total, bool verifying)
{
    if (m_disposed)
        return;
    m_received = received;
    m_total = total;
    const AppUpdatePhase next = verifying ? AppUpdatePhase::Verifying : AppUpdatePhase::Downloading;
    const bool phaseChanged = next != m_phase;
    m_phase = next;
    const qint64 now = nowMs();
    // The numbers above are updated on every report, but listeners are told at most once per
    // interval. A phase change and the first report of a download, which finds m_lastProgressAt
    // empty, go out at once.
    if (!phaseChanged && m_lastProgressAt && now - *m_lastProgressAt < kProgressIntervalMs)
        return;
    m_lastProgressAt = now;
    notify();
}

QCoro::Task<void> AppUpdateController::install()
{
    if (!m_file || !m_release || !m_installed || busy() || m_disposed)
        co_return;
    const AliveToken alive = m_alive.token();
    auto cancellation = std::make_shared<UpdateCancellation>();
    m_cancellation = cancellation;
    m_phase = AppUpdatePhase::Verifying;
    m_errorCode.reset();
    notify();

    try {
        // A copy in the coroutine's frame, so the path stays valid across both awaits whatever
        // happens to m_file.
        const QString file = *m_file;
        // The file is verified again right before it is opened, since it may have changed on disk
        // since the download.
        co_await m_service.verify(file, *m_release, cancellation);
        if (!alive || m_disposed)
            co_return;
        cancellation->check();
        m_phase = AppUpdatePhase::Installing;
        notify();
        co_await m_installer.install(file);
        if (!alive || m_disposed)
            co_return;
        // Opened is not a busy phase and the file is kept, so install can be called again.
        m_phase = AppUpdatePhase::Opened;
    } catch (...) {
        if (!alive || m_disposed)
            co_return;
        const QString code = updateFailureCode(std::current_exception(), QStringLiteral("installer"));
        m_errorCode = code;
        m_phase = AppUpdatePhase::Failed;
        // The file no longer proves itself: only a new download may be opened.
        if (code == QLatin1String("integrity"))
            m_file.reset();
    }
    if (m_cancellation == cancellation)
        m_cancellation.reset();
    notify();
}

void AppUpdateController::cancel()
{
    // Only signals the token; the running coroutine sets the phase and notifies when it sees the
    // cancellation. With nothing running this does nothing.
    if (m_cancellation)
        m_cancellation->cancel(QStringLiteral("cancelled"));
}

QCoro::Task<void> AppUpdateController::remindLater(std::optional<QString> tag)
{
    const AliveToken alive = m_alive.token();
    // Without a tag the current release is meant; when there is none either, nothing is stored and
    // listeners are merely notified.
    if (!tag)
        tag = tagOf(m_release);
    std::exception_ptr writeFailure;
    if (tag) {
        try {
            co_await store(kDismissedKey, *tag);
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (!alive)
            co_return;
    }
    notify();
    if (writeFailure)
        std::rethrow_exception(writeFailure);
}

QCoro::Task<void> AppUpdateController::setAutomatic(bool value)
{
    const AliveToken alive = m_alive.token();
    std::exception_ptr writeFailure;
    try {
        co_await store(kAutomaticKey, value);
    } catch (...) {
        writeFailure = std::current_exception();
    }
    if (!alive)
        co_return;
    notify();
    // Turning the setting on starts a check that still respects the pause between attempts. It
    // runs detached, so the caller does not wait for it.
    if (value)
        runDetached(checkAutomatically(), logDroppedFailure(lcCore(), "update operation failed"));
    if (writeFailure)
        std::rethrow_exception(writeFailure);
}

QCoro::Task<void> AppUpdateController::setPreviews(bool value)
{
    if (busy() || m_disposed)
        co_return;
    const AliveToken alive = m_alive.token();
    std::exception_ptr writeFailure;
    try {
        co_await store(kPreviewsKey, value);
    } catch (...) {
        writeFailure = std::current_exception();
    }
    if (!alive)
        co_return;
    // The release was chosen under the old setting, so it and its file are dropped before the new
    // check. Passing false skips the pause and raises no prompt.
    m_release.reset();
    m_file.reset();
    notify();
    co_await check(false);
    if (writeFailure)
        std::rethrow_exception(writeFailure);
}

void AppUpdateController::dispose()
{
    if (m_disposed)
        return;
    // Set before cancelling, so nothing the cancellation triggers can notify or start new work.
    m_disposed = true;
    // Deleting the timer drops a first check that has not fired yet; a null pointer is fine here.
    delete m_startTimer;
    if (m_cancellation)
        m_cancellation->cancel(QStringLiteral("cancelled"));
    disconnect(this, &AppUpdateController::changed, nullptr, nullptr);
}

void AppUpdateController::notify()
{
    if (!m_disposed)
        emit changed();
}

qint64 AppUpdateController::nowMs() const
{
    // Whole milliseconds, rounded down: 1,234,567 microseconds give 1234.
    return m_clock.microsecondsSinceEpoch() / 1000;
}

// Turns a refused write into an exception, so callers handle it on the same path as other
// failures. Key and value are taken by value because they must outlive the suspension.
QCoro::Task<void> AppUpdateController::store(QString key, platform::PreferenceValue value)
{
    // Bound first, not awaited inside the condition (docs/coroutines.md).
    const bool stored = co_await m_preferences.setValue(key, std::move(value));
    if (!stored)
        throw platform::PlatformError(QStringLiteral("the preference was not stored: ") + key);
}

} // namespace core

#include "moc_app_update_controller.cpp"
