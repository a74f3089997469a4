/*
 * Keeps a player's settings, scores and leaderboard page, moving them between memory, stored
 * drafts and the site. initialize() reads the settings and the account's best, then loads the
 * board; afterwards updateScore() raises the best and decides when flushScore() posts the highest
 * pending score. Coroutines capture an alive token plus the account scope or a counter before
 * waiting and compare them afterwards, so a late answer for an earlier account is dropped. A scope
 * change clears scores and board and loads them again, while the settings stay. dispose() starts a
 * last upload before closing the session.
 */
#include "games/runner_game/game_session.h"

#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "games/runner_game/games_runner_logging.h"
#include "room_engine/account_scope.h"

#include <algorithm>
#include <cmath>

namespace games {

namespace {

const auto kSessionDropped = core::logDroppedFailure(lcGamesRunner(), "a game session step");
const QString kSettingsKey = QStringLiteral("miralen-settings");
// The account scope is appended to this prefix, so each scope has its own best, whereas the
// settings key is shared by all accounts.
const QString kBestPrefix = QStringLiteral("miralen-best:");
const QString kWritesKey = QStringLiteral("drafts");
// Serves as the minimum gap between score uploads, the delay before a retry and the timeout of a
// request.
constexpr qint64 kUploadGapMs = 15'000;
constexpr int kMaxPage = 100'000;

} // namespace

// Fractions are cut toward zero, so 12.9 gives 12. Text must be a whole number once trimmed: " 42
// " gives 42, but "4.5" gives the fallback.
qint64 gameInteger(const core::Json &value, qint64 fallback)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return qint64(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = core::jsonString(value).trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return fallback;
}

GameSession::GameSession(core::Session &controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_scope(room_engine::accountScope(controller))
{
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        m_controllerConnections.append(connect(&controller, signal, this, &GameSession::onControllerChanged));
}

GameSession::~GameSession()
{
    if (!m_disposed)
        dispose();
}

bool GameSession::signedIn() const
{
    return m_controller.account().has_value() && !m_controller.isExpired();
}

QCoro::Task<void> GameSession::initialize()
{
    const core::AliveToken alive = m_alive.token();
    // Remembered before the read so that a configure() call made during the wait wins over the
    // older stored values.
    const quint64 settingsChange = m_settingsChanges;
    try {
        const QString text = co_await m_controller.storage().draft(kSettingsKey);
        if (alive && !m_disposed && settingsChange == m_settingsChanges && !text.isEmpty()) {
            core::Json settings = core::parseJsonOrDiscarded(core::toUtf8(text));
            if (!settings.is_object())
                settings = core::Json::object();
            // Comparing with true accepts only a JSON boolean; a missing member, 1 or "true" all
            // count as off.
            m_muted = core::jsonMember(settings, "muted") == true;
            m_touchControls = core::jsonMember(settings, "touchControls") == true;
            const core::Json &volume = core::jsonMember(settings, "volume");
            m_volume = std::clamp(volume.is_number() ? volume.get<double>() : 1.0, 0.0, 1.0);
            // std::clamp passes NaN through because its comparisons are false, hence the separate
            // test.
            if (std::isnan(m_volume))
                m_volume = 1;
        }
    } catch (const std::exception &) {
        // Unreadable settings leave the defaults.
    }
    if (!alive || m_disposed)
        co_return;
    co_await restoreBest();
    if (!alive || m_disposed)
        co_return;
    emit changed();
    co_await refreshLeaderboard(m_page);
}

QCoro::Task<void> GameSession::restoreBest()
{
    const core::AliveToken alive = m_alive.token();
    const QString scope = m_scope;
    try {
        const QString text = co_await m_controller.storage().draft(kBestPrefix + scope);
        if (!alive || m_disposed || scope != m_scope)
            co_return;
        bool ok = false;
        const qint64 stored = text.trimmed().toLongLong(&ok);
        // The current best is the lower bound, so a score reached during the read is kept: stored
        // 300 with 450 in memory stays 450. Unreadable text counts as 0 and changes nothing.
        m_best = std::clamp(ok ? stored : 0, m_best, kMaxScore);
    } catch (const std::exception &) {
        // The best then lives in memory only.
    }
}

void GameSession::storeDraft(const QString &key, const QString &text)
{
    core::DeviceRoomStorage &storage = m_controller.storage();
    const bool best = key.startsWith(kBestPrefix);
    if (best) {
        // A best score still waiting is replaced: a rising score writes its latest value once.
        const bool queued = m_bestWaiting.has_value();
        // Key and text travel together, split again at the first newline. If a write is already
        // queued it will pick up this value, so scores 100, 120 and 150 arriving before it starts
        // cause one write of 150.
        m_bestWaiting = key + u'\n' + text;
        if (queued)
            return;
    }
    QPointer<GameSession> self(this);
    core::runDetached(m_writes.run(kWritesKey,
                                   [&storage, self, best, key, text]() -> QCoro::Task<void> {
                                       QString writeKey = key;
                                       QString value = text;
                                       // Taking the value empties the slot, so the next best
                                       // queues a write of its own. If the session is gone, the
                                       // captured key and text are written instead.
                                       if (best && self && self->m_bestWaiting) {
                                           const QString waiting = *std::exchange(self->m_bestWaiting, std::nullopt);
                                           writeKey = waiting.section(u'\n', 0, 0);
                                           value = waiting.section(u'\n', 1);
                                       }
                                       co_await storage.saveDraft(writeKey, value);
                                   }),
                      kSessionDropped);
}

QCoro::Task<void> GameSession::draftsWritten()
{
    co_await m_writes.settled(kWritesKey);
}

void GameSession::configure(std::optional<double> gain, std::optional<bool> mute, std::optional<bool> controls)
{
    // Makes an initialize() still reading the stored settings discard them. Arguments left empty
    // keep their present value, and all three settings are saved together.
    ++m_settingsChanges;
    if (gain)
        m_volume = std::isnan(*gain) ? m_volume : std::clamp(*gain, 0.0, 1.0);
    if (mute)
        m_muted = *mute;
    if (controls)
        m_touchControls = *controls;
    core::Json settings = core::Json::object();
    settings["volume"] = m_volume;
    settings["muted"] = m_muted;
    settings["touchControls"] = m_touchControls;
    storeDraft(kSettingsKey, core::jsonDumpText(settings));
    emit changed();
}

void GameSession::raiseBest(qint64 value)
{
    // Only a strictly higher value is stored, so the best never falls within one account and equal
    // scores cause no writes.
    if (value <= m_best)
        return;
    m_best = std::min(value, kMaxScore);
    storeDraft(kBestPrefix + m_scope, QString::number(m_best));
}

void GameSession::updateScore(qint64 score)
{
    if (m_disposed || score < 0 || score > kMaxScore)
        return;
    const qint64 previous = m_score;
    m_score = score;
    raiseBest(score);
    // The pending value is the highest score so far, while m_score follows the current run and may
    // drop.
    m_pending = std::max(m_pending, score);
    if (signedIn() && m_uploaded < m_pending) {
        const qint64 now = m_controller.clock().microsecondsSinceEpoch();
        // Without an earlier upload the gap counts as exactly elapsed.
        const qint64 elapsed = m_lastUploadMicros ? (now - *m_lastUploadMicros) / 1000 : kUploadGapMs;
        const bool firstHundred = m_uploaded < 100 && score >= 100;
        // An immediate upload needs the full gap plus either the first 100 points or a gain of 250
        // over the last uploaded score. With 100 uploaded, 340 is a gain of 240 and goes to the
        // timer, while 350 is sent at once.
        if (elapsed >= kUploadGapMs && (firstHundred || score - m_uploaded >= 250)) {
            core::runDetached(flushScore(), kSessionDropped);
        } else {
            const qint64 wait = kUploadGapMs - elapsed;
            // Six seconds after an upload the wait is 9000 ms. After 20 seconds it would be -5000,
            // so a full gap is used; exactly 0 stays 0 and fires right away.
            scheduleUpload(wait < 0 ? kUploadGapMs : wait);
        }
    }
    if (m_score != previous)
        emit changed();
}

void GameSession::scheduleUpload(qint64 delayMs)
{
    // A running timer keeps its deadline when more scores arrive; flushScore() reads the pending
    // value when it fires, so the newest one is sent. During an upload nothing is scheduled, as
    // flushScore() does that itself when it ends.
    if (m_disposed || m_uploadTimer || m_uploading || !signedIn() || m_uploaded >= m_pending)
        return;
    QPointer<GameSession> self(this);
    m_uploadTimer = m_controller.clock().callAfter(std::chrono::milliseconds(delayMs), this, [self] {
        if (!self)
            return;
        // Must come before flushScore(), whose cancelUploadTimer() would otherwise delete the
        // timer while its callback is running.
        self->m_uploadTimer.clear();
        core::runDetached(self->flushScore(), kSessionDropped);
    });
}

void GameSession::cancelUploadTimer()
{
    if (m_uploadTimer)
        delete m_uploadTimer.data();
    m_uploadTimer.clear();
}

QCoro::Task<void> GameSession::flushScore()
{
    if (m_disposed || !signedIn() || m_uploading || m_uploaded >= m_pending)
        co_return;
    cancelUploadTimer();
    const core::AliveToken alive = m_alive.token();
    const QString scope = m_scope;
    // Fixed here because the pending score can grow during the request. If 400 is sent and 520 is
    // pending by the answer, 400 is marked as uploaded and 520 follows after the gap.
    const qint64 value = m_pending;
    m_uploading = true;
    // Set before sending, so a failed attempt also counts towards the gap.
    m_lastUploadMicros = m_controller.clock().microsecondsSinceEpoch();
    emit changed();
    // The alive token is tested first, since the other tests read members of a session that may be
    // destroyed.
    const auto current = [&] { return alive && !m_disposed && scope == m_scope; };
    core::Json body = core::Json::object();
    body["score"] = value;
    try {
        const core::Json data = co_await send(QStringLiteral("POST"), QStringLiteral("/api/growth/game/score"), std::move(body));
        if (current()) {
            m_uploaded = value;
            applyCurrent(core::jsonMember(data, "current"));
            m_uploadError.clear();
        }
    } catch (...) {
        if (current())
            m_uploadError = core::failureMessage(std::current_exception(), QStringLiteral("成绩暂未同步"),
                                                 core::ShownFailures::Api);
    }
    // After an account switch m_uploading may already belong to the new account's upload, so it is
    // left alone.
    if (!current())
        co_return;
    m_uploading = false;
    // Also covers a failure: the uploaded mark has not moved, so the same score is tried again
    // later.
    if (m_uploaded < m_pending)
        scheduleUpload(kUploadGapMs);
    emit changed();
}

void GameSession::applyCurrent(const core::Json &current)
{
    // The site's score can lift the local best but not lower it; a missing score reads as 0 and
    // has no effect. The rank is simply replaced.
    raiseBest(gameInteger(core::jsonMember(current, "score")));
    m_rank = gameInteger(core::jsonMember(current, "rank"));
}

QCoro::Task<void> GameSession::refreshLeaderboard(std::optional<int> targetPage)
{
    const core::AliveToken alive = m_alive.token();
    // Each call outdates the earlier ones, so when pages are changed quickly only the last answer
    // is shown and only that request ends the loading state.
    const quint64 request = ++m_boardRequests;
    const int page = std::clamp(targetPage.value_or(m_page), 1, kMaxPage);
    m_loadingBoard = true;
    m_boardError.clear();
    emit changed();
    const auto current = [&] { return alive && !m_disposed && request == m_boardRequests; };
    try {
        const core::Json data = co_await send(QStringLiteral("GET"),
                                              QStringLiteral("/api/growth/game/leaderboard?page=%1&limit=50").arg(page),
                                              std::nullopt);
        if (current()) {
            core::Json rows = core::Json::array();
            for (const core::Json &row : core::jsonRows(core::jsonMember(data, "entries"))) {
                if (row.is_object())
                    rows.push_back(row);
            }
            m_entries = std::move(rows);
            const core::Json &answeredPage = core::jsonMember(data, "page");
            // Without a page in the answer the requested one is kept; otherwise the answer
            // decides, with 0 raised to 1.
            m_page = answeredPage.is_null() ? page : int(std::clamp<qint64>(gameInteger(answeredPage), 1, kMaxPage));
            const core::Json &total = core::jsonMember(data, "totalPages");
            m_totalPages = int(std::clamp<qint64>(total.is_null() ? 1 : gameInteger(total), 1, kMaxPage));
            applyCurrent(core::jsonMember(data, "current"));
        }
    } catch (...) {
        if (current())
            m_boardError = core::failureMessage(std::current_exception(), QStringLiteral("积分榜暂时无法加载"),
                                                core::ShownFailures::Api);
    }
    if (!current())
        co_return;
    m_loadingBoard = false;
    emit changed();
}

QCoro::Task<core::Json> GameSession::send(QString method, QString path, std::optional<core::Json> body)
{
    const core::AliveToken alive = m_alive.token();
    const QString scope = m_scope;
    auto answer = co_await core::withTimeout(
        m_controller.siteClient().request(m_controller.settings().siteUrl, method, path, std::move(body)),
        std::chrono::milliseconds(kUploadGapMs), m_controller.clock());
    if (!answer)
        throw core::ApiFailure(QStringLiteral("游戏积分请求超时，请重试"));
    // Throwing keeps data fetched for the previous account from reaching the caller as a valid
    // answer.
    if (!alive || m_disposed || scope != m_scope)
        throw core::ApiFailure(QStringLiteral("账号已切换"));
    const core::Json &data = core::jsonMember(*answer, "data");
    // Callers get an object in either case, so they can look up members without checking the type.
    co_return data.is_object() ? data : core::Json::object();
}

void GameSession::onControllerChanged()
{
    if (m_disposed)
        return;
    const QString scope = room_engine::accountScope(m_controller);
    // Settings and expiry signals arrive here too; only a different scope resets anything.
    if (scope == m_scope)
        return;
    cancelUploadTimer();
    m_scope = scope;
    // Outdates a leaderboard request still running for the old account.
    ++m_boardRequests;
    m_rank = m_best = m_score = m_uploaded = m_pending = 0;
    m_page = m_totalPages = 1;
    m_lastUploadMicros.reset();
    // The old upload returns without clearing this flag once the scope differs, and a flag left
    // set would block the new account's uploads.
    m_uploading = false;
    m_entries = core::Json::array();
    m_uploadError.clear();
    m_boardError.clear();
    emit changed();
    QPointer<GameSession> self(this);
    // The pointer is passed as a parameter because the lambda object is gone after this statement,
    // while the coroutine's parameters live as long as it does.
    core::runDetached(
        [](QPointer<GameSession> self) -> QCoro::Task<void> {
            if (!self)
                co_return;
            const core::AliveToken alive = self->m_alive.token();
            co_await self->restoreBest();
            if (!alive || !self || self->m_disposed)
                co_return;
            co_await self->refreshLeaderboard();
        }(self),
        kSessionDropped);
}

void GameSession::dispose()
{
    if (m_disposed)
        return;
    // Has to run before m_disposed is set, as flushScore() does nothing afterwards. The request
    // starts here and its answer is ignored; listeners still receive the changed() it emits.
    core::runDetached(flushScore(), kSessionDropped);
    m_disposed = true;
    cancelUploadTimer();
    for (const QMetaObject::Connection &connection : std::as_const(m_controllerConnections))
        disconnect(connection);
    disconnect(this, &GameSession::changed, nullptr, nullptr);
}

} // namespace games

#include "moc_game_session.cpp"
