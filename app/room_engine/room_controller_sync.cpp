/*
 * Keeps the room's chat turns in step with the site. Besides direct calls, two triggers lead to
 * sync(): a retry timer, and a server event stream whose events are gathered and applied after a
 * short pause. sync() uploads pending turns one by one, then merges the site's history into the
 * local one. After a wait, the code compares the scope or the event generation with the one it
 * started from and drops out when they differ. closeEvents raises that generation, which cuts off
 * streams and refreshes started before it.
 */
#include "room_engine/room_controller.h"

#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/site/site_client.h"
#include "room_engine/room_archive.h"
#include "room_engine/room_engine_logging.h"
#include "room_engine/room_workspace.h"

#include <QSet>

#include <chrono>
#include <utility>

namespace room_engine {

namespace {

using core::Json;
using namespace std::chrono_literals;

constexpr auto kRetryInterval = 30s;
constexpr auto kReconnectDelay = 3s;
// Each new event restarts this wait: events at 0 and 100 ms lead to one refresh at 250 ms.
constexpr auto kEventCoalescing = 150ms;

const QString kSyncing = QStringLiteral("正在同步");
const QString kSynced = QStringLiteral("已与汐珀空间同步");
const QString kOffline = QStringLiteral("离线，保留本地记录");
const QString kExpiredDuringSync = QStringLiteral("登录已过期，请重新登录");

// A fired one-shot timer of the clock is not deleted by it.
void release(QPointer<QTimer> &timer)
{
    if (timer)
        timer->deleteLater();
    timer = nullptr;
}

// Deletes at once, so a timer's own callback must call release first; the pointer is then null and
// a later cancel does nothing.
void cancel(QPointer<QTimer> &timer)
{
    delete timer.data();
    timer = nullptr;
}

bool awaitsUpload(const std::optional<Json> &image)
{
    return image && image->is_object() && !core::jsonMember(*image, "dataUrl").is_null()
        && core::jsonMember(*image, "id").is_null();
}

} // namespace

// Tells a coroutine after a wait whether its scope is still the current one. Without a valid site
// address scope() throws, which counts as no match.
bool RoomController::isScope(const QString &scope) const
{
    try {
        return this->scope() == scope;
    } catch (const core::FormatError &) {
        return false;
    }
}

std::optional<core::ChatTurn> RoomController::turnWithId(const QString &id) const
{
    for (const core::ChatTurn &turn : *m_history) {
        if (turn.id() == id)
            return turn;
    }
    return std::nullopt;
}

// Works on a copy of the current history, so the caller must have checked that scope is still the
// current one; otherwise another scope's turns would be saved under this name. Memory is updated
// before the store.
QCoro::Task<void> RoomController::replaceTurn(QString scope, core::ChatTurn turn)
{
    QList<core::ChatTurn> history = *m_history;
    for (core::ChatTurn &existing : history) {
        if (existing.id() == turn.id())
            existing = turn;
    }
    setHistory(history);
    co_await m_storage.saveHistory(scope, std::move(history));
}

QCoro::Task<void> RoomController::sync()
{
    if (!m_account || m_settings.demo || m_expired || m_sessionChecking || m_syncing || m_sending)
        co_return;
    // An unloaded scope holds none of its turns: what the site returns would replace them.
    if (!isScopeLoaded())
        co_return;
    const QString scope = this->scope();
    m_syncing = true;
    m_syncStatus = kSyncing;
    notifyChanged();

    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    bool finished = false;
    try {
        const bool done = co_await uploadAndMerge(scope);
        finished = done;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        reportSyncFailure(failure);
    else if (finished)
        m_syncStatus = kSynced;
    m_syncing = false;
    notifyChanged();
}

// Returns false when the controller or the scope went away during a wait, so sync() does not
// announce success.
QCoro::Task<bool> RoomController::uploadAndMerge(QString scope)
{
    QPointer<RoomController> self(this);
    // Ids are collected up front because replaceTurn replaces m_history while the uploads run.
    QStringList pending;
    for (const core::ChatTurn &turn : *m_history) {
        if (turn.isPending())
            pending.append(turn.id());
    }
    for (const QString &id : std::as_const(pending)) {
        const std::optional<core::ChatTurn> current = turnWithId(id);
        if (!current)
            continue;
        const std::optional<core::ChatTurn> uploaded = co_await uploadTurn(scope, *current);
        if (!uploaded || !self || !isScope(scope))
            co_return false;
        co_await replaceTurn(scope, uploaded->synced());
        if (!self || !isScope(scope))
            co_return false;
    }

    const QList<core::ChatTurn> siteTurns = co_await m_siteClient.history(m_settings.siteUrl);
    if (!self || !isScope(scope))
        co_return false;
    QSet<QString> siteIds;
    for (const core::ChatTurn &turn : siteTurns)
        siteIds.insert(turn.id());
    // The site's version wins, and a local turn survives if it is pending and its id is unknown to
    // the site. With A and B on the site, and B pending, C pending and D not pending here, the
    // result is A, B, C.
    QList<core::ChatTurn> merged = siteTurns;
    for (const core::ChatTurn &turn : *m_history) {
        if (turn.isPending() && !siteIds.contains(turn.id()))
            merged.append(turn);
    }
    setHistory(merged);
    co_await m_storage.saveHistory(scope, std::move(merged));
    co_return bool(self);
}

// Sends one turn in up to three steps: local memory capture, image upload, then the turn itself.
// Changes are saved through replaceTurn along the way, so a later retry starts from what was
// reached. An empty result means that the scope changed or the controller is gone.
QCoro::Task<std::optional<core::ChatTurn>> RoomController::uploadTurn(QString scope, core::ChatTurn turn)
{
    QPointer<RoomController> self(this);
    if (turn.memorySource() == u"local" || m_workspace->memorySource() == u"local") {
        core::ChatTurn::Fields fields = turn.fields();
        fields.memorySource = QStringLiteral("local");
        // A key already on the turn is kept, so a retry after the workspace's key changed still
        // uses the first one.
        if (!fields.localMemoryKey)
            fields.localMemoryKey = m_workspace->localMemoryKey();
        turn = core::ChatTurn(std::move(fields));
        co_await replaceTurn(scope, turn);
        if (!self || !isScope(scope))
            co_return std::nullopt;
        co_await m_workspace->captureGuestTurn(turn);
        if (!self || !isScope(scope))
            co_return std::nullopt;
    }

    if (awaitsUpload(turn.image())) {
        const Json &image = *turn.image();
        Json body = Json::object();
        body["turnId"] = core::toUtf8(turn.id());
        body["name"] = core::jsonMember(image, "name");
        body["dataUrl"] = core::jsonMember(image, "dataUrl");
        // Fails with 409 when the scope changed while it waited.
        const Json reply = co_await m_workspace->request(QStringLiteral("POST"), QStringLiteral("/api/room/chat/images"),
                                                         std::move(body));
        if (!self)
            co_return std::nullopt;
        const Json &stored = core::jsonMember(reply, "data");
        core::ChatTurn::Fields fields = turn.fields();
        fields.image = stored.is_object() ? stored : Json::object();
        turn = core::ChatTurn(std::move(fields));
        co_await replaceTurn(scope, turn);
        if (!self || !isScope(scope))
            co_return std::nullopt;
    }

    co_await m_siteClient.saveTurn(m_settings.siteUrl, turn);
    co_return turn;
}

// Builds the status text: with two turns pending it begins "2 轮等待重试", with none it says offline,
// and a message, if there is one, follows the colon. Statuses 401 and 403 expire the session.
// Failures other than ApiFailure go to the log and leave code empty.
void RoomController::reportSyncFailure(const std::exception_ptr &failure)
{
    const int pending = pendingCount();
    QString status = pending == 0 ? kOffline : QString::number(pending) + QStringLiteral(" 轮等待重试");
    if (const QString message = core::failureMessage(failure, {}, core::ShownFailures::SiteAndConnection);
        !message.isEmpty())
        status += QStringLiteral("：") + message;
    m_syncStatus = status;

    std::optional<int> code;
    try {
        std::rethrow_exception(failure);
    } catch (const core::ApiFailure &apiFailure) {
        code = apiFailure.statusCode();
    } catch (...) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "synchronisation failed", failure);
    }
    if (code == 401 || code == 403) {
        expireSession();
        m_syncStatus = kExpiredDuringSync;
    }
}

