/*
 * Works out who is managing the site, loads the open panel for that person and runs actions on it,
 * emitting changed() as the state moves. verify() settles the account and the first panel and then
 * awaits load(), which fetches the data and hands it to apply(); mutate() wraps an action and can
 * load again after it. Requests overlap, so verify() and load() each take a new generation, and an
 * answer is kept only while its generation and account scope are still current. The object may
 * also be gone when a coroutine resumes, so the alive token is tested after a wait before members
 * are touched.
 */
#include "admin/management_state.h"

#include "admin/admin_logging.h"
#include "admin/management_rows.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/operation_run.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "site_shell/site_json.h"

#include <QUrl>

#include <functional>

namespace admin {

using core::Json;

namespace {

// An empty m_me is how this class records that nobody is verified: load() then does nothing and
// refresh() verifies instead.
bool emptyObject(const Json &value)
{
    return !value.is_object() || value.empty();
}

// Only the values are escaped, so keys must be plain names. Empty values stay in the query: a page
// of 2 with no search gives "page=2&search=".
QString queryOf(const QList<std::pair<QString, QString>> &parameters)
{
    QStringList parts;
    for (const auto &[key, value] : parameters)
        parts << key + u'=' + core::uriComponent(value);
    return parts.isEmpty() ? QString() : u'?' + parts.join(u'&');
}

// The strings are taken by value so that they live in the coroutine's frame; a reference to a
// caller's temporary could dangle after the first wait. The client must outlive the request.
QCoro::Task<Json> siteDataAt(core::SiteClient &client, QString siteUrl, QString path)
{
    const Json reply = co_await client.request(std::move(siteUrl), QStringLiteral("GET"), std::move(path));
    co_return core::jsonMember(reply, "data");
}

} // namespace

ManagementState::ManagementState(core::Session &controller, QString path, QObject *parent)
    : QObject(parent), m_controller(controller), m_path(std::move(path))
{
    // Recorded before the signals are connected, so a signal that changes nothing in the key
    // doesn't start a second verification.
    m_accountKey = accountKey();
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged,
                        &core::Session::loadingChanged})
        connect(&m_controller, signal, this, &ManagementState::accountChanged);
    core::runDetached(verify(), core::logDroppedFailure(lcAdmin(), "verifying the management account"));
}

ManagementState::~ManagementState()
{
    dispose();
}

// Compares the path without its query, so "/terminal?panel=users" is still the terminal.
bool ManagementState::terminal() const
{
    return QUrl(m_path).path() == u"/terminal";
}

// The role counts only together with an administrator session; the same role in a moderator's
// answer is not enough.
bool ManagementState::superAdmin() const
{
    return m_admin && core::isText(core::jsonMember(m_me, "role"), "super_admin");
}

// Built anew for each use, so it takes the site address and m_admin as they are at that moment.
ManagementService ManagementState::api() const
{
    return ManagementService(m_controller.siteClient(), m_controller.settings().siteUrl, m_admin);
}

// Depends on m_admin and, for the last three keys, on the role in m_me, so both must be set before
// the list is asked for.
QStringList ManagementState::panels() const
{
    if (!terminal())
        return {QStringLiteral("articles"), QStringLiteral("messages"), QStringLiteral("gallery"), QStringLiteral("attachments")};
    if (!m_admin)
        return {QStringLiteral("articles"), QStringLiteral("messages"), QStringLiteral("notifications")};
    QStringList keys{QStringLiteral("dashboard"), QStringLiteral("analytics"), QStringLiteral("articles"),
                     QStringLiteral("messages"),  QStringLiteral("links"),     QStringLiteral("users"),
                     QStringLiteral("account"),   QStringLiteral("notifications"), QStringLiteral("settings")};
    if (superAdmin())
        keys << QStringLiteral("payments") << QStringLiteral("official-services") << QStringLiteral("mail");
    return keys;
}

// Ties an answer to one account on one site: the same id on another origin is another scope.
QString ManagementState::accountScope() const
{
    const std::optional<core::Account> &account = m_controller.account();
    if (!account)
        return QStringLiteral("guest");
    return core::originOf(QUrl(m_controller.settings().siteUrl)) + u':' + account->id;
}

