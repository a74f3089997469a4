/*
 * Holds the state behind the community page and runs its requests, announcing each change through
 * signals that views redraw from. start() connects the session and loads; load() shows a cached
 * copy if nothing is on screen, reads the route's main document and then lets runExtras() fetch
 * the side data. A suspended coroutine compares the generation it started with to the present one
 * and drops its result if a newer load, a reset or dispose() has moved it. Writes and anchors have
 * counters of their own. An account change or a new path resets the data and loads again, while
 * the plaza filters and pages its rows locally.
 */
#include "community/site/site_page_route.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_state.h"

#include "community/site/community_site_logging.h"
#include "community/site/growth_invites.h"
#include "community/site/plaza/plaza_rows.h"
#include "community/site/reading_record.h"
#include "community/site/site_notifications.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/theme_transition.h"
#include "core/appearance/window_lifecycle.h"
#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/site/site_repository.h"
#include "core/site_target.h"
#include "core/uri_components.h"
#include "room_engine/room_controller.h"
#include "site_shell/message_threads.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "site_shell/native_public_user_levels.h"
#include "site_shell/site_json.h"
#include "site_shell/site_share_actions.h"

#include <QTimer>

#include <algorithm>

namespace community {

namespace {

const QString kStage = QStringLiteral("/stage");
const QString kPlaza = QStringLiteral("/plaza");
const QString kGrowth = QStringLiteral("/growth");
const QString kConversations = QStringLiteral("/conversations");
const QString kNotifications = QStringLiteral("/notifications");
// Thrown inside load(), so an unknown route reaches the user the same way as a failed request.
const QString kUnsupported = QStringLiteral("此页面暂未提供原生版本");
const QString kPartlySynced = QStringLiteral("部分内容暂未同步，请重试；本机内容已保留");
// Shown for failures that carry no message meant for users (a reply of the wrong shape, say).
const QString kLoadFallback = QStringLiteral("页面内容读取失败，请重试");

} // namespace

// Only builds the helpers; signals are connected and the first load starts in start(). The
// closures ask the session at each call, so a changed account or site address takes effect without
// rebuilding them. m_repo has to exist before m_shares, which takes a reference to it.
SitePageState::SitePageState(core::AppContext &context, room_engine::RoomController &controller, QString path,
                             Options options, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_controller(controller)
    , m_session(controller.session())
    , m_path(std::move(path))
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : &core::Clock::system())
{
    core::Session *owner = &m_session;
    m_repo = std::make_unique<core::SiteRepository>(
        [owner]() -> std::optional<QString> {
            const auto &account = owner->account();
            return account ? std::optional<QString>(account->id) : std::nullopt;
        },
        m_session.siteClient(), [owner] { return owner->settings().siteUrl; }, m_session.storage());
    m_shares = std::make_unique<site_shell::SiteShareActions>(
        *m_repo, [owner] { return owner->account().has_value() && !owner->isExpired(); },
        m_options.copyText ? m_options.copyText : site_shell::SiteShareActions::systemClipboard());
    m_levels = std::make_unique<site_shell::NativePublicUserLevels>(m_session.siteClient(),
                                                                     [owner] { return owner->settings().siteUrl; });
    m_invites = std::make_unique<GrowthInvites>(*this);
    m_reading = std::make_unique<ReadingRecord>(*this);
}

SitePageState::~SitePageState()
{
    dispose();
}

void SitePageState::setHost(QWidget *host)
{
    m_host = host;
}

// Runs once in the life of the object: m_started is not cleared by dispose(), so a disposed state
// cannot be started again.
void SitePageState::start()
{
    if (m_started)
        return;
    m_started = true;
    m_mounted = true;
    if (m_context.lifecycle)
        connect(m_context.lifecycle, &core::WindowLifecycle::foregroundChanged, this, &SitePageState::foregroundChanged);
    // Recorded before the signals are connected. A first accountChanged() with the same scope then
    // just redraws instead of resetting and loading a second time.
    m_fields.loadedScope = scope();
    const SitePageLocation where = location();
    m_fields.pendingAnchor = core::SiteMessageAnchor::parse(where.route, where.fragment);
    // The filters must be in place before load(), because mainRequest() builds the request from
    // them.
    applyRouteQuery();
    if (SiteRouteQuery::of(where).diaryTab)
        m_fields.conversationTab = QStringLiteral("日记");
    // The page shows the account and the conversations tab the room's synchronisation.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged,
                        &core::Session::loadingChanged, &core::Session::scopeChanged, &core::Session::siteSessionChanged})
        connect(&m_session, signal, this, &SitePageState::accountChanged);
    connect(&m_controller, &room_engine::RoomController::syncChanged, this, &SitePageState::accountChanged);
    core::runDetached(restoreDraft(), droppedFailure("draft restore"));
    core::runDetached(load(), droppedFailure("page load"));
}