// May be called repeatedly: the old timer is cancelled, and startEvents keeps a stream that still
// matches.
void RoomController::startRetry()
{
    cancel(m_retryTimer);
    startEvents();
    if (m_account && !m_settings.demo)
        armRetryTimer();
}

void RoomController::armRetryTimer()
{
    m_retryTimer = m_clock.callAfter(kRetryInterval, this, [this] {
        release(m_retryTimer);
        // Armed before the tick, so a tick that returns early does not end the chain.
        armRetryTimer();
        retryTick();
    });
}

void RoomController::retryTick()
{
    if (m_sending || m_busy || m_committing)
        return;
    core::runDetached(sync(), [](std::exception_ptr failure) { core::logFailure(lcRoomEngine(), QtWarningMsg, "retry not run", failure); });
    core::runDetached(m_workspace->archive().sync(),
                      [](std::exception_ptr failure) { core::logFailure(lcRoomEngine(), QtWarningMsg, "diary retry not run", failure); });
}

void RoomController::startEvents()
{
    if (m_paused || !m_account || m_settings.demo || m_expired) {
        closeEvents();
        return;
    }
    std::optional<QString> cookie = m_siteClient.cookie();
    QString scope;
    try {
        scope = this->scope();
    } catch (const core::FormatError &) {
        // Without a site address there is no stream to open.
        cookie.reset();
    }
    if (!cookie) {
        closeEvents();
        return;
    }
    const QString key = scope + u':' + *cookie;
    // The key ties the stream to its scope and cookie. reconnectEvents clears the subscription but
    // not the key, so after a broken stream this test fails and a new one is opened.
    if (m_eventKey == key && m_eventSubscription)
        return;
    closeEvents();
    m_eventKey = key;
    auto stop = std::make_shared<core::Gate>();
    m_eventSubscription = stop;
    core::runDetached(followEvents(m_settings.siteUrl, m_eventGeneration, scope, stop),
                      [](std::exception_ptr failure) { core::logFailure(lcRoomEngine(), QtWarningMsg, "room events not followed", failure); });
}