// Wider than the scope: it adds role, expiry and loading, so a change in one of these also starts
// a new verification. A guest who is neither expired nor loading gives "guest::0:0".
QString ManagementState::accountKey() const
{
    const std::optional<core::Account> &account = m_controller.account();
    return QStringList{accountScope(), account ? account->role : QString(),
                       m_controller.isExpired() ? QStringLiteral("1") : QStringLiteral("0"),
                       m_controller.isLoading() ? QStringLiteral("1") : QStringLiteral("0")}
        .join(u':');
}

bool ManagementState::canUseTerminalSignIn() const
{
    const std::optional<core::Account> &account = m_controller.account();
    return terminal() && account && account->isAdministrator() && !m_controller.isExpired();
}

// The generation rules out answers overtaken by a newer verify() or load(); the scope catches an
// account that changed before its signal was handled.
bool ManagementState::valid(qint64 generation, const QString &scope) const
{
    return !m_disposed && generation == m_generation && scope == accountScope();
}

// Four session signals end here and may announce the same change more than once; comparing keys
// lets just the real changes through.
void ManagementState::accountChanged()
{
    if (m_disposed)
        return;
    const QString key = accountKey();
    if (key == m_accountKey)
        return;
    m_accountKey = key;
    // Makes the answers still under way stale before the state is emptied, so none of them can
    // fill it again with the former account's data.
    ++m_generation;
    m_me = Json::object();
    m_rows = Json::array();
    m_summary = Json::object();
    m_categories = Json::array();
    m_result = Json::object();
    m_preferences = Json::object();
    for (QString &text : m_fields)
        text.clear();
    // An action still running belongs to the account that is gone: its buttons must not stay
    // disabled for the new one.
    m_busy = false;
    m_notice.clear();
    emit changed();
    core::runDetached(verify(), core::logDroppedFailure(lcAdmin(), "verifying the management account"));
}

// A panel named in the path counts only if this person has it: "?panel=users" opens the articles
// for a moderator. The dashboard is a valid default because verify() sets m_admin only at the
// terminal.
QString ManagementState::openFirst() const
{
    const QStringList keys = panels();
    const std::optional<QString> asked = core::lastQueryValue(QUrl(m_path), QStringLiteral("panel"));
    if (asked && keys.contains(*asked))
        return *asked;
    return m_admin ? QStringLiteral("dashboard") : QStringLiteral("articles");
}