// Ends the state's work and may be called before the destructor, which then returns at the first
// test. Both counters move, so load and write results still on their way are dropped. The token
// expires last; coroutines test it before they touch a member, since the object itself may be gone
// when they resume.
void SitePageState::dispose()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    ++m_fields.generation;
    ++m_fields.writeGeneration;
    delete m_searchTimer;
    m_reading->cancel();
    if (m_context.lifecycle)
        disconnect(m_context.lifecycle, nullptr, this, nullptr);
    disconnect(&m_controller, nullptr, this, nullptr);
    disconnect(&m_session, nullptr, this, nullptr);
    m_alive.expire();
}

// A repository that cannot name its scope gives "", so comparing scopes before and after an await
// still works without a try block at each place.
QString SitePageState::scope() const
{
    try {
        return m_repo->scope();
    } catch (const std::exception &) {
        return {};
    }
}

QString SitePageState::draftKey() const
{
    QString identity;
    try {
        // If the identity cannot be read it stays empty, and the draft is then kept under the
        // route alone.
        identity = m_repo->identityScope();
    } catch (const std::exception &) {
    }
    return QStringLiteral("site-draft:") + identity + u':' + route();
}

bool SitePageState::signedIn() const
{
    return m_session.account().has_value() && !m_session.isExpired();
}

std::optional<QString> SitePageState::accountId() const
{
    const auto &account = m_session.account();
    return account ? std::optional<QString>(account->id) : std::nullopt;
}

QString SitePageState::siteUrl() const
{
    return m_session.settings().siteUrl;
}

// Counts as resumed when there is no lifecycle object or when it does not know its foreground
// state.
bool SitePageState::resumed() const
{
    return !m_context.lifecycle || m_context.lifecycle->foreground().value_or(true);
}

// Without a host or a way to ask, the page is taken to be the top route, so work that depends on
// it goes ahead.
bool SitePageState::routeCurrent() const
{
    return !m_host || !m_context.isTopRoute || m_context.isTopRoute(m_host);
}

// Stores the text silently, whereas replaceComposerText() also emits composerTextSet for text that
// comes from the state itself.
void SitePageState::setComposerText(const QString &text)
{
    m_composerText = text;
}

void SitePageState::replaceComposerText(const QString &text)
{
    m_composerText = text;
    emit composerTextSet(text);
}

void SitePageState::replaceSearchText(const QString &text)
{
    m_searchText = text;
    emit searchTextSet(text);
}

void SitePageState::searchChanged(const QString &text)
{
    m_searchText = text;
    delete m_searchTimer;
    // The plaza searches rows it already has, so it redraws at once. A pending anchor is dropped,
    // or its later reveal could change the page under the new search.
    if (route() == kPlaza) {
        cancelAnchor();
        m_fields.page = 1;
        emit changed();
        return;
    }
    // Each change deletes the previous timer, so a burst of typing makes one request: for three
    // keys 100 ms apart, the load starts 450 ms after the third. The page goes back to 1 at that
    // moment, not while typing.
    m_searchTimer = m_clock->callAfter(std::chrono::milliseconds(450), this, [this] {
        m_fields.page = 1;
        core::runDetached(load(), droppedFailure("page load"));
    });
}

void SitePageState::applyRouteQuery()
{
    const SiteRouteQuery query = SiteRouteQuery::of(location());
    replaceSearchText(query.search);
    // Off "/stage" the search text is replaced, but sort, category and page keep the values they
    // had.
    if (!query.stage)
        return;
    m_fields.sort = query.sort;
    m_fields.category = query.category;
    m_fields.page = query.page;
}

QString SitePageState::stageReturnPath() const
{
    // Uses loadedPage, the page at which the shown list begins. A list opened at page 2 and
    // extended to page 3 has page 3 but loadedPage 2, and the link leads back to its start.
    return community::stageReturnPath(m_fields.sort, m_fields.loadedPage, m_fields.category, m_searchText);
}

QString SitePageState::articleReturnPath() const
{
    return community::articleReturnPath(location());
}

