/*
 * Holds the state of the music service account: QR sign-in, profile, playlists, search results and
 * the stored cookie. Calls go through request(), which first waits for the cookie to be restored
 * and then rejects replies that belong to an earlier account. Since coroutines resume after
 * arbitrary changes, they compare captured counters: m_signInGeneration for sign-in, status and
 * logout, m_browseGeneration for lists. A change of site, account or session resets everything,
 * restores that owner's cookie and refreshes if the library is open. Failures end in failed(),
 * which sets the shown error and drops the profile on status 401.
 */
#include "room_screens/music/music_library.h"

#include "core/appearance/window_lifecycle.h"
#include "core/build_settings.h"
#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/operation_run.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "room_screens/music/music_addresses.h"

#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace room_screens {

namespace {

// Matches both starting a sign-in ("/qr") and checking it ("/qr/check"). request() rejects replies
// to these paths once the sign-in generation has moved on as well.
const QString kSignInPrefix = QStringLiteral("/qr");
// The one key of the cookie writes: they all go to the keychain one after another.
const QString kCookieWrites = QStringLiteral("music-cookie");

QString accountChangedText()
{
    return QStringLiteral("账号已切换，请重试");
}

// A missing profile yields a null id, so two missing profiles compare as equal and refresh() keeps
// its lists. The null is static because a reference to it is returned.
const core::Json &profileId(const std::optional<core::Json> &profile)
{
    static const core::Json none;
    return profile ? core::jsonMember(*profile, "id") : none;
}

// Fractions are cut off (41.9 gives 41) and anything that is not a number counts as 0. For a
// missing expiresAt this means poll() treats the code as expired at once.
qint64 integerOf(const core::Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return qint64(value.get<double>());
    return 0;
}

QCoro::Task<void> ignoreFailure(QCoro::Task<void> task)
{
    try {
        co_await task;
    } catch (...) {
        // Keychain failures only mean the library starts signed out next time.
    }
}

} // namespace

