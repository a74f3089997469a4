/*
 * Keeps the state around the site's pages: unread count, filing record and visit pop-up, and
 * reports one view per day and visitor. Room, route and visibility changes start detached
 * coroutines, which store their result and emit changed(). Since the account, site or page can
 * change during a wait, they remember the origin, owner or generation they began with and compare
 * it afterwards. Callers that ask for the same read share one run through a gate. Polling waits
 * for start(), and dispose() ends everything for good.
 */
#include "site_shell/chrome/site_chrome_controller.h"

#include "core/app_context.h"
#include "core/appearance/site_notification.h"
#include "core/appearance/window_lifecycle.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/site/site_client.h"
#include "core/text_measure.h"
#include "site_shell/site_json.h"
#include "site_shell/site_shell_logging.h"
#include "site_shell/site_uri.h"

#include "failure.h"

#include <QTimeZone>
#include <QTimer>
#include <QUrl>

namespace site_shell {

namespace {

// The site counts its days, and so its visitors, in UTC+8.
const QTimeZone kSiteDayZone(8 * 3600);

bool isOpeningPath(const QString &path)
{
    return path == u"/" || path == u"/access" || path == u"/access.html";
}

bool succeeded(const core::Json &reply)
{
    return core::jsonMember(reply, "success") == core::Json(true);
}

} // namespace

// One operation that later callers wait for instead of starting their own.
struct SiteChromeController::SharedRun
{
    // Opened at the end of the run whether it succeeded or failed, so waiting callers go on in
    // both cases.
    core::Gate done;
    int generation = 0;
};

struct SiteChromeController::SettingsRead
{
    // Like SharedRun, but it also carries the outcome, so each waiting caller gets the same
    // settings or the same exception.
    core::Gate done;
    int generation = 0;
    core::Json result = core::Json::object();
    std::exception_ptr failure;
};

SiteChromeController::SiteChromeController(core::SiteRoomAccess room, core::WindowLifecycle *lifecycle,
                                           const core::Clock &clock, Timing timing, QObject *parent)
    : core::SiteUnreadSource(parent), m_room(std::move(room)), m_lifecycle(lifecycle), m_clock(clock), m_timing(timing)
{
    // These starting values are taken before observing begins, because roomChanged() works by
    // comparing against them.
    m_owner = currentOwner();
    m_origin = siteOrigin(m_room.siteUrl());
    m_wasLoading = m_room.loading();
    if (m_room.observe)
        m_roomConnections = m_room.observe(this, [this] { roomChanged(); });
    if (lifecycle) {
        // An unknown foreground state counts as visible; otherwise polling would wait for a change
        // that may not come.
        m_visible = lifecycle->foreground().value_or(true);
        m_lifecycleConnection = connect(lifecycle, &core::WindowLifecycle::foregroundChanged, this,
                                        &SiteChromeController::setVisible);
    }
}

SiteChromeController::~SiteChromeController()
{
    dispose();
}

void SiteChromeController::detach(QCoro::Task<void> task)
{
    // Nobody awaits these tasks, so an exception ends here as a debug log entry.
    core::runDetached(std::move(task), [](std::exception_ptr failure) {
        core::logFailure(lcSiteShell(), QtDebugMsg, "site chrome task failed", failure);
    });
}

void SiteChromeController::start()
{
    if (m_started || m_disposed)
        return;
    // Set before restartPoll(), which arms no timer until the controller has started.
    m_started = true;
    detach(loadBeian());
    restartPoll();
    detach(refreshUnread());
    detach(recordDailyView());
}

void SiteChromeController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    delete m_pollTimer;
    // Coroutines still waiting compare these numbers when they resume and find their results
    // outdated.
    ++m_unreadGeneration;
    ++m_settingsGeneration;
    ++m_routeGeneration;
    core::disconnectAll(m_roomConnections);
    disconnect(m_lifecycleConnection);
    disconnect(this, &SiteChromeController::changed, nullptr, nullptr);
    disconnect(this, &core::SiteUnreadSource::unreadCountChanged, nullptr, nullptr);
}

// Builds a key that changes whenever the signed-in identity does, for example origin + ":7:false:"
// + cookie for account 7. The cookie is part of it, so a new session of the same account counts as
// a change as well.
QString SiteChromeController::currentOwner() const
{
    const std::optional<core::Account> account = m_room.account();
    const std::optional<QString> cookie = m_room.siteClient ? m_room.siteClient->cookie() : std::nullopt;
    return siteOrigin(m_room.siteUrl()) + u':' + (account ? account->id : QStringLiteral("guest")) + u':'
        + (m_room.expired() ? QStringLiteral("true") : QStringLiteral("false")) + u':' + cookie.value_or(QString());
}

