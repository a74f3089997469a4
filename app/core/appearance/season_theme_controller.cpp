/*
 * Decides which season is worn and keeps that answer current as days pass. The mode, the
 * hemisphere and the last clock reading together give the season, which is computed on demand and
 * not stored. Everything that may move the date, such as the midnight timer, window metrics or a
 * return to the foreground, leads to refresh, which takes a new reading and arms the timer again.
 * A choice, whether made now or loaded from storage, sets the fields first and then refreshes.
 */
#include "core/appearance/season_theme_controller.h"

#include "core/app_context.h"
#include "core/appearance/window_lifecycle.h"
#include "core/clock.h"
#include "core/core_logging.h"
#include "core/failures.h"
#include "core/json.h"

#include <algorithm>

namespace core {

namespace {

// Bounds for one wait: 200 ms before midnight still waits a full second, and on a 25-hour day the
// timer fires early and refresh arms it for the rest.
constexpr qint64 kMinimumTimerMs = 1000;
constexpr qint64 kMaximumTimerMs = 24LL * 60 * 60 * 1000;

} // namespace

SeasonThemeController::SeasonThemeController(DeviceRoomStorage &storage, WindowLifecycle *lifecycle,
                                             QObject *parent)
    : SeasonThemeController(deviceDrafts(storage), lifecycle, Clock::system(), QTimeZone::systemTimeZone(), parent)
{
}

// The clock is held by reference and must outlive the controller.
SeasonThemeController::SeasonThemeController(std::shared_ptr<DraftAccess> drafts, WindowLifecycle *lifecycle,
                                             const Clock &clock, QTimeZone zone, QObject *parent)
    : StoredChoiceController(std::move(drafts), QStringLiteral("orvessa_season_theme_v1"), parent)
    , m_clock(clock)
    , m_zone(std::move(zone))
    , m_lifecycle(lifecycle)
    , m_midnight(this)
{
    m_midnight.setObjectName(QStringLiteral("midnightTimer"));
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, &SeasonThemeController::refresh);
    if (lifecycle) {
        connect(lifecycle, &WindowLifecycle::metricsChanged, this, &SeasonThemeController::refresh);
        // Coming back to the foreground re-checks the date: the timer was not re-armed while
        // the application was away, and midnight may have passed meanwhile.
        connect(lifecycle, &WindowLifecycle::foregroundChanged, this, [this](bool foreground) {
            if (foreground)
                refresh();
        });
    }
    // refresh compares with the season at m_now, so m_now needs a real date before the first call.
    m_now = currentLocal();
    refresh();
}

bool SeasonThemeController::isMode(const QString &mode)
{
    return mode == QLatin1String("auto") || seasonFromName(mode).has_value();
}

SiteSeason SeasonThemeController::season() const
{
    if (m_mode == QLatin1String("auto"))
        return calendarSeason(m_now, m_southern);
    return seasonFromName(m_mode).value_or(SiteSeason::Spring);
}

QDateTime SeasonThemeController::currentLocal() const
{
    return QDateTime::fromMSecsSinceEpoch(m_clock.microsecondsSinceEpoch() / 1000, m_zone);
}

void SeasonThemeController::refresh()
{
    m_midnight.stop();
    if (isDisposed())
        return;
    // Taken before m_now moves, because season() reads m_now; in a fixed mode the two always match
    // and nothing is emitted.
    const SiteSeason before = season();
    m_now = currentLocal();
    if (season() != before)
        emit changed();
    if (m_lifecycle && m_lifecycle->foreground() == false)
        return;
    // The next local midnight: at 22:30:00 on an ordinary day the wait is 5,400,000 ms.
    QDateTime midnight = m_now;
    midnight.setDate(m_now.date().addDays(1));
    midnight.setTime(QTime(0, 0));
    m_midnight.start(int(std::clamp(m_now.msecsTo(midnight), kMinimumTimerMs, kMaximumTimerMs)));
}

QCoro::Task<bool> SeasonThemeController::select(QString mode, std::optional<bool> southern)
{
    if (isDisposed() || !isMode(mode))
        co_return false;
    noteChoice();
    m_mode = mode;
    if (southern)
        m_southern = *southern;
    Json stored = Json::object();
    stored["version"] = 1;
    stored["mode"] = toUtf8(m_mode);
    stored["hemisphere"] = m_southern ? "south" : "north";
    // The new mode is already set, so refresh notices only a change of date; the signal for the
    // choice itself has to follow here.
    refresh();
    emit changed();
    co_return co_await storeChoice(jsonDumpText(stored));
}

void SeasonThemeController::applyStored(const QString &stored)
{
    // Nothing stored yet (a fresh data folder) reads as empty: not worth a log line.
    if (stored.isEmpty())
        return;
    Json value;
    try {
        value = parseJson(toUtf8(stored), QString());
    } catch (const FormatError &error) {
        qCDebug(lcCore) << "stored season is not JSON:" << error.summary();
        return;
    }
    if (!value.is_object())
        return;
    const QString mode = jsonText(value, "mode");
    // An unknown mode falls back to spring, and any hemisphere other than "south" counts as north.
    m_mode = isMode(mode) ? mode : QStringLiteral("spring");
    m_southern = jsonText(value, "hemisphere") == QLatin1String("south");
    refresh();
    emit changed();
}

void SeasonThemeController::dispose()
{
    StoredChoiceController::dispose();
    m_midnight.stop();
    if (m_lifecycle)
        disconnect(m_lifecycle, nullptr, this, nullptr);
}

SeasonThemeController *SiteSeasonScope::maybeOf(const QObject *context)
{
    if (auto *controller = qobject_cast<SeasonThemeController *>(const_cast<QObject *>(context)))
        return controller;
    const AppContext *app = AppContext::of(context);
    return app ? app->season : nullptr;
}

} // namespace core

#include "moc_season_theme_controller.cpp"
