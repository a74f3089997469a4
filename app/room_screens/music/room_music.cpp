/*
 * Plays site tracks or a library page through one player, made on first use, and publishes its
 * state through changed(). A selection, made by select() directly or by way of next(), previous()
 * and selectRemote(), raises m_generation, finds the address, then queues startPlayer() on the
 * player chain. After a wait the saved generation and the alive token are checked, so that an
 * overtaken step leaves the newer state alone. load() and persist() carry index, mode and volume
 * from and to the draft. dispose() ends all this and gives up the player.
 */
#include "room_screens/music/room_music.h"

#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/uri_components.h"
#include "completion.h"
#include "services/audio_player.h"
#include "room_context/reference/room_reference.h"
#include "room_screens/base/room_screens_logging.h"
#include "room_screens/music/music_addresses.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace room_screens {

namespace {

// The one key of the player chain: every source command waits for the one before.
const QString kPlayerChain = QStringLiteral("player");
constexpr int kRemoteRowLimit = 100;

QCoro::Task<void> nothing()
{
    co_return;
}

// The player's answer to a new source: nothing once it loaded, else why it did not.
QCoro::Task<std::optional<QString>> loadOutcome(platform::Completion<std::optional<QString>> outcome)
{
    co_return co_await outcome;
}

// Without readable rows the music starts with an empty list instead of failing its constructor.
core::Json siteTrackRows()
{
    try {
        return room_context::RoomReference::rows("music");
    } catch (const std::exception &) {
        return core::Json::array();
    }
}

} // namespace