QString SitePageState::language() const
{
    return m_context.locale ? m_context.locale->language() : QStringLiteral("zh");
}

QCoro::Task<void> SitePageState::restoreDraft()
{
    const QString remembered = scope();
    const core::AliveToken token = m_alive.token();
    const QString text = co_await m_session.storage().draft(draftKey());
    // The token comes first because m_mounted may not be read once the object is gone. The scope
    // test keeps a draft of the former account out of the field. An empty draft is set too, which
    // clears text left over from before.
    if (!token || !m_mounted || scope() != remembered)
        co_return;
    replaceComposerText(text);
}

// The page argument matters for the stage alone, where an append asks for the page after the
// present one; the other paged routes read m_fields.page. The snapshot is spliced in ready made,
// with its "&snapshot=" prefix, or is empty.
QString SitePageState::mainRequest(int page, const QString &snapshot) const
{
    const SitePageLocation where = location();
    if (where.article())
        return QStringLiteral("/api/articles/") + idSegment(where.articleId());
    if (where.route == kPlaza)
        return QStringLiteral("/api/messages");
    if (where.route == kGrowth)
        return QStringLiteral("/api/growth/me");
    if (where.route == kNotifications)
        return notificationPath(m_fields.page);
    if (where.route == kConversations) {
        // The offset counts rows: page 1 starts at 0 and page 3 at 60. The product is formed in 64
        // bits so that a large page number does not overflow int.
        if (m_fields.conversationTab == u"记忆")
            return QStringLiteral("/api/room/memory?view=manage&limit=30&offset=")
                   + QString::number(qint64(m_fields.page) * 30 - 30) + QStringLiteral("&q=")
                   + core::queryComponent(m_searchText);
        // constLast() needs a list that is not empty. setPath() and switchConversationTab() put
        // one empty cursor in it, and popDiaryCursor() leaves the last entry alone.
        if (m_fields.conversationTab == u"日记")
            return QStringLiteral("/api/room/diary?cursor=") + core::queryComponent(m_fields.diaryCursors.constLast());
        return QStringLiteral("/api/room/chat?limit=100");
    }
    if (where.route == kStage)
        return QStringLiteral("/api/articles?limit=6&page=") + QString::number(page) + QStringLiteral("&sort=")
               + core::queryComponent(m_fields.sort) + snapshot + QStringLiteral("&category=")
               + core::queryComponent(m_fields.category) + QStringLiteral("&q=") + core::queryComponent(m_searchText);
    return {};
}

// Joins a further stage page to the rows already shown. Rows are matched by id: 1, 2, 3 followed
// by 3, 4 gives 1, 2, 3, 4, with the newer row 3 in the old place. The rest of the document, such
// as its pagination, comes from the new payload.
core::Json mergeStagePage(const core::Json &shown, core::Json payload)
{
    core::Json merged = site_shell::rowsOf(core::jsonMember(shown, "data"));
    QHash<QString, size_t> places;
    for (size_t i = 0; i < merged.size(); ++i)
        places.insert(site_shell::textOf(merged[i], "id"), i);
    for (const core::Json &row : site_shell::rowsOf(core::jsonMember(payload, "data"))) {
        const QString id = site_shell::textOf(row, "id");
        const auto place = places.constFind(id);
        if (place != places.cend()) {
            merged[*place] = row;
        } else {
            places.insert(id, merged.size());
            merged.push_back(row);
        }
    }
    // A payload of another shape becomes an empty object, because setting a named member on it
    // would throw.
    if (!payload.is_object())
        payload = core::Json::object();
    payload["data"] = std::move(merged);
    return payload;
}