// Names who is counted on which site day. At 16:30 UTC it is already 00:30 of the next day in the
// site's zone, so the marker carries that next day, followed by ":visitor" or, for account 7,
// ":user:7".
QString SiteChromeController::dailyViewMarker() const
{
    const QString day = m_clock.currentDateTimeUtc().toTimeZone(kSiteDayZone).date().toString(u"yyyy-MM-dd");
    if (!m_room.signedIn())
        return day + QStringLiteral(":visitor");
    const core::Account account = *m_room.account();
    return day + u':' + (account.scope == u"admin" ? QStringLiteral("admin") : QStringLiteral("user")) + u':'
        + account.id;
}

QString SiteChromeController::viewStorageKey(const QString &origin)
{
    return QStringLiteral("orvessa_site_view_recorded:") + origin;
}

void SiteChromeController::notify()
{
    if (!m_disposed)
        emit changed();
}

// Emits only unreadCountChanged; callers send changed() themselves through notify(), so several
// updates can share one signal.
void SiteChromeController::setUnread(int count)
{
    if (count == m_unread)
        return;
    m_unread = count;
    if (!m_disposed)
        emit unreadCountChanged();
}

// Sorts a room change into three cases: the same owner, a new owner on the same site, or a new
// site. The further it reaches, the more state is thrown away.
void SiteChromeController::roomChanged()
{
    if (m_disposed)
        return;
    const bool loading = m_room.loading();
    const bool loadingEnded = m_wasLoading && !loading;
    m_wasLoading = loading;
    const QString owner = currentOwner();
    if (owner == m_owner) {
        // recordDailyView() refuses to run while the room is loading, so the attempt is made up
        // for here.
        if (m_started && loadingEnded)
            detach(recordDailyView());
        return;
    }
    m_owner = owner;
    // The new generation makes a read under way for the former owner drop its answer. Releasing
    // the shared run lets refreshUnread() below start a fresh one instead of waiting for the old.
    ++m_unreadGeneration;
    m_unreadRead.reset();
    setUnread(0);
    const QString origin = siteOrigin(m_room.siteUrl());
    if (origin != m_origin) {
        m_origin = origin;
        // Settings, filing record and pop-up belong to one site, so none of them may carry over to
        // the next.
        ++m_settingsGeneration;
        ++m_routeGeneration;
        m_settingsRead.reset();
        m_cachedSettings.reset();
        m_cachedAtMicros = 0;
        m_visitPopup.reset();
        m_beian = {};
        m_popupArmed = false;
        // Comes after m_origin is set, because loadBeian() copies it to know which site it works
        // for.
        if (m_started)
            detach(loadBeian());
    }
    notify();
    if (m_started) {
        restartPoll();
        detach(refreshUnread());
        detach(recordDailyView());
    }
}

// Drops the running timer and arms a new one only while someone is signed in and the window is
// visible, so the call also serves to stop polling.
void SiteChromeController::restartPoll()
{
    delete m_pollTimer;
    if (m_started && !m_disposed && m_visible && m_room.signedIn())
        armPoll();
}

void SiteChromeController::armPoll()
{
    m_pollTimer = m_clock.callAfter(m_timing.poll, this, [this] {
        // A fired timer is spent; the next one replaces it.
        m_pollTimer->deleteLater();
        detach(refreshUnread());
        // The next interval starts without waiting for the answer. If that takes longer than one
        // interval, refreshUnread() joins the read under way rather than sending a second request.
        armPoll();
    });
}

QCoro::Task<void> SiteChromeController::refreshUnread()
{
    if (m_disposed || !m_visible)
        co_return;
    if (!m_room.signedIn()) {
        publishUnread(0);
        co_return;
    }
    std::shared_ptr<SharedRun> run = m_unreadRead;
    if (!run) {
        run = std::make_shared<SharedRun>();
        run->generation = ++m_unreadGeneration;
        // Stored before the read starts: a read that finished at once would otherwise find another
        // run here and leave its own finished one in place.
        m_unreadRead = run;
        detach(readUnread(run, m_owner, run->generation));
    }
    co_await run->done;
}