RoomMusic::RoomMusic(core::Session &session, platform::AudioPlayers &players,
                     RoomMusicOptions options, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_players(players)
    , m_options(std::move(options))
    , m_order(m_options.random.value_or(QRandomGenerator::securelySeeded()))
    , m_siteTracks(siteTrackRows())
    , m_tracks(m_siteTracks)
{
    // The library's callbacks may be called after the music is gone, so they test the token before
    // they touch this.
    const core::AliveToken alive = m_alive.token();
    m_library = std::make_unique<MusicLibrary>(
        session,
        [this, alive](core::Json track, core::Json rows) -> QCoro::Task<void> {
            if (!alive)
                return nothing();
            return selectRemote(std::move(track), std::move(rows));
        },
        [this, alive] {
            if (alive)
                useLocal();
        },
        m_options.library);
}

RoomMusic::~RoomMusic()
{
    dispose();
}

void RoomMusic::notify()
{
    if (!m_disposed)
        emit changed();
}

QString RoomMusic::currentTitle() const
{
    if (m_index < 0 || m_index >= count())
        return {};
    const core::Json &row = m_tracks.at(size_t(m_index));
    const QString title = core::jsonText(row, "title");
    return title.isEmpty() ? core::jsonText(row, "name") : title;
}

QCoro::Task<void> RoomMusic::load()
{
    const core::AliveToken alive = m_alive.token();
    // load() does not raise the generation itself: a selection made while the draft is read wins
    // over the stored values.
    const qint64 generation = m_generation;
    QString text;
    bool failed = false;
    try {
        text = co_await m_session.storage().draft(kDraftKey);
    } catch (...) {
        failed = true;
    }
    if (!alive || !isCurrent(generation))
        co_return;
    if (!failed && !text.isEmpty()) {
        try {
            const core::Json stored = core::parseJson(core::toUtf8(text), QString());
            if (!stored.is_object())
                throw core::TypeError(QStringLiteral("room-music is no object"));
            const core::Json &index = core::jsonMember(stored, "index");
            if (!index.is_null() && !index.is_number_integer())
                throw core::TypeError(QStringLiteral("room-music index"));
            const qint64 wanted = index.is_null() ? 0 : index.get<qint64>();
            // The list may have changed since the draft was saved: a stored 9 in a list of five
            // tracks becomes 4.
            m_index = count() > 0 ? int(std::clamp<qint64>(wanted, 0, count() - 1)) : 0;
            m_mode = musicPlaybackModeNamed(core::jsonText(stored, "mode")).value_or(MusicPlaybackMode::Loop);
            const core::Json &volume = core::jsonMember(stored, "volume");
            if (!volume.is_null() && !volume.is_number())
                throw core::TypeError(QStringLiteral("room-music volume"));
            m_volume = volume.is_null() ? kDefaultVolume : std::clamp(volume.get<double>(), 0.0, 1.0);
        } catch (...) {
            failed = true;
        }
    }
    if (failed)
        m_error = QStringLiteral("音乐偏好读取失败，使用默认设置");
    notify();
}

QCoro::Task<void> RoomMusic::persist()
{
    // A library page is not stored, so its index would point at an unrelated site track on the
    // next load; 0 is saved instead.
    const core::Json draft{
        {"index", m_remote ? 0 : m_index},
        {"volume", m_volume},
        {"mode", core::toUtf8(musicPlaybackModeName(m_mode))},
    };
    co_await m_session.storage().saveDraft(kDraftKey, core::jsonDumpText(draft));
}

platform::AudioPlayer &RoomMusic::player()
{
    if (m_player)
        return *m_player;
    m_player = m_players.create();
    platform::AudioPlayer *made = m_player.get();
    // The connections use this as receiver, which lets dispose() cut them with one disconnect().
    connect(made, &platform::AudioPlayer::stateChanged, this, [this](platform::AudioPlayerState state) {
        m_playing = state == platform::AudioPlayerState::Playing;
        notify();
    });
    connect(made, &platform::AudioPlayer::positionChanged, this, [this](qint64 position) {
        m_position = position;
        notify();
    });
    connect(made, &platform::AudioPlayer::durationChanged, this, [this](qint64 duration) {
        m_duration = duration;
        notify();
    });
    // QCoro starts a task at once, so the dropped task of next() runs on by itself.
    connect(made, &platform::AudioPlayer::completed, this, [this] { next(true); });
    return *m_player;
}

template<typename Operation>
QCoro::Task<void> RoomMusic::chained(Operation operation)
{
    // The token is tested when the operation's turn comes, since the music may go while it waits
    // in the chain.
    auto guarded = [alive = m_alive.token(), operation = std::move(operation)]() -> QCoro::Task<void> {
        if (!alive)
            return nothing();
        return operation();
    };
    return m_chain.run(kPlayerChain, std::move(guarded));
}

// Queued behind a source that is still loading, so that the stop or pause lands after it; without
// a player there is nothing to command.
void RoomMusic::chainDetached(void (platform::AudioPlayer::*command)())
{
    if (!m_player)
        return;
    QPointer<platform::AudioPlayer> target = m_player.get();
    auto operation = [target, command]() -> QCoro::Task<void> {
        if (target)
            (target.data()->*command)();
        return nothing();
    };
    core::runDetached(chained(std::move(operation)), core::logDroppedFailure(lcRoomScreens(), "chained failed"));
}

QCoro::Task<QUrl> RoomMusic::addressOf(core::Json row, bool remote)
{
    if (remote) {
        const QString id = core::jsonScalarText(core::jsonMember(row, "id"));
        const core::Json reply =
            co_await m_library->request(QStringLiteral("/tracks/") + core::uriComponent(id) + QStringLiteral("/playback"));
        const QUrl address = secureMusicAddress(core::jsonText(reply, "url"));
        if (address.isEmpty())
            throw core::ApiFailure(QStringLiteral("曲目播放地址无效"));
        co_return address;
    }
    const QString file = core::jsonScalarText(core::jsonMember(row, "file"));
    // The leading slash replaces any path of the site address: a site under /app still gets
    // /assets/music/ and the file name.
    co_return core::endpointUri(m_session.settings().siteUrl)
        .resolved(QUrl(QStringLiteral("/assets/music/") + core::uriComponent(file)));
}

QCoro::Task<void> RoomMusic::select(int index)
{
    if (m_disposed || count() == 0)
        co_return;
    const core::AliveToken alive = m_alive.token();
    // Overtakes an older selection or load(), whose later checks of isCurrent() then fail.
    const qint64 generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    m_playing = false;
    // Brings a negative or too large index into the list: with five tracks -1 becomes 4 and 7
    // becomes 2.
    m_index = ((index % count()) + count()) % count();
    m_position = 0;
    m_duration = 0;
    // Copied, because the list and m_remote can change while the address is awaited.
    const core::Json row = m_tracks.at(size_t(m_index));
    const bool remote = m_remote;
    notify();

    std::exception_ptr failure;
    try {
        const QUrl address = co_await addressOf(row, remote);
        if (alive && isCurrent(generation)) {
            // The lambda is no coroutine: its captures are copied into startPlayer()'s parameters
            // and so outlive the lambda.
            auto start = [this, address, generation] { return startPlayer(address, generation); };
            QCoro::Task<void> started = chained(std::move(start));
            co_await started;
            if (alive && isCurrent(generation))
                co_await persist();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // An overtaken selection leaves m_loading and m_error to whoever raised the generation.
    if (!alive || !isCurrent(generation))
        co_return;
    if (failure)
        m_error = core::failureMessage(failure, QStringLiteral("音乐加载失败，检查网络后点击播放重试"), core::ShownFailures::Api);
    m_loading = false;
    notify();
}

QCoro::Task<void> RoomMusic::startPlayer(QUrl address, qint64 generation)
{
    // The selection may have been overtaken while it waited for its turn.
    if (!isCurrent(generation))
        co_return;
    const core::AliveToken alive = m_alive.token();
    QPointer<platform::AudioPlayer> target = &player();
    target->stop();
    // stop() may run listeners that select another track, so the generation is checked again.
    if (!isCurrent(generation))
        co_return;

    // Both signals are connected before setSource(), so that an answer given at once is not
    // missed.
    platform::Completion<std::optional<QString>> outcome;
    const QMetaObject::Connection loaded =
        connect(target, &platform::AudioPlayer::loaded, target, [outcome] { outcome.complete(std::nullopt); });
    const QMetaObject::Connection failed = connect(target, &platform::AudioPlayer::failed, target,
                                                   [outcome](const QString &message) { outcome.complete(message); });
    target->setSource(address);
    target->setVolume(m_volume);
    // While suspended the track still loads but stays silent; suspend(false) starts it.
    if (!m_suspended)
        target->play();
    auto giveUp = [outcome] { outcome.complete(QStringLiteral("load timed out")); };
    // An empty outer value means the time ran out, an empty inner one that the track loaded, and a
    // text why it failed; giveUp ends the wait left inside loadOutcome().
    const std::optional<std::optional<QString>> answer =
        co_await core::withTimeout(loadOutcome(outcome), m_options.loadLimit, giveUp);
    disconnect(loaded);
    disconnect(failed);
    if (!alive || !target)
        co_return;
    // play() may have been called before the wait, so a track overtaken or suspended since then
    // has to be paused here.
    if (!isCurrent(generation) || m_suspended)
        target->pause();
    // Remembers a track selected during the suspension, which suspend(true) could not have
    // counted.
    if (m_suspended && isCurrent(generation))
        m_resumeAfterSuspend = true;
    if (!isCurrent(generation))
        co_return;
    if (!answer || answer->has_value()) {
        // A source that comes in after its time limit must not start behind the error.
        target->stop();
        throw core::StateError(answer ? **answer : QStringLiteral("load timed out"));
    }
}

void RoomMusic::useLocal()
{
    if (m_disposed || !m_remote)
        return;
    ++m_generation;
    m_remote = false;
    m_tracks = m_siteTracks;
    m_index = 0;
    m_playing = false;
    m_loading = false;
    m_position = 0;
    m_duration = 0;
    m_order.reset(0, count());
    chainDetached(&platform::AudioPlayer::stop);
    notify();
}

QCoro::Task<void> RoomMusic::selectRemote(core::Json track, core::Json rows)
{
    // The checks throw before anything is replaced, so a refused track leaves the current list as
    // it was.
    if (!m_library->profile())
        throw core::ApiFailure(QStringLiteral("请先使用网易云 App 扫码登录"));
    core::Json kept = core::Json::array();
    for (const core::Json &row : core::jsonRows(rows)) {
        if (kept.size() >= size_t(kRemoteRowLimit))
            break;
        kept.push_back(row);
    }
    const core::Json &id = core::jsonMember(track, "id");
    const auto found = std::find_if(kept.begin(), kept.end(),
                                    [&id](const core::Json &row) { return core::jsonMember(row, "id") == id; });
    if (found == kept.end())
        throw core::ApiFailure(QStringLiteral("曲目已过期，请重新选择"));
    const int position = int(found - kept.begin());
    m_tracks = std::move(kept);
    m_remote = true;
    // The history starts at the chosen track, since old indices mean nothing in the new list.
    m_order.reset(position, count());
    co_await select(position);
}

QCoro::Task<void> RoomMusic::next(bool automatic)
{
    if (m_disposed)
        co_return;
    // In Single a track that ended gives its own index, and select() then loads it afresh.
    const std::optional<int> chosen = m_order.next(m_index, count(), m_mode, automatic);
    if (!chosen) {
        m_playing = false;
        notify();
        co_return;
    }
    co_await select(*chosen);
}

QCoro::Task<void> RoomMusic::previous()
{
    if (m_disposed)
        co_return;
    const std::optional<int> chosen = m_order.previous(m_index, count(), m_mode);
    if (chosen)
        co_await select(*chosen);
}

QCoro::Task<void> RoomMusic::toggle()
{
    if (m_disposed)
        co_return;
    const core::AliveToken alive = m_alive.token();
    try {
        if (m_loading) {
            // Cancels the load: select() will find itself overtaken and leave m_loading alone, so
            // it is cleared here.
            ++m_generation;
            m_playing = false;
            m_loading = false;
            // Otherwise the end of a suspension would start the cancelled track.
            m_resumeAfterSuspend = false;
            chainDetached(&platform::AudioPlayer::pause);
        } else if (m_playing) {
            player().pause();
        } else if (m_duration == 0 || !m_error.isEmpty()) {
            // No duration is known or an error is shown, so the current track is loaded from the
            // start.
            co_await select(m_index);
        } else {
            player().play();
        }
    } catch (...) {
        if (alive)
            m_error = QStringLiteral("播放失败，请重试");
    }
    if (alive)
        notify();
}

QCoro::Task<void> RoomMusic::seek(double milliseconds)
{
    if (m_disposed)
        co_return;
    try {
        player().seek(std::llround(milliseconds));
    } catch (...) {
        m_error = QStringLiteral("暂时无法调整进度");
        notify();
    }
}

QCoro::Task<void> RoomMusic::setMode(MusicPlaybackMode mode)
{
    if (m_disposed)
        co_return;
    const core::AliveToken alive = m_alive.token();
    m_mode = mode;
    // Starts the history and the shuffle pass over from the current track, so that a bag left from
    // earlier is not used.
    m_order.reset(m_index, count());
    notify();
    try {
        co_await persist();
    } catch (...) {
        if (alive) {
            m_error = QStringLiteral("音乐偏好保存失败");
            notify();
        }
    }
}

QCoro::Task<void> RoomMusic::setVolume(double volume)
{
    // std::clamp() would let NaN through into m_volume.
    if (m_disposed || std::isnan(volume))
        co_return;
    const core::AliveToken alive = m_alive.token();
    m_volume = std::clamp(volume, 0.0, 1.0);
    notify();
    try {
        // No player is made for this; startPlayer() hands m_volume to one made later.
        if (m_player)
            m_player->setVolume(m_volume);
        co_await persist();
    } catch (...) {
        if (alive) {
            m_error = QStringLiteral("音量保存失败");
            notify();
        }
    }
}

QCoro::Task<void> RoomMusic::suspend(bool suspended)
{
    // A second suspend(true) must not get through: the player is paused by then, and
    // m_resumeAfterSuspend could turn false.
    if (m_disposed || suspended == m_suspended)
        co_return;
    m_suspended = suspended;
    try {
        if (suspended) {
            m_resumeAfterSuspend = m_playing || m_loading;
            if (m_player)
                m_player->pause();
        } else if (m_resumeAfterSuspend) {
            m_resumeAfterSuspend = false;
            if (m_player)
                m_player->play();
        }
    } catch (...) {
        m_error = QStringLiteral("音乐暂停或恢复失败，请点击播放重试");
    }
    notify();
}

void RoomMusic::dispose()
{
    if (m_disposed)
        return;
    ++m_generation;
    m_library->dispose();
    m_disposed = true;
    if (m_player) {
        // release() keeps the player alive past m_player, and the disconnect comes before pause(),
        // so that its signals no longer reach the music.
        platform::AudioPlayer *released = m_player.release();
        disconnect(released, nullptr, this, nullptr);
        released->pause();
        // Later: dispose() may run inside one of the player's own signals.
        released->deleteLater();
    }
}

} // namespace room_screens

#include "moc_room_music.cpp"