// Reads the route's main document, then its side data. The parameter append asks for one more
// stage page and keeps the rows shown. A second plain load is not refused; it takes a new
// generation, and the earlier one stops at its next check without touching the state.
QCoro::Task<void> SitePageState::load(bool append)
{
    if (!m_mounted)
        co_return;
    const SitePageLocation where = location();
    if (append && (where.route != kStage || m_fields.loading))
        co_return;
    // The new page number stays local until the answer is in. After a failed append m_fields.page
    // is unchanged, so the next try asks for the same page again.
    const int asked = append ? m_fields.page + 1 : m_fields.page;
    QString snapshot;
    if (append && m_fields.sort != u"latest") {
        // The value goes into the query without being encoded, so it is used only when it consists
        // of exactly 24 lowercase hex digits; otherwise the request goes out without it.
        static const core::JsRegExp hex24(QStringLiteral("^[0-9a-f]{24}$"));
        const core::Json &value = core::jsonMember(m_fields.pageData, "recommendationSnapshot");
        if (value.is_string()) {
            const QString text = QString::fromStdString(value.get<std::string>());
            if (hex24.test(text))
                snapshot = QStringLiteral("&snapshot=") + text;
        }
    }
    m_fields.loadMoreFailed = false;
    const int generation = ++m_fields.generation;
    m_fields.loading = true;
    m_fields.errorText.clear();
    emit changed();

    const core::AliveToken token = m_alive.token();
    // To be called after each await, before any member is used. The order matters: a dead token
    // ends the test before m_mounted or m_fields is read.
    auto current = [this, token, generation] { return token && m_mounted && generation == m_fields.generation; };
    std::exception_ptr failure;
    bool loaded = false;
    try {
        if (where.route == kGrowth) {
            co_await m_invites->capture();
            if (!current())
                co_return;
        }
        const bool known = where.article() || where.route == kStage || where.route == kPlaza || where.route == kGrowth
                           || where.route == kConversations || where.route == kNotifications;
        if (!known)
            throw core::ApiFailure(kUnsupported);
        const QString request = mainRequest(asked, snapshot);
        const bool isPrivate = where.privatePage();
        // The cached copy is asked for only when nothing is shown, so that a reload does not put
        // older content over newer. loading stays true, as the real read still follows.
        if (m_fields.pageData.empty()) {
            const std::optional<core::SiteDocument> stored = co_await m_repo->cached(request, isPrivate);
            if (!current())
                co_return;
            if (stored) {
                m_fields.pageData = stored->json;
                m_fields.noticeText = stored->notice;
                invalidatePlaza();
                emit changed();
            }
        }
        core::SiteDocument document = co_await m_repo->read(request, isPrivate);
        if (!current())
            co_return;
        // A stale document skips the claim. When claim() brings a value, it replaces the "data"
        // member of the document just read, and the page shows the state after the claim.
        if (where.route == kGrowth && !document.stale) {
            const std::optional<core::Json> claimed = co_await m_invites->claim();
            if (!current())
                co_return;
            if (claimed) {
                if (!document.json.is_object())
                    document.json = core::Json::object();
                document.json["data"] = *claimed;
            }
        }
        core::Json payload = document.json;
        if (where.route == kStage) {
            if (append)
                payload = mergeStagePage(m_fields.pageData, std::move(payload));
            // An append leaves loadedPage alone, so it goes on naming the first page of the joined
            // list.
            if (!append)
                m_fields.loadedPage = asked;
            // The page the answer reports wins over the one asked for. It is clamped to the int
            // range before narrowing, and an answer without a number falls back to asked.
            const std::optional<qint64> page =
                integerOf(core::jsonMember(core::jsonMember(payload, "pagination"), "page"));
            m_fields.page = page ? int(std::clamp<qint64>(*page, INT_MIN, INT_MAX)) : asked;
        }
        m_fields.pageData = payload;
        invalidatePlaza();
        // Plaza anchors point into the main document, so they can be looked up now. On an article
        // they point into the comments, and runExtra() sets the flag when those arrive.
        if (where.route == kPlaza)
            m_fields.anchorsReady = true;
        if (where.route == kNotifications) {
            const core::Json &page = core::jsonMember(core::jsonMember(payload, "pagination"), "page");
            if (page.is_number())
                m_fields.page = int(std::clamp<qint64>(integerOf(page).value_or(1), 1, INT_MAX));
        }
        m_fields.noticeText = document.notice;
        // Cleared before the side requests run, so the main content is shown as loaded without
        // waiting for them.
        m_fields.loading = false;
        emit changed();
        // The unread count is published from a fresh answer only, so an old copy cannot bring back
        // a count that is out of date.
        if (where.route == kNotifications && !document.stale)
            site_shell::publishSiteUnread(m_host ? static_cast<QObject *>(m_host) : this,
                                          core::notificationUnreadCount(core::jsonMember(payload, "unread"),
                                                                        notificationItems(payload)));
        if (where.route == kPlaza)
            revealPendingAnchor();
        if (where.article() && !document.stale)
            beginReading(payload);
        loaded = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled after the try block because C++ does not allow co_await inside a catch handler, and
    // the 409 case has to wait for another load.
    if (failure) {
        if (!current())
            co_return;
        // When an append is answered with 409, the list is loaded afresh from the page it began
        // at. That load is not an append, so it cannot enter this branch again.
        if (append && core::failureStatus(failure) == 409) {
            m_fields.page = m_fields.loadedPage;
            co_await load();
            co_return;
        }
        m_fields.loadMoreFailed = append;
        m_fields.errorText = core::failureMessage(failure, kLoadFallback);
    }
    // Side data is fetched only after the main document was applied; after a failure the code goes
    // straight to the closing signals.
    if (loaded)
        co_await runExtras(generation);
    // Reached after success and failure alike, so loadSettled follows both. A load that was
    // superseded stays silent, since the newer one sends the signal.
    if (current()) {
        m_fields.loading = false;
        emit changed();
        emit loadSettled();
    }
}

QCoro::Task<void> SitePageState::runExtras(int generation)
{
    const SitePageLocation where = location();
    // The article id is encoded as one path segment everywhere: an id from a posted link must
    // not move these requests (or the cookie they carry) to another path.
    const QString article = idSegment(where.articleId());
    const bool plaza = where.route == kPlaza;
    QList<std::pair<QString, QString>> extras;
    // Likes need an account, so a visitor without one makes no such request.
    if ((where.article() || plaza) && m_session.account())
        extras.append({QStringLiteral("likedMessages"), QStringLiteral("/api/messages/liked")});
    if (where.article()) {
        extras.append({QStringLiteral("comments"), QStringLiteral("/api/articles/") + article + QStringLiteral("/messages")});
        if (m_session.account()) {
            extras.append({QStringLiteral("bookmark"), QStringLiteral("/api/user/bookmarks/") + article + QStringLiteral("/status")});
            extras.append({QStringLiteral("like"), QStringLiteral("/api/user/article-likes/") + article + QStringLiteral("/status")});
        }
    }
    if (plaza) {
        extras.append({QStringLiteral("stats"), QStringLiteral("/api/stats")});
        extras.append({QStringLiteral("topics"), QStringLiteral("/api/messages/topics")});
    }
    if (where.route == kStage)
        extras.append({QStringLiteral("categories"), QStringLiteral("/api/article-categories")});

    // Started together; each applies its own answer as it comes.
    std::vector<QCoro::Task<void>> running;
    // Each call runs up to its first wait at once, so the requests overlap and the loop below
    // takes about as long as the slowest. runExtra() handles its own failures, so one that fails
    // does not end the loop.
    for (const auto &[key, path] : extras)
        running.push_back(runExtra(key, path, generation));
    const core::AliveToken token = m_alive.token();
    for (QCoro::Task<void> &task : running)
        co_await task;
    if (!token || !m_mounted || generation != m_fields.generation)
        co_return;
    if (!(where.route == kStage || plaza || where.article()))
        co_return;

    // Collects the ids of the people shown: author_id of each row, or user_id where that is null,
    // then the comment writers and the author of the article. Nulls are removed before the levels
    // are requested.
    QList<core::Json> ids;
    for (const core::Json &row : site_shell::rowsOf(core::jsonMember(m_fields.pageData, "data"))) {
        const core::Json &author = core::jsonMember(row, "author_id");
        ids.append(author.is_null() ? core::jsonMember(row, "user_id") : author);
    }
    for (const core::Json &row : site_shell::rowsOf(core::jsonMember(m_fields.sideData, "comments")))
        ids.append(core::jsonMember(row, "user_id"));
    if (where.article())
        ids.append(core::jsonMember(core::jsonMember(m_fields.pageData, "data"), "author_id"));
    ids.removeIf([](const core::Json &id) { return id.is_null(); });
    try {
        co_await m_levels->hydrate(ids);
    } catch (...) {
        // Levels are decoration: without them every author shows level 1.
        core::logFailure(lcCommunitySite(), QtDebugMsg, "author levels", std::current_exception());
    }
    // The levels arrive after the rows were drawn, so another redraw is needed to show them.
    if (token && m_mounted && generation == m_fields.generation)
        emit changed();
}

QCoro::Task<void> SitePageState::runExtra(QString key, QString path, int generation)
{
    const core::AliveToken token = m_alive.token();
    try {
        const core::SiteDocument document = co_await m_repo->read(path);
        if (!token || !m_mounted || generation != m_fields.generation)
            co_return;
        // Stored under the key alone, so a failed request leaves the other entries, and an earlier
        // value of its own, in place.
        m_fields.sideData[key.toStdString()] = document.data();
        if (key == u"comments")
            m_fields.anchorsReady = true;
        if (!document.notice.isEmpty())
            m_fields.noticeText = document.notice;
        emit changed();
        if (key == u"comments")
            revealPendingAnchor();
    } catch (...) {
        if (!token || !m_mounted || generation != m_fields.generation)
            co_return;
        // A failed side request does not put the page into its error state; it only changes the
        // notice.
        m_fields.noticeText = kPartlySynced;
        emit changed();
    }
}

// Forgets what belongs to one account or path. A write in flight no longer matches its generation
// and will not clear writing when it ends, so the flag is cleared here. Loading is not started;
// the callers do that next.
void SitePageState::resetData()
{
    ++m_fields.generation;
    ++m_fields.writeGeneration;
    m_fields.writing = false;
    m_fields.pageData = core::Json::object();
    m_fields.sideData = core::Json::object();
    m_fields.anchorsReady = false;
    m_fields.expandedThreads.clear();
    messageKeys.clear();
    invalidatePlaza();
}

// Serves several session signals and the room's synchronisation. Only a changed scope leads to a
// reset and a load; any other call just redraws.
void SitePageState::accountChanged()
{
    if (!m_mounted)
        return;
    const QString now = scope();
    if (m_fields.loadedScope != now) {
        // Set before the reset and its signals, so that a nested call finds the scope unchanged
        // and does not reset again.
        m_fields.loadedScope = now;
        resetData();
        m_fields.markingRead = false;
        if (route() == kPlaza)
            m_fields.page = 1;
        cancelAnchor();
        emit scrollToTopRequested();
        // Emptied at once, so the text of the former account is not on screen while the new draft
        // is being read.
        replaceComposerText(QString());
        core::runDetached(restoreDraft(), droppedFailure("draft restore"));
        core::runDetached(load(), droppedFailure("page load"));
    }
    emit changed();
}

void SitePageState::setPath(const QString &path)
{
    if (path == m_path)
        return;
    // The old location has to be read before m_path changes, since moved depends on comparing the
    // two.
    const SitePageLocation old = SitePageLocation::of(m_path);
    m_path = path;
    m_fields.anchorFragment.reset();
    const SitePageLocation now = location();
    const bool moved = old.withoutFragment() != now.withoutFragment();
    queueAnchor(now.fragment, false);
    // From "/plaza#a" to "/plaza#b" the page stays the same, so nothing is loaded and only the new
    // anchor is looked up.
    if (!moved) {
        revealPendingAnchor();
        emit changed();
        return;
    }
    resetData();
    // The page is set to 1 before applyRouteQuery(), which may then put the page from a stage
    // query in its place.
    m_fields.page = 1;
    m_fields.diaryCursors = {QString()};
    applyRouteQuery();
    m_fields.conversationTab = SiteRouteQuery::of(now).diaryTab ? QStringLiteral("日记") : QStringLiteral("会话");
    core::runDetached(restoreDraft(), droppedFailure("draft restore"));
    core::runDetached(load(), droppedFailure("page load"));
}

void SitePageState::foregroundChanged(bool foreground)
{
    // Going to the background pauses the reading record. Coming back reloads, but only while this
    // page is the top route, so covered pages make no requests.
    if (!foreground) {
        m_reading->pause();
        return;
    }
    if (m_mounted && routeCurrent())
        core::runDetached(load(), droppedFailure("page load"));
}

void SitePageState::cancelAnchor(bool stopScrolling)
{
    // Reveals and stops already queued compare this counter when they run, so moving it is enough
    // to cancel them.
    ++m_fields.anchorGeneration;
    m_fields.pendingAnchor.reset();
    if (stopScrolling)
        emit stopScrollingRequested();
}

// Makes fragment the page's anchor and drops the one before it. With stopScrolling the stop signal
// goes out at once; otherwise it waits for the next turn of the event loop and is skipped if
// another anchor or account has come in between. A fragment that does not parse as a message
// anchor leaves nothing to reveal.
void SitePageState::queueAnchor(const QString &fragment, bool stopScrolling)
{
    cancelAnchor(stopScrolling);
    m_fields.anchorFragment = fragment;
    m_fields.pendingAnchor = core::SiteMessageAnchor::parse(route(), fragment);
    if (stopScrolling)
        return;
    const int anchorGeneration = m_fields.anchorGeneration;
    const QString remembered = scope();
    QTimer::singleShot(0, this, [this, anchorGeneration, remembered] {
        if (m_mounted && anchorGeneration == m_fields.anchorGeneration && remembered == scope())
            emit stopScrollingRequested();
    });
}

// Can be called whenever an anchor or its rows may have become ready; it returns unless both are
// there. The plaza rows are the filtered ones, so a message hidden by the search is not found. The
// anchor is used up by the lookup, found or not.
void SitePageState::revealPendingAnchor()
{
    if (!m_fields.pendingAnchor || !m_fields.anchorsReady || !m_mounted)
        return;
    // Copied because the anchor is reset before the id is needed by the queued reveal.
    const QString id = m_fields.pendingAnchor->id;
    const bool plaza = route() == kPlaza;
    const core::Json rows = plaza ? plazaRows()
                                  : site_shell::messageThreads(
                                        site_shell::rowsOf(core::jsonMember(m_fields.sideData, "comments")));
    const std::optional<core::SiteAnchorLocation> found = core::findSiteMessageAnchor(rows, id);
    m_fields.pendingAnchor.reset();
    if (!found) {
        emit changed();
        return;
    }
    if (plaza)
        m_fields.page = found->page;
    // A reply is hidden while its thread is folded, so the thread found->id is opened first; the
    // reveal itself still aims at id.
    if (found->reply)
        m_fields.expandedThreads.insert(found->id);
    emit changed();
    const int anchorGeneration = m_fields.anchorGeneration;
    const int generation = m_fields.generation;
    const QString remembered = scope();
    const bool instant = article() || core::prefersReducedMotion();
    // Waits one turn of the event loop so that the views can first act on changed() and show the
    // right page and thread. A newer anchor, load or account in the meantime drops it.
    QTimer::singleShot(0, this, [this, id, anchorGeneration, generation, remembered, instant] {
        if (m_mounted && anchorGeneration == m_fields.anchorGeneration && generation == m_fields.generation
            && remembered == scope() && routeCurrent())
            emit revealRequested(id, instant);
    });
}

void SitePageState::beginReading(const core::Json &payload)
{
    m_reading->begin(payload);
}

// Sends one write at a time and gives back its reply. None means it was not sent or did not count:
// the page is gone, another write is running, nobody is signed in, the request failed, or the
// account or path changed meanwhile. Failures are shown here, so callers need no message of their
// own.
QCoro::Task<std::optional<core::Json>> SitePageState::write(QString method, QString path, std::optional<core::Json> body)
{
    if (!m_mounted || m_fields.writing)
        co_return std::nullopt;
    const core::AliveToken token = m_alive.token();
    if (!signedIn()) {
        // The write is not repeated after the login; the user has to start it again.
        co_await login();
        co_return std::nullopt;
    }
    const int generation = ++m_fields.writeGeneration;
    const QString remembered = scope();
    m_fields.writing = true;
    emit changed();
    auto same = [this, token, generation, remembered] {
        return token && m_mounted && generation == m_fields.writeGeneration && remembered == scope();
    };
    std::optional<core::Json> result;
    try {
        core::Json reply = co_await m_repo->write(method, path, std::move(body));
        if (same())
            result = std::move(reply);
    } catch (...) {
        // An outdated write fails without a message, because its error would appear under another
        // account or page.
        if (same())
            toast(core::failureMessage(std::current_exception(), QStringLiteral("提交失败，请重试")));
    }
    if (same()) {
        m_fields.writing = false;
        emit changed();
    }
    co_return result;
}

QCoro::Task<void> SitePageState::login()
{
    const core::AliveToken token = m_alive.token();
    if (m_context.showSiteLogin)
        co_await m_context.showSiteLogin(m_host);
    else
        m_context.navigate(QStringLiteral("/login"));
    // Loads whether or not the login succeeded, since its result is not looked at.
    if (token && m_mounted)
        co_await load();
}

void SitePageState::go(const QString &link)
{
    const SitePageLocation where = location();
    // A bare "#x" is joined to the present path, so it resolves like a full link to this page.
    const QString target = link.startsWith(u'#') ? where.withFragment(link.mid(1)) : link;
    try {
        const core::SiteTarget resolved = core::resolveSiteTarget(siteUrl(), target);
        if (resolved.route) {
            const SitePageLocation named = SitePageLocation::of(*resolved.route);
            // A link to the page already shown changes only the anchor and causes no navigation or
            // load.
            if (named.withoutFragment() == where.withoutFragment()) {
                queueAnchor(named.fragment);
                revealPendingAnchor();
                emit changed();
                return;
            }
        }
    } catch (const std::exception &) {
        // Not a site link the page can place: handed on as it is.
    }
    // Also reached by targets without a site route. A target equal to the present path, fragment
    // included, does nothing.
    if (target != where.pagePath)
        m_context.navigate(target, true);
}

void SitePageState::toast(const QString &text)
{
    if (m_mounted)
        m_context.showSnackBar(text);
}

void SitePageState::invalidatePlaza()
{
    m_plaza.reset();
}

// Builds the index from pageData on first use and keeps it until invalidatePlaza(). Code that
// changes the plaza's rows has to call that, or the old rows stay visible; a reference obtained
// earlier ends with it too.
const PlazaIndex &SitePageState::plazaIndex() const
{
    if (!m_plaza)
        m_plaza = std::make_unique<PlazaIndex>(core::jsonMember(m_fields.pageData, "data"));
    return *m_plaza;
}

QList<qsizetype> SitePageState::plazaRowIndexes() const
{
    return plazaIndex().rows(m_searchText, m_fields.sort, accountId());
}

core::Json SitePageState::plazaRows() const
{
    return plazaIndex().rowsJson(plazaRowIndexes());
}

void SitePageState::setPage(int page)
{
    if (route() == kPlaza) {
        // Paging the plaza is local. A pending anchor is cancelled, as its reveal could turn the
        // page away from the one just chosen.
        cancelAnchor();
        m_fields.page = page;
        emit changed();
        return;
    }
    m_fields.page = page;
    core::runDetached(load(), droppedFailure("page load"));
}

void SitePageState::setSort(const QString &sort)
{
    // Only redraws; a stage sort, which needs a new request, goes through setStageFilters().
    m_fields.sort = sort;
    m_fields.page = 1;
    emit changed();
}

void SitePageState::toggleThread(const QString &id)
{
    // remove() is false for an id that was not in the set, so the same call opens a closed thread
    // and closes an open one.
    if (!m_fields.expandedThreads.remove(id))
        m_fields.expandedThreads.insert(id);
    emit changed();
}

void SitePageState::setOpenPlazaSection(const std::optional<QString> &id)
{
    m_fields.openPlazaSection = id;
    emit changed();
}

void SitePageState::setArticleViewCount(const core::Json &count)
{
    core::Json &data = m_fields.pageData["data"];
    // Without an article object there is no count to change, so the call ends without a signal.
    if (!data.is_object())
        return;
    data["view_count"] = count;
    emit changed();
}

void SitePageState::setSharing(bool sharing)
{
    m_fields.sharing = sharing;
    emit changed();
}

void SitePageState::setStageFilters(const QString &category, const QString &sort, bool clearSearch)
{
    m_fields.category = category;
    m_fields.sort = sort;
    m_fields.page = 1;
    if (clearSearch) {
        // A search still waiting on its timer would start a second load after the one below.
        delete m_searchTimer;
        replaceSearchText(QString());
    }
    core::runDetached(load(), droppedFailure("page load"));
}

void SitePageState::setMarkingRead(bool marking)
{
    m_fields.markingRead = marking;
    emit changed();
}

void SitePageState::setNoticeText(const QString &text)
{
    m_fields.noticeText = text;
    emit changed();
}

void SitePageState::replacePageData(core::Json data)
{
    // A load in flight could overwrite data with an older answer, so it is made outdated. It will
    // then not clear loading either, which is why that is done here.
    ++m_fields.generation;
    m_fields.pageData = std::move(data);
    invalidatePlaza();
    m_fields.loading = false;
    emit changed();
}

// Only prepares the new tab; the caller has to start the load. The empty pageData takes the former
// tab's rows off the screen and lets the next load() look for a cached copy of the new request.
void SitePageState::switchConversationTab(const QString &tab)
{
    m_fields.conversationTab = tab;
    m_fields.diaryCursors = {QString()};
    m_fields.page = 1;
    m_fields.pageData = core::Json::object();
    invalidatePlaza();
    emit changed();
}

void SitePageState::pushDiaryCursor(const QString &cursor)
{
    m_fields.diaryCursors.append(cursor);
}

void SitePageState::popDiaryCursor()
{
    // The cursors form a stack whose top is the diary page asked for. After "c1" was pushed, the
    // first call goes back to the empty cursor and a further one changes nothing.
    if (m_fields.diaryCursors.size() > 1)
        m_fields.diaryCursors.removeLast();
}

} // namespace community

#include "moc_site_page_state.cpp"