QCoro::Task<void> SiteChromeController::readUnread(std::shared_ptr<SharedRun> run, QString owner, int generation)
{
    const core::AliveToken alive = m_alive.token();
    // Tests the token first, since the other parts touch members that may no longer exist after
    // the wait.
    const auto current = [&] {
        return alive && !m_disposed && m_owner == owner && m_unreadGeneration == generation;
    };
    try {
        const core::Json reply = co_await m_room.siteClient->request(
            m_room.siteUrl(), QStringLiteral("GET"), QStringLiteral("/api/user/notifications/unread-count"));
        if (current() && m_room.signedIn()) {
            if (succeeded(reply)) {
                const core::Json data = mapOf(core::jsonMember(reply, "data"));
                setUnread(core::notificationUnreadCount(core::jsonMember(data, "count"), {}));
            }
            notify();
        }
    } catch (const core::ApiFailure &failure) {
        // A late 401 from a former account must not end the session of the present one, hence the
        // check of current().
        if (failure.statusCode() == 401 && current()) {
            setUnread(0);
            notify();
            m_room.expireSession();
        }
    } catch (...) {
        core::logFailure(lcSiteShell(), QtDebugMsg, "unread count not read", std::current_exception());
    }
    // By now a newer read may hold the slot, and that one has to stay.
    if (alive && m_unreadRead == run)
        m_unreadRead.reset();
    // The run is held by a shared pointer of its own, so waiting callers are released even when
    // the controller is gone.
    run->done.open();
}

// Takes a count learned elsewhere, which then outranks any read under way. A count of -3 becomes
// 0, one above kMaxUnread is cut to it, and without a signed-in user the result is 0.
void SiteChromeController::publishUnread(qint64 count)
{
    if (m_disposed)
        return;
    // Done before the comparison below: even an equal count must keep an older answer from
    // overwriting it.
    ++m_unreadGeneration;
    m_unreadRead.reset();
    const int value = (!m_room.signedIn() || count < 0) ? 0 : int(qMin<qint64>(count, kMaxUnread));
    if (value == m_unread)
        return;
    setUnread(value);
    notify();
}

QCoro::Task<void> SiteChromeController::recordDailyView()
{
    if (routePath(m_routeName) == u"/pelluc/astrbot/callback" || m_disposed || !m_visible || m_room.loading()
        || m_room.switching())
        co_return;
    const QString origin = m_origin;
    const QString marker = dailyViewMarker();
    // Already recorded in this run of the program, so neither storage nor site is asked.
    if (m_recordedMarkers.value(origin) == marker)
        co_return;
    // The marker is part of the key, so a new day or another account does not wait for a run that
    // records something else.
    const QString key = origin + u':' + marker;
    std::shared_ptr<SharedRun> run = m_viewRecords.value(key);
    if (!run) {
        run = std::make_shared<SharedRun>();
        m_viewRecords.insert(key, run);
        detach(runDailyView(run, key, origin, marker, m_routeName));
    }
    co_await run->done;
}

bool SiteChromeController::recordIsCurrent(const SiteChromeController *chrome, const core::AliveToken &alive,
                                           const QString &origin, const QString &marker)
{
    // The marker is worked out afresh, so passing midnight or signing in during a wait makes the
    // record outdated. The function receives the controller as a pointer and tests alive before
    // using it.
    return alive && !chrome->m_disposed && chrome->m_origin == origin && chrome->dailyViewMarker() == marker;
}

QCoro::Task<void> SiteChromeController::runDailyView(std::shared_ptr<SharedRun> run, QString key, QString origin,
                                                     QString marker, QString routeName)
{
    const core::AliveToken alive = m_alive.token();
    try {
        const QString stored = co_await m_room.storage->draft(viewStorageKey(origin));
        if (recordIsCurrent(this, alive, origin, marker) && !m_room.loading() && !m_room.switching()) {
            // An earlier run of the program has already reported this day, so it is only
            // remembered, not posted again.
            if (stored == marker) {
                m_recordedMarkers.insert(origin, marker);
            } else {
                const QString path = routePath(routeName);
                const core::Json body = {{"path", core::toUtf8(path.isEmpty() ? QStringLiteral("/") : path)}};
                const core::Json reply = co_await m_room.siteClient->request(
                    m_room.siteUrl(), QStringLiteral("POST"), QStringLiteral("/api/stats/view"), body);
                // The marker is stored only after the site confirmed the view; a failed attempt is
                // therefore repeated at the next occasion.
                if (recordIsCurrent(this, alive, origin, marker) && succeeded(reply)) {
                    const auto write = [this, alive, origin, marker] { return writeMarker(alive, origin, marker); };
                    const bool written = co_await m_markerWrites.run(origin, write);
                    if (written && recordIsCurrent(this, alive, origin, marker)) {
                        m_recordedMarkers.insert(origin, marker);
                        if (core::jsonMember(reply, "data").is_object())
                            notify();
                    }
                }
            }
        }
    } catch (...) {
        core::logFailure(lcSiteShell(), QtDebugMsg, "daily view not recorded", std::current_exception());
    }
    if (alive && m_viewRecords.value(key) == run)
        m_viewRecords.remove(key);
    run->done.open();
}