MusicLibrary::MusicLibrary(core::Session &controller, PlayTrack playTrack, UseSiteTracks useSiteTracks,
                           MusicLibraryOptions options, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_playTrack(std::move(playTrack))
    , m_useSiteTracks(std::move(useSiteTracks))
    , m_options(std::move(options))
    , m_restored(std::make_shared<core::Gate>())
{
    // Going to the background stops polling; coming back starts it again after a full delay.
    if (m_options.lifecycle) {
        connect(m_options.lifecycle, &core::WindowLifecycle::foregroundChanged, this, [this] {
            cancelPoll();
            if (isVisible())
                schedule(m_options.pollDelay);
        });
    }
    for (auto signal : {&core::Session::settingsChanged, &core::Session::scopeChanged, &core::Session::expiryChanged,
                        &core::Session::siteSessionChanged})
        connect(&m_controller, signal, this, &MusicLibrary::accountChanged);
    // Must precede restoreCookie(), which captures m_owner to recognise its own account later.
    m_owner = identity();
    restoreCookie();
}

MusicLibrary::~MusicLibrary()
{
    dispose();
}

const core::Clock &MusicLibrary::clock() const
{
    return m_options.clock ? *m_options.clock : m_controller.clock();
}

// Names the account state as scope, expiry and session revision, for example "x:false:3". A
// difference in any of the three makes accountChanged() start over.
QString MusicLibrary::identity() const
{
    QString scope;
    try {
        scope = m_controller.scope();
    } catch (const std::exception &) {
        // An address that is no site address still names one identity.
        scope = m_controller.settings().siteUrl;
    }
    return scope + u':' + (m_controller.isExpired() ? QStringLiteral("true") : QStringLiteral("false")) + u':'
        + QString::number(m_controller.siteClient().sessionRevision());
}

// An expired session uses the guest entry even if an account is still present, so its cookie is
// kept apart from the signed-in account's entry.
QString MusicLibrary::keychainKey() const
{
    const std::optional<core::Account> &account = m_controller.account();
    const QString owner = m_controller.isExpired() || !account ? QStringLiteral("guest") : account->id;
    return QStringLiteral("music-session:") + core::originOf(core::endpointUri(m_controller.settings().siteUrl))
        + u':' + owner;
}

void MusicLibrary::notify()
{
    if (!m_disposed)
        emit changed();
}

// Without a lifecycle, or while its state is still unknown, the window counts as visible, so
// polling is not held back.
bool MusicLibrary::isVisible() const
{
    return !m_options.lifecycle || m_options.lifecycle->foreground().value_or(true);
}

// Every run installs a new closed gate before its first wait, so requests made from then on wait
// for this owner's cookie. The gate must open on every way out, failures included, or those
// requests would never continue.
QCoro::Task<void> MusicLibrary::restoreCookie()
{
    auto restored = std::make_shared<core::Gate>();
    m_restored = restored;
    const core::AliveToken alive = m_alive.token();
    const QString owner = m_owner;
    core::SiteClient &client = m_controller.siteClient();
    core::DeviceRoomStorage &storage = m_controller.storage();
    QString key;
    QString siteUrl = m_controller.settings().siteUrl;
    QString origin;
    try {
        key = keychainKey();
        origin = core::originOf(core::endpointUri(siteUrl));
        // Cleared before the listener for this owner is connected, so that listener does not
        // record the clearing as a change to the stored cookie.
        client.setMusicSession(siteUrl, std::nullopt);
    } catch (const std::exception &) {
        restored->open();
        co_return;
    }
    disconnect(m_cookieConnection);
    m_cookieConnection = connect(&client.cookies(), &core::SiteCookieJar::cookieChanged, this,
                                 [this, owner, key, origin, &storage](core::SiteCookie kind, const QString &from,
                                                                      const std::optional<QString> &cookie) {
        // Only music cookies of this owner and this origin are written; a late change from another
        // account or site must not land under this key.
        if (kind != core::SiteCookie::Music || m_disposed || m_owner != owner || from != origin)
            return;
        auto write = [&storage, key, cookie] { return storage.writeSecret(key, cookie); };
        ignoreFailure(m_cookieWrites.run(kCookieWrites, write));
    });
    try {
        // Lets earlier cookie writes finish first, so the read does not return a value that is
        // about to be replaced.
        QCoro::Task<void> pending = m_cookieWrites.settled(kCookieWrites);
        co_await pending;
        const std::optional<QString> stored = co_await storage.readSecret(key);
        // alive is tested first: if the library is gone, its members must not be read. An owner
        // who changed meanwhile has a restore of its own.
        if (alive && !m_disposed && m_owner == owner)
            client.setMusicSession(siteUrl, stored);
    } catch (...) {
        // Starts signed out.
    }
    restored->open();
}

void MusicLibrary::accountChanged()
{
    if (m_disposed)
        return;
    const QString now = identity();
    // Several session signals can report one change; only the first finds a different identity,
    // the rest stop here.
    if (now == m_owner)
        return;
    m_owner = now;
    ++m_signInGeneration;
    dropBrowse();
    cancelPoll();
    m_selectedPlaylist.reset();
    m_qr.reset();
    m_profile.reset();
    m_tracks = core::Json::array();
    m_playlists = core::Json::array();
    m_busy = false;
    m_error.clear();
    m_qrStatus.clear();
    m_useSiteTracks();
    notify();
    // Runs up to its first wait straight away and so has replaced m_restored before refresh()
    // sends its request. In the opposite order the refresh could go out with the gate of the
    // previous account.
    restoreCookie();
    if (m_open)
        refresh();
}

// Arguments are taken by value because they must outlive the waits. Throws a 409 failure when the
// library is disposed or the account changes, so callers handle a stale reply like any other
// failure.
QCoro::Task<core::Json> MusicLibrary::request(QString path, QString method, std::optional<core::Json> body)
{
    const core::AliveToken alive = m_alive.token();
    // Keeps this gate alive while waiting; a change of account replaces the member.
    const std::shared_ptr<core::Gate> restored = m_restored;
    co_await *restored;
    if (!alive || m_disposed)
        throw core::ApiFailure(accountChangedText(), 409);
    // Captured after the gate opens, so the request is tied to the account it is actually sent
    // for.
    const QString owner = m_owner;
    const qint64 signIn = m_signInGeneration;
    core::SiteClient &client = m_controller.siteClient();
    const QString siteUrl = m_controller.settings().siteUrl;
    core::Json reply = co_await client.request(siteUrl, method, QStringLiteral("/api/music") + path, body);
    if (!alive || m_disposed || owner != m_owner || (path.startsWith(kSignInPrefix) && signIn != m_signInGeneration))
        throw core::ApiFailure(accountChangedText(), 409);
    co_return reply;
}

void MusicLibrary::setOpen(bool open)
{
    if (m_disposed)
        return;
    m_open = open;
    cancelPoll();
    if (open) {
        refresh();
        schedule(m_options.pollDelay);
    } else {
        // Raises the sign-in generation, which also makes a running refresh, login or logout
        // discard its outcome.
        cancelQr();
        dropBrowse();
    }
}

QCoro::Task<void> MusicLibrary::refresh()
{
    const core::AliveToken alive = m_alive.token();
    const qint64 signIn = m_signInGeneration;
    std::exception_ptr failure;
    try {
        const core::Json reply = co_await request(QStringLiteral("/status"));
        if (!alive || !m_open || signIn != m_signInGeneration)
            co_return;
        const core::Json &profile = core::jsonMember(reply, "profile");
        std::optional<core::Json> next;
        if (profile.is_object())
            next = profile;
        // Lists belong to a profile: with another id they are emptied and a running browse is
        // dropped, while an unchanged id keeps what is on screen.
        if (profileId(next) != profileId(m_profile)) {
            m_tracks = core::Json::array();
            m_playlists = core::Json::array();
            m_selectedPlaylist.reset();
            dropBrowse();
        }
        m_profile = std::move(next);
        m_enabled = core::jsonMember(reply, "enabled") == true;
        if (!m_profile)
            m_useSiteTracks();
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && m_open && signIn == m_signInGeneration)
        failed(failure);
}

QCoro::Task<void> MusicLibrary::login()
{
    if (m_busy || m_disposed)
        co_return;
    const core::AliveToken alive = m_alive.token();
    cancelPoll();
    // Outdates earlier sign-ins; the predicate below then ties the run to this number.
    const qint64 signIn = ++m_signInGeneration;
    core::OperationRun run(alive, [this, signIn] { return signIn == m_signInGeneration; }, m_busy, m_error);
    m_error.clear();
    m_qr.reset();
    m_qrStatus.clear();
    notify();
    std::exception_ptr failure;
    try {
        const core::Json reply = co_await request(kSignInPrefix, QStringLiteral("POST"), core::Json::object());
        if (run.isCurrent() && m_open) {
            // The address goes into the QR code only if it is https, on the configured host and
            // has exactly the path "/login". The configured host is lowercased because QUrl
            // returns hosts in lower case.
            const QUrl address = secureMusicAddress(core::jsonText(reply, "url"));
            if (address.isEmpty() || address.host() != core::buildSettings().musicWebHost.toLower()
                || address.path() != u"/login")
                throw core::ApiFailure(QStringLiteral("扫码地址无效"));
            m_qr = reply;
            m_qrStatus = QStringLiteral("waiting");
            schedule(m_options.pollDelay);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (run.end(failure, std::bind_front(&MusicLibrary::failed, this)))
        notify();
}

// Keeps at most one poll waiting, as any earlier timer is removed first. Nothing is scheduled
// while the library is closed or hidden, or without a QR code.
void MusicLibrary::schedule(std::chrono::milliseconds delay)
{
    cancelPoll();
    if (!m_open || !m_qr || !isVisible() || m_disposed)
        return;
    m_pollTimer = clock().callAfter(delay, this, [this] {
        // Forgotten before poll() runs, since poll() can reach cancelPoll(), which would otherwise
        // delete the timer whose callback is still running.
        m_pollTimer = nullptr;
        poll();
    });
}

void MusicLibrary::cancelPoll()
{
    if (m_pollTimer)
        delete m_pollTimer.data();
    m_pollTimer = nullptr;
}

QCoro::Task<void> MusicLibrary::poll()
{
    if (m_disposed || !m_open || !m_qr || !isVisible())
        co_return;
    // Microseconds divided by 1000, because expiresAt is compared in milliseconds. Once it is
    // reached no further poll is scheduled, and the code stays until a new login or a cancel.
    const qint64 now = clock().microsecondsSinceEpoch() / 1000;
    if (now >= integerOf(core::jsonMember(*m_qr, "expiresAt"))) {
        m_qrStatus = QStringLiteral("expired");
        notify();
        co_return;
    }
    const core::AliveToken alive = m_alive.token();
    const qint64 signIn = m_signInGeneration;
    const core::Json body{{"qrId", core::jsonMember(*m_qr, "qrId")}};
    std::exception_ptr failure;
    try {
        const core::Json reply = co_await request(QStringLiteral("/qr/check"), QStringLiteral("POST"), body);
        if (!alive || signIn != m_signInGeneration || !m_open || !isVisible())
            co_return;
        m_qrStatus = core::jsonScalarText(core::jsonMember(reply, "status"));
        m_error.clear();
        if (m_qrStatus == u"authorized") {
            // The profile must be set before browse(), which returns at once without one. Removing
            // the code ends the polling.
            m_profile = core::jsonMap(core::jsonMember(reply, "profile"));
            m_qr.reset();
            cancelPoll();
            browse(QStringLiteral("playlists"));
        } else if (m_qrStatus != u"expired") {
            schedule(m_options.pollDelay);
        }
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && signIn == m_signInGeneration && m_open && isVisible()) {
        failed(failure);
        // The code is kept after a failed check, so polling goes on with the delay meant for
        // failures.
        schedule(m_options.failedPollDelay);
    }
}

void MusicLibrary::cancelQr()
{
    if (m_disposed)
        return;
    m_controller.siteClient().raiseMusicRevision();
    ++m_signInGeneration;
    cancelPoll();
    m_qr.reset();
    m_qrStatus.clear();
    m_busy = false;
    m_browsing = false;
    notify();
}

QCoro::Task<void> MusicLibrary::logout()
{
    if (m_disposed)
        co_return;
    const core::AliveToken alive = m_alive.token();
    // Called before the generation is read: it raises the counter, and a number taken earlier
    // would make this logout stale from the start.
    cancelQr();
    const qint64 signIn = m_signInGeneration;
    core::OperationRun run(alive, [this, signIn] { return signIn == m_signInGeneration; }, m_busy, m_error);
    notify();
    std::exception_ptr failure;
    try {
        co_await request(QStringLiteral("/logout"), QStringLiteral("POST"), core::Json::object());
        if (run.isCurrent()) {
            m_selectedPlaylist.reset();
            dropProfile();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (run.end(failure, std::bind_front(&MusicLibrary::failed, this)))
        notify();
}

// Despite its name, page is a row offset: it is clamped and sent as offset. The view, list and
// offset members change only after a current reply, so a failed browse leaves the previous list in
// place unless the failure was a 401.
QCoro::Task<void> MusicLibrary::browse(QString view, int page, std::optional<core::Json> selectedPlaylist)
{
    if (m_busy || !m_profile || m_disposed)
        co_return;
    const QString query = m_query.trimmed();
    // Emptiness is judged on the trimmed text, but the length limit on the text as typed,
    // surrounding spaces included.
    if (view == u"search" && (query.isEmpty() || m_query.size() > kMaxQueryLength)) {
        m_error = QStringLiteral("请输入 1–100 个字的歌名或歌手");
        notify();
        co_return;
    }
    const core::AliveToken alive = m_alive.token();
    const qint64 generation = ++m_browseGeneration;
    core::OperationRun run(alive, [this, generation] { return generation == m_browseGeneration; }, m_busy, m_error);
    m_browsing = true;
    m_error.clear();
    notify();

    // Without a playlist argument the last one is used again, so further rows can be fetched
    // without passing it.
    const std::optional<core::Json> playlist = selectedPlaylist ? selectedPlaylist : m_selectedPlaylist;
    QString path;
    if (view == u"playlists") {
        path = QStringLiteral("/playlists");
    } else if (view == u"playlist") {
        const QString id = playlist ? core::jsonScalarText(core::jsonMember(*playlist, "id")) : QString();
        path = QStringLiteral("/playlists/") + core::uriComponent(id);
    } else {
        path = QStringLiteral("/search?q=") + core::queryComponent(query);
    }
    // The site serves no page beyond its cap; the page shown is the one actually asked for.
    const int offset = std::clamp(page, 0, kMaxOffset);
    // The search path already has a query, so it gets "&offset=30" where a playlist path gets
    // "?offset=30".
    path += (path.contains(u'?') ? u'&' : u'?') + QStringLiteral("offset=") + QString::number(offset);

    std::exception_ptr failure;
    try {
        const core::Json reply = co_await request(path);
        if (!run.isCurrent())
            co_return;
        m_view = view;
        m_selectedPlaylist = playlist;
        m_offset = offset;
        m_tracks = core::jsonRows(core::jsonMember(reply, "tracks"));
        m_playlists = core::jsonRows(core::jsonMember(reply, "playlists"));
        m_total = integerOf(core::jsonMember(reply, "total"));
        // More rows exist if the site says so or the count shows it: offset 30 with 30 tracks of
        // 75 gives 60 < 75, while offset 60 with 15 tracks reaches 75 and ends.
        m_more = core::jsonMember(reply, "more") == true || offset + qint64(m_tracks.size()) < m_total;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run.end(failure, std::bind_front(&MusicLibrary::failed, this)))
        co_return;
    m_browsing = false;
    notify();
}

void MusicLibrary::dropBrowse()
{
    // Makes the reply of a running browse stale. Busy is cleared only if a browse had set it, so a
    // running login or logout keeps its own.
    ++m_browseGeneration;
    // Nothing newer will clear busy for the browse dropped here.
    if (m_browsing) {
        m_browsing = false;
        m_busy = false;
    }
}

QCoro::Task<void> MusicLibrary::play(core::Json track)
{
    if (m_disposed)
        co_return;
    const core::AliveToken alive = m_alive.token();
    m_error.clear();
    notify();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> playing = m_playTrack(std::move(track), m_tracks);
        co_await playing;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only alive is checked, so a playback failure is shown even if the user has browsed on since.
    if (failure && alive)
        failed(failure);
}

// Leaves m_error alone, so failed() can call it after setting the message.
void MusicLibrary::dropProfile()
{
    m_profile.reset();
    m_tracks = core::Json::array();
    m_playlists = core::Json::array();
    m_useSiteTracks();
}

void MusicLibrary::failed(const std::exception_ptr &failure)
{
    if (m_disposed)
        return;
    m_error = core::failureMessage(failure, QStringLiteral("音乐服务暂时不可用，可以继续听网站曲目"), core::ShownFailures::Api);
    // The music service's sign-in ended; the site's own session is not touched.
    if (core::failureStatus(failure) == 401)
        dropProfile();
    notify();
}

// Runs once, from an explicit call or from the destructor. The flag and both raised counters make
// suspended coroutines drop their results, and notify() emits nothing from here on.
void MusicLibrary::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_signInGeneration;
    ++m_browseGeneration;
    cancelPoll();
    disconnect(&m_controller, nullptr, this, nullptr);
    if (m_options.lifecycle)
        disconnect(m_options.lifecycle, nullptr, this, nullptr);
    disconnect(m_cookieConnection);
}

} // namespace room_screens

#include "moc_music_library.cpp"