// Asks for the administrator's session first, where there can be one, and then for the moderator's
// view. The result is held in local candidates until the generation is checked, so an overtaken
// verification changes neither m_me nor m_admin.
QCoro::Task<void> ManagementState::verify()
{
    const core::AliveToken alive = m_alive.token();
    const qint64 generation = ++m_generation;
    const QString scope = accountScope();
    core::OperationRun run(alive, [this, generation, scope] { return valid(generation, scope); }, m_loading, m_error);
    m_error.clear();
    emit changed();
    std::exception_ptr failure;
    try {
        const std::optional<core::Account> &account = m_controller.account();
        // While the session is loading nothing is asked. The end of loading changes the account
        // key, and accountChanged() then verifies again.
        if (m_controller.isLoading() || !account || !account->isAdministrator() || m_controller.isExpired()) {
            if (valid(generation, scope))
                m_me = Json::object();
        } else {
            core::SiteClient &client = m_controller.siteClient();
            const QString siteUrl = m_controller.settings().siteUrl;
            Json candidate = Json::object();
            bool candidateAdmin = false;
            if (terminal() && client.hasAdminSession()) {
                try {
                    const Json data = co_await siteDataAt(client, siteUrl, QStringLiteral("/api/admin/me"));
                    candidate = site_shell::mapOf(data);
                    candidateAdmin = true;
                } catch (const core::ApiFailure &failure) {
                    // No administrator session after all: the moderator's view follows.
                    if (failure.statusCode() != 401 && failure.statusCode() != 403)
                        throw;
                }
                // Placed after the inner try so that it covers both an answer and a refused
                // session.
                if (!alive)
                    co_return;
            }
            // The account is read again because it may have gone during the wait above. An
            // administrator answer without content also leads here.
            if (emptyObject(candidate) && m_controller.account() && !m_controller.isExpired()) {
                const ManagementService moderator(client, siteUrl, false);
                const Json data = co_await moderator.data(QStringLiteral("GET"), QStringLiteral("/me"));
                if (!alive)
                    co_return;
                candidate = site_shell::mapOf(data);
                candidateAdmin = false;
            }
            if (valid(generation, scope)) {
                // These two come before openFirst(), which reads them through panels().
                m_me = candidate;
                m_admin = candidateAdmin;
                m_panel = openFirst();
                emit changed();
                // load() takes a generation of its own, so after it this call's validity test
                // answers false and the newer load decides what is shown.
                if (!emptyObject(m_me))
                    co_await load();
                if (!alive)
                    co_return;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (run.end(failure, std::bind_front(&ManagementState::fail, this)))
        emit changed();
}

// Fetches into locals and changes the shown data in one step through apply(), so a failed or
// overtaken load leaves no half-filled panel.
QCoro::Task<void> ManagementState::load()
{
    if (emptyObject(m_me))
        co_return;
    const core::AliveToken alive = m_alive.token();
    const qint64 generation = ++m_generation;
    const QString scope = accountScope();
    // Copied because the user may choose another panel or page during the waits; the copy is
    // compared with m_panel before anything is applied.
    const QString panel = m_panel;
    const int page = m_page;
    core::OperationRun run(alive, [this, generation, scope] { return valid(generation, scope); }, m_loading, m_error);
    m_error.clear();
    emit changed();
    std::exception_ptr failure;
    try {
        const ManagementService service = api();
        core::SiteClient &client = m_controller.siteClient();
        const QString siteUrl = m_controller.settings().siteUrl;
        const QString searched = search.trimmed();
        // Starts from the last summary, which the terminal keeps as it is; outside the terminal it
        // is fetched anew with each load.
        Json summary = m_summary;
        if (!terminal()) {
            const Json fetched = co_await service.data(QStringLiteral("GET"), QStringLiteral("/summary"));
            if (!alive)
                co_return;
            summary = site_shell::mapOf(fetched);
        }
        Json data;
        Json categories = Json::array();
        const QString pageText = QString::number(page);
        // Both panels read the site's asset lists directly, not through the management service,
        // and the site pages them by 12. The attachments differ in path and in naming their
        // collection.
        if (panel == u"gallery" || panel == u"attachments") {
            QList<std::pair<QString, QString>> parameters{{QStringLiteral("scope"), QStringLiteral("all")},
                                                          {QStringLiteral("limit"), QStringLiteral("12")},
                                                          {QStringLiteral("page"), pageText},
                                                          {QStringLiteral("search"), searched}};
            if (panel == u"attachments")
                parameters.append({QStringLiteral("collection"), QStringLiteral("attachments")});
            const QString target = (panel == u"gallery" ? QStringLiteral("/api/assets/gallery") : QStringLiteral("/api/assets"))
                + queryOf(parameters);
            data = co_await siteDataAt(client, siteUrl, target);
        } else if (panel == u"articles" || panel == u"messages") {
            QString target = u'/' + panel;
            // A moderator's list is filtered and paged by the site, so the query carries page,
            // search and status. An administrator's request carries none of them; if the answer is
            // an array, apply() filters and pages it here.
            if (!m_admin)
                target += queryOf({{QStringLiteral("limit"), QStringLiteral("10")},
                                 {QStringLiteral("page"), pageText},
                                 {QStringLiteral("search"), searched},
                                 {QStringLiteral("status"), m_statusFilter}});
            data = co_await service.data(QStringLiteral("GET"), target);
            if (!alive)
                co_return;
            // Categories are needed with the articles alone; for other panels the empty list
            // replaces the former one.
            if (panel == u"articles") {
                const Json fetched = co_await service.data(QStringLiteral("GET"), QStringLiteral("/article-categories"));
                categories = site_shell::rowsOf(fetched);
            }
        } else if (panel == u"dashboard" || panel == u"analytics") {
            const QString target = panel == u"dashboard" ? QStringLiteral("/stats") : QStringLiteral("/analytics");
            data = co_await service.data(QStringLiteral("GET"), target);
        } else if (panel == u"notifications") {
            data = co_await service.data(QStringLiteral("GET"), QStringLiteral("/notification-preferences"));
            if (!alive)
                co_return;
            if (superAdmin()) {
                const Json settings = co_await service.data(QStringLiteral("GET"), QStringLiteral("/settings"));
                summary = site_shell::mapOf(settings);
            }
        } else if (panel != u"account" && panel != u"payments" && panel != u"official-services" && panel != u"mail") {
            data = co_await service.data(QStringLiteral("GET"), u'/' + panel);
        }
        // Covers the branches above whose last wait had no test of its own; until here they wrote
        // to locals only.
        if (!alive)
            co_return;
        if (valid(generation, scope) && m_panel == panel)
            apply(data, summary, categories, page);
    } catch (...) {
        failure = std::current_exception();
    }
    if (run.end(failure, std::bind_front(&ManagementState::fail, this)))
        emit changed();
}

// Expects the data to belong to m_panel, which load() has just checked.
void ManagementState::apply(const Json &data, const Json &summary, const Json &categories, int page)
{
    if (m_panel == u"notifications") {
        // The super administrator's site-wide switches travel in the summary slot until here.
        m_preferences = site_shell::mapOf(data);
        m_result = superAdmin() ? summary : Json::object();
        m_categories = Json::array();
        m_rows = Json::array();
        // Returns before m_summary is written, so the site settings carried in summary don't
        // overwrite the counters.
        return;
    }
    m_summary = summary;
    m_categories = categories;
    if (data.is_array()) {
        ListPage paged = pageList(data, search, m_statusFilter, page);
        m_rows = std::move(paged.rows);
        m_total = paged.total;
        m_totalPages = paged.totalPages;
        // The page comes back clamped: if the 21st row was deleted on page 3, 20 rows leave 2
        // pages and page 2 is shown.
        m_page = paged.page;
        m_result = Json::object();
    } else {
        // The whole object is kept beside its rows, because panels such as the settings read
        // single members and not a list.
        m_result = site_shell::mapOf(data);
        ListPage paged = pageObject(m_result, page);
        m_rows = std::move(paged.rows);
        m_total = paged.total;
        m_totalPages = paged.totalPages;
        m_page = paged.page;
    }
    // Each load of this panel fills the fields again and so replaces text that was not yet saved.
    // Switches have no text field; their values stay in m_result.
    if (m_panel == u"settings") {
        // Taking addresses is valid because both functions return references to static lists.
        for (const QList<SettingKey> *keys : {&siteSettingKeys(), &storageSettingKeys()}) {
            for (const SettingKey &setting : *keys) {
                // The stored secret never comes to the device: empty asks the site to keep it.
                if (setting.kind == SettingKey::Secret)
                    m_fields[QString::fromLatin1(setting.key)].clear();
                else if (setting.kind != SettingKey::Switch)
                    m_fields[QString::fromLatin1(setting.key)] = site_shell::textOf(m_result, setting.key);
            }
        }
    }
}

// Sets m_error before emitting, and login() relies on that to build its own message from it.
void ManagementState::fail(const std::exception_ptr &failure)
{
    m_error = core::failureMessage(failure, QStringLiteral("操作失败"));
    core::logFailure(lcAdmin(), QtDebugMsg, "management page", failure);
    emit changed();
}

// The password is dropped only once the site has accepted it; after a refusal it stays for another
// try. m_busy turns away a second sign-in while one is running.
QCoro::Task<void> ManagementState::login()
{
    if (m_busy)
        co_return;
    const core::AliveToken alive = m_alive.token();
    m_busy = true;
    m_error.clear();
    m_loginError.clear();
    emit changed();
    try {
        Json body = Json::object();
        body["username"] = core::toUtf8(username.trimmed());
        body["password"] = core::toUtf8(password);
        co_await m_controller.login(QStringLiteral("/api/admin/login"), std::move(body));
        if (!alive)
            co_return;
        password.clear();
        emit passwordCleared();
        // The sign-in alone doesn't fill m_me; verify() does that and opens the first panel, with
        // the buttons still disabled unless an account change frees them.
        co_await verify();
    } catch (...) {
        if (!alive)
            co_return;
        fail(std::current_exception());
        m_loginError = QStringLiteral("登录管理终端失败：") + m_error;
    }
    // alive is tested first because m_disposed is a member and can't be read once the object is
    // gone.
    if (alive && !m_disposed) {
        m_busy = false;
        emit changed();
    }
}

// An administrator ends just the terminal's session through its own request; otherwise the site
// account itself is signed out. The shown data goes only after the request succeeded, so a failure
// leaves the page as it was.
QCoro::Task<void> ManagementState::signOut()
{
    const core::AliveToken alive = m_alive.token();
    try {
        if (m_admin) {
            core::SiteClient &client = m_controller.siteClient();
            co_await client.request(m_controller.settings().siteUrl, QStringLiteral("POST"),
                                    QStringLiteral("/api/admin/logout"), Json::object());
        } else {
            co_await m_controller.logout();
        }
        if (!alive || m_disposed)
            co_return;
        m_me = Json::object();
        m_result = Json::object();
        m_rows = Json::array();
        emit changed();
    } catch (...) {
        if (alive && !m_disposed)
            fail(std::current_exception());
    }
}

// Empties m_me without a request, so load() does nothing until refresh() or another verification
// fills it again.
void ManagementState::dropVerification()
{
    m_me = Json::object();
    m_rows = Json::array();
    m_result = Json::object();
    emit changed();
}

// Page, filter and search belong to the panel being left: a "pending" filter carried over from the
// messages would match no article chip. The old rows go at once, so they never stand under the new
// panel while it loads.
void ManagementState::choosePanel(const QString &key)
{
    m_panel = key;
    m_page = 1;
    m_statusFilter = QStringLiteral("all");
    search.clear();
    m_rows = Json::array();
    m_result = Json::object();
    m_notice.clear();
    core::runDetached(load(), core::logDroppedFailure(lcAdmin(), "loading a management panel"));
}

void ManagementState::chooseStatus(const QString &key)
{
    m_statusFilter = key;
    // The narrower list may have fewer pages than the one shown, so counting starts again.
    m_page = 1;
    core::runDetached(load(), core::logDroppedFailure(lcAdmin(), "loading a management panel"));
}

// The page is not checked here: a list paged on the device clamps it in pageList(), while the site
// receives it as asked.
void ManagementState::goToPage(int page)
{
    m_page = page;
    core::runDetached(load(), core::logDroppedFailure(lcAdmin(), "loading a management panel"));
}

void ManagementState::runSearch()
{
    goToPage(1);
}

// Not a coroutine itself: it hands on the chosen task, and the caller waits for that one.
QCoro::Task<void> ManagementState::refresh()
{
    if (emptyObject(m_me))
        return verify();
    return load();
}

// A call made during another action or a load is dropped without a notice. action is taken by
// value, so whatever it captured lives as long as this coroutine waits.
QCoro::Task<void> ManagementState::mutate(std::function<QCoro::Task<void>()> action, QString message, bool reload)
{
    if (m_busy || m_loading)
        co_return;
    const core::AliveToken alive = m_alive.token();
    // Read without being raised: an action doesn't overtake a load, but a load started meanwhile
    // makes the action's outcome stale.
    const qint64 generation = m_generation;
    const QString scope = accountScope();
    // The buttons free up whatever the outcome while the account stays.
    core::OperationRun run(alive, [this, scope] { return !m_disposed && scope == accountScope(); }, m_busy, m_error);
    m_error.clear();
    m_notice.clear();
    emit changed();
    std::exception_ptr failure;
    try {
        co_await action();
        if (!alive)
            co_return;
        if (valid(generation, scope)) {
            // The notice was emptied before the action ran, so text found now came from the action
            // through setNotice() and takes precedence over message.
            if (m_notice.isEmpty())
                m_notice = message;
            emit changed();
            if (reload)
                co_await load();
            if (!alive)
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure shows only while no later load replaced the rows it was about.
    const auto failed = [this, generation, scope](const std::exception_ptr &late) {
        if (valid(generation, scope))
            fail(late);
    };
    if (run.end(failure, failed))
        emit changed();
}

void ManagementState::setNotice(const QString &notice)
{
    m_notice = notice;
    emit changed();
}

// May be called before the destructor, which calls it again; the flag makes the second call do
// nothing.
void ManagementState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    password.clear();
    disconnect(&m_controller, nullptr, this, nullptr);
    // Coroutines still waiting see the expired token when they resume and return without touching
    // members.
    m_alive.expire();
}

} // namespace admin

#include "moc_management_state.cpp"