QCoro::Task<bool> SiteChromeController::writeMarker(core::AliveToken alive, QString origin, QString marker)
{
    // Checked again right before saving, as the site, account or day may have changed since the
    // reply. False tells the caller that nothing was stored.
    if (!recordIsCurrent(this, alive, origin, marker))
        co_return false;
    co_await m_room.storage->saveDraft(viewStorageKey(origin), marker);
    co_return true;
}

QCoro::Task<core::Json> SiteChromeController::publicSettings()
{
    if (m_disposed)
        co_return core::Json::object();
    // The age is scaled by 1000 to match the clock's microseconds: a count of 5000 keeps the
    // settings for 5,000,000 microseconds. At exactly that age they are read again.
    if (m_cachedSettings && m_clock.microsecondsSinceEpoch() - m_cachedAtMicros < m_timing.settingsAge.count() * 1000) {
        core::Json copy = *m_cachedSettings;
        co_return copy;
    }
    std::shared_ptr<SettingsRead> read = m_settingsRead;
    if (!read) {
        read = std::make_shared<SettingsRead>();
        read->generation = ++m_settingsGeneration;
        m_settingsRead = read;
        detach(readSettings(read, m_origin, m_room.siteUrl()));
    }
    co_await read->done;
    // The failure was kept in the shared read, so it reaches each caller that waited for it.
    if (read->failure)
        std::rethrow_exception(read->failure);
    // Every caller gets a copy of its own.
    core::Json copy = read->result;
    co_return copy;
}

QCoro::Task<void> SiteChromeController::readSettings(std::shared_ptr<SettingsRead> read, QString origin,
                                                     QString siteUrl)
{
    const core::AliveToken alive = m_alive.token();
    try {
        const core::Json reply =
            co_await m_room.siteClient->request(siteUrl, QStringLiteral("GET"), QStringLiteral("/api/settings"));
        // An outdated read is no failure: its result stays an empty object, which is why callers
        // compare the origin again before using it.
        if (alive && !m_disposed && m_origin == origin && m_settingsGeneration == read->generation) {
            // Caught below and handed to the waiting callers. The cache stays untouched, so the
            // next call asks again.
            if (!succeeded(reply))
                throw core::ApiFailure(QStringLiteral("站点设置暂时无法读取"));
            read->result = mapOf(core::jsonMember(reply, "data"));
            m_cachedSettings = read->result;
            m_cachedAtMicros = m_clock.microsecondsSinceEpoch();
        }
    } catch (...) {
        read->failure = std::current_exception();
    }
    if (alive && m_settingsRead == read)
        m_settingsRead.reset();
    read->done.open();
}

// Shows the stored record first, then replaces it with the one from the site, so the links need
// not wait for the network. The origin is copied at the start and compared after each wait before
// the record is set.
QCoro::Task<void> SiteChromeController::loadBeian()
{
    if (m_disposed)
        co_return;
    const core::AliveToken alive = m_alive.token();
    const QString origin = m_origin;
    try {
        const QString stored = co_await m_room.storage->draft(QStringLiteral("orvessa_beian_public_settings:") + origin);
        if (alive && !m_disposed && !stored.isEmpty() && m_origin == origin) {
            const core::Json cached = core::parseJson(core::toUtf8(stored), QStringLiteral("filing cache"));
            if (cached.is_object()) {
                m_beian = SiteBeian::from(cached);
                notify();
            }
        }
    } catch (...) {
        core::logFailure(lcSiteShell(), QtDebugMsg, "filing cache unreadable", std::current_exception());
    }
    if (!alive || m_disposed)
        co_return;
    core::Json settings;
    try {
        settings = co_await publicSettings();
    } catch (...) {
        // Without settings the record from storage stays in place.
        co_return;
    }
    if (!alive || m_disposed || m_origin != origin)
        co_return;
    m_beian = SiteBeian::from(settings);
    notify();
    // A record without either text is stored as empty text, which the next start skips instead of
    // parsing.
    const QString cache = (m_beian.text.isEmpty() && m_beian.mpsText.isEmpty())
        ? QString()
        : core::jsonDumpText(m_beian.toJson());
    try {
        co_await m_room.storage->saveDraft(QStringLiteral("orvessa_beian_public_settings:") + origin, cache);
    } catch (...) {
        // Then the record is only not kept across runs.
        core::logFailure(lcSiteShell(), QtDebugMsg, "filing cache not stored", std::current_exception());
    }
}