QCoro::Task<void> RoomController::followEvents(QString siteUrl, qint64 generation, QString scope,
                                               std::shared_ptr<core::Gate> stop)
{
    QPointer<RoomController> self(this);
    try {
        QCoro::AsyncGenerator<core::RoomServerEvent> events = m_siteClient.roomEvents(siteUrl, stop);
        auto event = co_await events.begin();
        while (event != events.end()) {
            if (!self)
                co_return;
            takeEvent(*event, generation, scope);
            co_await ++event;
        }
    } catch (...) {
        // A broken stream is not shown; it is reopened below.
        core::logFailure(lcRoomEngine(), QtDebugMsg, "room events ended", std::current_exception());
    }
    if (self)
        reconnectEvents(generation, scope);
}

// Drops events from a closed stream, another scope or an expired session. A "ready" event counts
// as both chat and memory.
void RoomController::takeEvent(const core::RoomServerEvent &event, qint64 generation, const QString &scope)
{
    if (generation != m_eventGeneration || !isScope(scope) || m_expired)
        return;
    if (event.name == u"chat" || event.name == u"ready")
        m_chatEventPending = true;
    if (event.name == u"memory" || event.name == u"ready")
        m_memoryEventPending = true;
    scheduleEventRefresh();
}

// An unchanged generation means that the stream ended by itself; after closeEvents it differs and
// nothing is reopened.
void RoomController::reconnectEvents(qint64 generation, const QString &scope)
{
    if (generation != m_eventGeneration || !isScope(scope))
        return;
    m_eventSubscription.reset();
    cancel(m_reconnectTimer);
    m_reconnectTimer = m_clock.callAfter(kReconnectDelay, this, [this] {
        release(m_reconnectTimer);
        startEvents();
    });
}

void RoomController::scheduleEventRefresh()
{
    cancel(m_eventRefreshTimer);
    const qint64 generation = m_eventGeneration;
    m_eventRefreshTimer = m_clock.callAfter(kEventCoalescing, this, [this, generation] {
        release(m_eventRefreshTimer);
        if (generation != m_eventGeneration || m_expired)
            return;
        // The pending flags stay set, so the refresh is tried again after another 150 ms instead
        // of being lost.
        if (m_sending || m_busy || m_syncing || m_committing) {
            scheduleEventRefresh();
            return;
        }
        // Taken and cleared in one step before the refresh starts, so events arriving during it
        // set the flags anew.
        const bool chat = std::exchange(m_chatEventPending, false);
        const bool memory = std::exchange(m_memoryEventPending, false);
        core::runDetached(refreshFromEvents(generation, chat, memory),
                          [](std::exception_ptr failure) { core::logFailure(lcRoomEngine(), QtWarningMsg, "room events not applied", failure); });
    });
}

// The chat sync comes first. Since sync() turns its failures into a status text, the memory signal
// still follows a failed one, as long as the generation has not changed.
QCoro::Task<void> RoomController::refreshFromEvents(qint64 generation, bool chat, bool memory)
{
    QPointer<RoomController> self(this);
    if (chat)
        co_await sync();
    if (!self || generation != m_eventGeneration || !memory)
        co_return;
    ++m_memoryRefresh;
    emit memoryRefreshChanged();
    emit m_workspace->changed();
}

void RoomController::closeEvents()
{
    ++m_eventGeneration;
    m_eventKey.reset();
    // Opening the gate is the stop signal for the stream. The member is emptied first, so code
    // woken by the gate finds no subscription.
    if (const std::shared_ptr<core::Gate> stop = std::exchange(m_eventSubscription, nullptr))
        stop->open();
    cancel(m_reconnectTimer);
    cancel(m_eventRefreshTimer);
    m_chatEventPending = false;
    m_memoryEventPending = false;
}

} // namespace room_engine