void SiteChromeController::routeChanged(const QString &name)
{
    if (m_disposed)
        return;
    const QString previousName = m_routeName;
    m_routeName = name;
    // A new name is enough to try the daily view; everything below needs a new path.
    if (m_started && name != previousName)
        detach(recordDailyView());
    const QString path = routePath(name);
    if (path == m_lastPath)
        return;
    const QString previousPath = m_lastPath;
    m_lastPath = path;
    // Going from "/access" straight to "/hub" arms the pop-up, going from "/login" to "/hub" does
    // not. The check below uses it up in the same call.
    if (isOpeningPath(previousPath) && path == u"/hub")
        m_popupArmed = true;
    // Leaving the page before the settings arrive makes a pop-up under consideration outdated.
    ++m_routeGeneration;
    detach(refreshUnread());
    if (path == u"/hub" && m_popupArmed) {
        m_popupArmed = false;
        detach(considerVisitPopup(m_routeGeneration, m_origin));
    }
}

// Offers the pop-up if the site enables it, it has a title or content that is not blank, and its
// signature differs from the one last closed on this site. Missing titles and button texts get a
// default.
QCoro::Task<void> SiteChromeController::considerVisitPopup(int routeGeneration, QString origin)
{
    const core::AliveToken alive = m_alive.token();
    const auto current = [&] {
        return alive && !m_disposed && m_routeGeneration == routeGeneration && m_origin == origin;
    };
    try {
        const core::Json settings = co_await publicSettings();
        if (!current())
            co_return;
        const QString title = core::trimmedWhiteSpace(textOf(settings, "visitPopupTitle"));
        const QString content = core::trimmedWhiteSpace(textOf(settings, "visitPopupContent"));
        if (core::jsonMember(settings, "visitPopupEnabled") != core::Json(true) || (title.isEmpty() && content.isEmpty()))
            co_return;
        const QString signature = visitPopupSignature(settings);
        const QString seen = co_await m_room.storage->draft(QStringLiteral("orvessa_visit_popup_seen:") + origin);
        // Reading the storage was a second wait, so the page and site are checked once more.
        if (!current() || seen == signature)
            co_return;
        const QString button = core::trimmedWhiteSpace(textOf(settings, "visitPopupButton"));
        m_visitPopup = NativeVisitPopup{
            .title = title.isEmpty() ? QStringLiteral("汐珀空间") : title,
            .content = content,
            .button = button.isEmpty() ? QStringLiteral("我知道了") : button,
            .signature = signature,
        };
        notify();
    } catch (...) {
        core::logFailure(lcSiteShell(), QtDebugMsg, "visit pop-up not considered", std::current_exception());
    }
}

void SiteChromeController::closeVisitPopup()
{
    if (m_disposed || !m_visitPopup)
        return;
    // Copied first, because the reset below destroys the pop-up that holds it.
    const QString signature = m_visitPopup->signature;
    m_visitPopup.reset();
    notify();
    // Unstored, the pop-up is still closed; it may only show again in a later run.
    detach(m_room.storage->saveDraft(QStringLiteral("orvessa_visit_popup_seen:") + m_origin, signature));
}

void SiteChromeController::setVisible(bool visible)
{
    if (m_disposed || visible == m_visible)
        return;
    // Set before the calls below, which all read it: hiding stops the poll, and showing again
    // fetches the count at once and tries the daily view, as a new day may have begun meanwhile.
    m_visible = visible;
    restartPoll();
    if (visible && m_started) {
        detach(refreshUnread());
        detach(recordDailyView());
    }
}

void publishSiteUnread(const QObject *context, qint64 count)
{
    // Without a controller in scope the count is dropped.
    if (SiteChromeController *controller = SiteChromeScope::maybeOf(context))
        controller->publishUnread(count);
}

SiteChromeController *SiteChromeScope::maybeOf(const QObject *context)
{
    const core::AppContext *app = core::AppContext::of(context);
    // The cast also gives null when the context holds no chrome object or one of another type.
    return app ? qobject_cast<SiteChromeController *>(app->chrome) : nullptr;
}

} // namespace site_shell

#include "moc_site_chrome_controller.cpp"
