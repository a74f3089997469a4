/*
 * Holds the data behind the user centre page and runs its actions: it loads the profile, growth
 * and content lists, keeps the texts being typed, and sends the changes. start() begins to follow
 * the session and does the first load. Reads go through request(); changes made here go through
 * write(), which allows one at a time and then reloads what they touched. Each coroutine that
 * touches the page after a wait first checks that the object still exists and that the account is
 * the same. Views redraw on changed and copy texts back on editorsChanged.
 */
#include "account/user_center_state.h"

#include "account/account_logging.h"
#include "account/avatar_shrink.h"
#include "account/google_sign_in.h"
#include "account/user_center_rules.h"
#include "account/web_authorization.h"
#include "core/app_context.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "services/file_dialogs.h"
#include "site_shell/site_json.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace account {

namespace {

// bindOAuth() shows this when the binder for the chosen provider is empty.
const QString kNoAuthorisationContainer =
    QStringLiteral("当前平台没有支持 OAuth 浏览器绑定 Cookie 的授权容器，请使用密码或邮箱验证码登录");


} // namespace

// Each binder shows its own authorisation step and yields whether an account was bound. A caller
// may pass other binders to the constructor, or leave one empty.
UserCenterBinders defaultUserCenterBinders()
{
    UserCenterBinders binders;
    binders.qq = [](QWidget *context, core::Session &controller) {
        return showNativeQQBinding(context, controller);
    };
    binders.github = [](QWidget *context, core::Session &controller) {
        return showNativeGitHubBinding(context, controller);
    };
    binders.google = [](QWidget *context, core::Session &controller) {
        return showNativeGoogleBinding(context, controller);
    };
    return binders;
}

UserCenterPageState::UserCenterPageState(core::AppContext &context, core::Session &controller,
                                         std::function<void(const QString &)> onNavigate, UserCenterBinders binders,
                                         const core::Clock *clock, QObject *parent)
    : QObject(parent), m_context(context), m_controller(controller), m_onNavigate(std::move(onNavigate)),
      m_binders(std::move(binders)), m_clock(clock ? *clock : core::Clock::system())
{
    // The starting key is the yardstick for onControllerChanged(): a session signal that changes
    // nothing in it must not throw the page's data away.
    m_accountKey = computeAccountKey();
}

UserCenterPageState::~UserCenterPageState()
{
    ++m_generation;
    // Typed passwords leave memory with the page.
    m_editors.clear();
}

void UserCenterPageState::start()
{
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged,
                        &core::Session::loadingChanged})
        connect(&m_controller, signal, this, &UserCenterPageState::onControllerChanged);
    core::runDetached(load(), core::logDroppedFailure(lcAccount(), "load failed"));
}

// ---- derived values --------------------------------------------------------------------------

QString UserCenterPageState::accountScope() const
{
    QString origin;
    // An unusable site address leaves the origin empty instead of throwing, because the scope is
    // compared after nearly every wait, also inside catch blocks. A signed-out user then gets
    // ":guest", and an account with id 7 gets ":7".
    try {
        origin = core::originOf(core::endpointUri(m_controller.settings().siteUrl));
    } catch (const std::exception &) {
    }
    const auto &account = m_controller.account();
    return origin + u':' + (account ? account->id : QStringLiteral("guest"));
}

QString UserCenterPageState::siteUrl() const
{
    return m_controller.settings().siteUrl;
}

// The scope says whose data this is; the two flags are added because expiry and session loading
// also decide loggedIn(). A guest with an empty origin has ":guest:false:false", and
// ":guest:false:true" while the session loads.
QString UserCenterPageState::computeAccountKey() const
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return accountScope() + u':' + flag(m_controller.isExpired()) + u':' + flag(m_controller.isLoading());
}

bool UserCenterPageState::loggedIn() const
{
    return !m_controller.isLoading() && m_controller.account().has_value() && !m_controller.isExpired();
}

QString UserCenterPageState::displayName() const
{
    const auto &account = m_controller.account();
    return core::userDisplayName(m_profile, {}, account ? account->displayName() : QString());
}

bool UserCenterPageState::profileDirty() const
{
    // The nickname is compared as typed, so a trailing space already counts as an edit, although
    // saveProfile() trims it before sending.
    return editor(QStringLiteral("nickname")) != displayName()
           || editor(QStringLiteral("bio")) != site_shell::textOf(m_profile, "bio");
}

bool UserCenterPageState::canSaveProfile() const
{
    return profileDirty() && !m_busy && !m_loading && !core::nicknameError(editor(QStringLiteral("nickname")));
}

bool UserCenterPageState::isAdministrator() const
{
    const auto &account = m_controller.account();
    return account && account->isAdministrator();
}

core::Json UserCenterPageState::filtered() const
{
    return filteredContent(rows(m_tab), editor(QStringLiteral("filter")));
}

bool UserCenterPageState::current(int generation, const QString &scope) const
{
    // The generation rejects answers overtaken by a newer load of the same account: one started
    // under 4 is dropped once load() has moved on to 5. The scope rejects an account switch even
    // before onControllerChanged() has run.
    return generation == m_generation && scope == accountScope();
}

QString UserCenterPageState::failureText(const std::exception_ptr &failure) const
{
    return core::failureMessage(failure, QStringLiteral("操作失败，请稍后再试"));
}

QString UserCenterPageState::messageDraftKey(const core::Json &item) const
{
    // The scope in the key keeps the drafts of two accounts, or of two sites, apart on one device.
    // Message 12 gets the scope followed by ".message-edit.12".
    return accountScope() + QStringLiteral(".message-edit.") + site_shell::textOf(item, "id");
}

// ---- editors ---------------------------------------------------------------------------------

void UserCenterPageState::setEditor(const QString &name, const QString &text)
{
    if (m_editors.value(name) == text)
        return;
    m_editors.insert(name, text);
    // A new filter can leave fewer pages, so the list starts over. From page 3 of 25 rows, a
    // filter that leaves 4 rows has only page 1.
    if (name == u"filter")
        m_page = 1;
    // While resetProfile() hands out new texts, a view may write them back through here. The text
    // is stored, but changed waits for the single emit at the end of the reset.
    if ((name == u"nickname" || name == u"bio") && m_resettingProfile)
        return;
    emit changed();
}

void UserCenterPageState::clearEditors(std::initializer_list<const char *> names)
{
    for (const char *name : names)
        m_editors.remove(QString::fromLatin1(name));
    emit editorsChanged();
}

void UserCenterPageState::setPage(int page)
{
    m_page = page;
    emit changed();
}

void UserCenterPageState::resetProfile(bool clearNotice)
{
    m_resettingProfile = true;
    // Both texts are stored before editorsChanged goes out, so no view copies a new nickname
    // beside an old bio.
    m_editors.insert(QStringLiteral("nickname"), displayName());
    m_editors.insert(QStringLiteral("bio"), site_shell::textOf(m_profile, "bio"));
    emit editorsChanged();
    m_resettingProfile = false;
    if (clearNotice)
        m_notice.clear();
    emit changed();
}

// ---- account ---------------------------------------------------------------------------------

void UserCenterPageState::onControllerChanged()
{
    const QString key = computeAccountKey();
    // The session's signals also fire for things that do not matter here. A new display name, for
    // instance, leaves the key alone, since only the account's id is part of it.
    if (key == m_accountKey)
        return;
    m_accountKey = key;
    // Raising the generation first makes the answers still under way stale, so they cannot fill
    // the fields emptied below. The emptied profile also tells load() that there are no edits
    // worth keeping.
    ++m_generation;
    m_profile = core::Json::object();
    m_growth = core::Json::object();
    m_rows.clear();
    m_loadingKinds.clear();
    m_kindErrors.clear();
    m_lastArticlesLoad.reset();
    m_busy = false;
    m_error.clear();
    m_notice.clear();
    m_page = 1;
    clearEditors({"search", "nickname", "bio", "currentPassword", "newPassword", "confirmPassword"});
    emit changed();
    core::runDetached(load(), core::logDroppedFailure(lcAccount(), "load failed"));
}

QCoro::Task<void> UserCenterPageState::load(bool resetEditors)
{
    // Unsaved edits survive a reload unless the caller asks for a reset. An empty profile means a
    // first load: the editors are still blank and may differ from the account's name, which must
    // not pass for an edit. This is worked out before the waits below, while the old profile is
    // still there to compare with.
    const bool keepEdits = !m_profile.empty() && profileDirty() && !resetEditors;
    const int generation = ++m_generation;
    const QString scope = accountScope();
    const QPointer<UserCenterPageState> self(this);
    m_loading = true;
    m_error.clear();
    emit changed();
    std::exception_ptr failure;
    try {
        if (loggedIn()) {
            const core::Json answer = co_await request(QStringLiteral("GET"), QStringLiteral("/api/user/profile"));
            const core::Json data = site_shell::mapOf(core::jsonMember(answer, "data"));
            if (self && current(generation, scope)) {
                co_await m_controller.updateAccountProfile(data);
                // Updating the session is another wait, so the check is repeated before the page
                // takes the data.
                if (self && current(generation, scope)) {
                    m_profile = data;
                    // The notice is kept because write() may have just set it before asking for
                    // this reload.
                    if (!keepEdits)
                        resetProfile(false);
                }
            }
            if (self) {
                // A QCoro task starts running when it is created, so the five requests are under
                // way together and the waits below only collect them. fetchGrowth() and
                // loadContent() deal with their own request failures, so one broken list does not
                // stop the others. A failed profile request skips all five.
                QCoro::Task<void> growth = fetchGrowth(generation, scope);
                QCoro::Task<void> articles = loadContent(QStringLiteral("articles"));
                QCoro::Task<void> messages = loadContent(QStringLiteral("messages"));
                QCoro::Task<void> bookmarks = loadContent(QStringLiteral("bookmarks"));
                QCoro::Task<void> pixel = loadContent(QStringLiteral("pixel"));
                co_await growth;
                co_await articles;
                co_await messages;
                co_await bookmarks;
                co_await pixel;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale load leaves m_loading alone, because the newer load() that raised the generation
    // will clear it.
    if (!self || !current(generation, scope))
        co_return;
    if (failure)
        m_error = failureText(failure);
    m_loading = false;
    emit changed();
}

QCoro::Task<void> UserCenterPageState::fetchGrowth(int generation, QString scope)
{
    const QPointer<UserCenterPageState> self(this);
    core::Json growth = core::Json::object();
    try {
        const core::Json answer = co_await request(QStringLiteral("GET"), QStringLiteral("/api/growth/me"));
        growth = site_shell::mapOf(core::jsonMember(answer, "data"));
    } catch (...) {
        // Growth is optional: the card says it is unavailable.
    }
    if (!self || !current(generation, scope))
        co_return;
    m_growth = std::move(growth);
    emit changed();
}

QCoro::Task<void> UserCenterPageState::loadContent(QString kind)
{
    // A kind that is already being fetched is not asked for twice; the second caller returns at
    // once without waiting for the first.
    if (!loggedIn() || m_loadingKinds.contains(kind))
        co_return;
    const QString path = contentPath(kind, m_clock.microsecondsSinceEpoch());
    const QString scope = accountScope();
    const int generation = m_generation;
    const QPointer<UserCenterPageState> self(this);
    m_loadingKinds.insert(kind);
    m_kindErrors.remove(kind);
    // The time is taken at the start of the request, so a failed fetch also counts towards the
    // pause in resumed().
    if (kind == u"articles")
        m_lastArticlesLoad = m_clock.microsecondsSinceEpoch();
    emit changed();
    try {
        const core::Json answer = co_await request(QStringLiteral("GET"), path);
        // Only an explicit false counts as a refusal; an answer without "success" is accepted.
        if (core::jsonMember(answer, "success") == core::Json(false))
            throw core::ApiFailure(core::jsonText(answer, "message", QStringLiteral("加载失败")));
        if (self && current(generation, scope))
            m_rows.insert(kind, contentRows(core::jsonMember(answer, "data")));
    } catch (...) {
        if (self && current(generation, scope))
            m_kindErrors.insert(kind, failureText(std::current_exception()));
    }
    // Only the scope is checked here, not the generation. A reload of the same account raises the
    // generation but keeps the loading marks, so an overtaken fetch still has to remove its own or
    // the kind would stay blocked.
    if (!self || scope != accountScope())
        co_return;
    m_loadingKinds.remove(kind);
    emit changed();
}

// The parameters are taken by value because the coroutine outlives the call expression and needs
// its own copies across the wait.
QCoro::Task<core::Json> UserCenterPageState::request(QString method, QString path, std::optional<core::Json> body)
{
    if (!loggedIn())
        throw core::ApiFailure(QStringLiteral("请先登录"));
    const QString scope = accountScope();
    const QPointer<UserCenterPageState> self(this);
    core::SiteClient &client = m_controller.siteClient();
    const QString siteUrl = m_controller.settings().siteUrl;
    core::Json answer = co_await client.request(siteUrl, method, path, std::move(body));
    // An answer that arrives after a logout, expiry or account switch is turned into a failure, so
    // callers never store one account's data under another.
    if (!self || scope != accountScope() || !loggedIn())
        throw core::ApiFailure(QStringLiteral("账号已切换，请重试"));
    co_return answer;
}

// Yields true once the request has gone through, even if the reload after it fails or the page has
// gone. A refusal at the first check yields false and leaves error and notice as they were.
QCoro::Task<bool> UserCenterPageState::write(QString method, QString path, std::optional<core::Json> body,
                                             QString success, bool reload)
{
    if (m_busy || m_loading || (isContentKind(m_tab) && m_loadingKinds.contains(m_tab)))
        co_return false;
    const QString scope = accountScope();
    const int generation = m_generation;
    const QPointer<UserCenterPageState> self(this);
    m_busy = true;
    m_error.clear();
    m_notice.clear();
    emit changed();
    bool accepted = false;
    try {
        co_await request(method, path, std::move(body));
        accepted = true;
        if (self && current(generation, scope)) {
            m_notice = success;
            emit changed();
            // On a list tab only that list is fetched again; elsewhere the whole account is
            // loaded.
            if (reload && isContentKind(m_tab)) {
                co_await loadContent(m_tab);
            } else if (reload) {
                // After a profile save the editors take the server's values. Other writes, such as
                // a new avatar, keep a nickname or bio that is still being edited.
                const bool resetEditors = method == u"PUT" && path == u"/api/user/profile";
                co_await load(resetEditors);
            }
        }
    } catch (...) {
        if (self && current(generation, scope))
            m_error = failureText(std::current_exception());
    }
    // load() raises the generation, so after a full reload current() would be false here and
    // m_busy would stay set. The scope alone decides.
    if (self && scope == accountScope()) {
        m_busy = false;
        emit changed();
    }
    co_return accepted;
}

void UserCenterPageState::selectTab(const QString &id, bool focusContent)
{
    // write() looks at m_tab after its wait to choose what to reload, so the tab must not change
    // under a running request.
    if (m_busy)
        return;
    if (id.startsWith(u'/')) {
        if (m_onNavigate)
            m_onNavigate(id);
        return;
    }
    m_tab = id;
    m_page = 1;
    m_editors.remove(QStringLiteral("filter"));
    m_notice.clear();
    emit editorsChanged();
    emit changed();
    if (isContentKind(id))
        core::runDetached(loadContent(id), core::logDroppedFailure(lcAccount(), "loadContent failed"));
    if (focusContent) {
        // The request for focus waits for the next turn of the event loop, after the views have
        // handled the signals above. With this as context, the timer is dropped if the object goes
        // first.
        QTimer::singleShot(0, this, [this] { emit focusContentRequested(); });
    }
}

void UserCenterPageState::refreshAccount()
{
    if (profileDirty() || m_busy || refreshing())
        return;
    core::runDetached(load(), core::logDroppedFailure(lcAccount(), "load failed"));
}

QCoro::Task<void> UserCenterPageState::logout()
{
    const QPointer<UserCenterPageState> self(this);
    try {
        // Nothing is cleared here on success; emptying the page is the work of
        // onControllerChanged().
        co_await m_controller.logout();
    } catch (...) {
        if (self) {
            m_error = failureText(std::current_exception());
            emit changed();
        }
    }
}

void UserCenterPageState::routeChanged(bool onTop)
{
    // Only the step from covered to visible fetches the articles again; repeated calls with the
    // same value do nothing.
    if (m_wasCurrent == false && onTop && m_tab == u"articles") {
        QTimer::singleShot(0, this, [this] {
            if (loggedIn())
                core::runDetached(loadContent(QStringLiteral("articles")),
                                  core::logDroppedFailure(lcAccount(), "loadContent failed"));
        });
    }
    m_wasCurrent = onTop;
}

void UserCenterPageState::resumed()
{
    if (m_tab != u"articles" || !loggedIn())
        return;
    const qint64 now = m_clock.microsecondsSinceEpoch();
    // A recent fetch is enough, so switching quickly between windows does not send a request each
    // time. An account change resets the time, and then there is no pause.
    if (m_lastArticlesLoad && now - *m_lastArticlesLoad < kResumeGapMicros)
        return;
    core::runDetached(loadContent(QStringLiteral("articles")),
                      core::logDroppedFailure(lcAccount(), "loadContent failed"));
}

// ---- profile ---------------------------------------------------------------------------------

QCoro::Task<void> UserCenterPageState::saveProfile()
{
    if (!canSaveProfile())
        co_return;
    core::Json body = core::Json::object();
    body["bio"] = core::toUtf8(editor(QStringLiteral("bio")));
    // The nickname is sent trimmed, the bio exactly as typed.
    body["nickname"] = core::toUtf8(editor(QStringLiteral("nickname")).trimmed());
    co_await write(QStringLiteral("PUT"), QStringLiteral("/api/user/profile"), std::move(body),
                   QStringLiteral("个人资料已保存"));
}

QCoro::Task<void> UserCenterPageState::uploadAvatar()
{
    // write() would refuse in these states anyway; checking now spares the user from choosing a
    // file for nothing.
    if (m_busy || m_loading)
        co_return;
    const std::shared_ptr<platform::FileDialogs> dialogs = m_context.services.fileDialogs;
    if (!dialogs)
        co_return;
    const QString scope = accountScope();
    const QPointer<UserCenterPageState> self(this);
    platform::FileDialogOptions options;
    options.filters = {platform::FileTypeFilter{QStringLiteral("头像图片"),
                                                {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                 QStringLiteral("webp")}}};
    const std::optional<QString> chosen = co_await dialogs->openFile(std::move(options));
    if (!chosen || !self || scope != accountScope())
        co_return;
    try {
        // The size is checked before any decoding, and a file of exactly the limit still passes.
        // The failure thrown here ends up in m_error through the catch below.
        if (QFileInfo(*chosen).size() > AvatarShrink::kMaxFileBytes)
            throw core::ApiFailure(QStringLiteral("请选择小于 20 MB 的图片"));
        // Decoding a large picture takes a while: it runs beside the interface.
        QFuture<AvatarShrink> work = QtConcurrent::run(&shrinkAvatarFile, *chosen);
        const AvatarShrink shrunk = co_await work;
        if (!shrunk.error.isEmpty())
            throw core::ApiFailure(shrunk.error);
        if (!self || scope != accountScope())
            co_return;
        core::Json body = core::Json::object();
        body["avatar"] = "data:image/png;base64," + shrunk.png.toBase64().toStdString();
        const bool accepted = co_await write(QStringLiteral("POST"), QStringLiteral("/api/user/avatar"),
                                             std::move(body), QStringLiteral("头像已更新"));
        // A list tab reloads only its list; the account load brings the new picture to the
        // hero and the site header.
        if (accepted && self && scope == accountScope() && isContentKind(m_tab))
            co_await load();
    } catch (...) {
        if (self && scope == accountScope()) {
            m_error = failureText(std::current_exception());
            emit changed();
        }
    }
}

// ---- security --------------------------------------------------------------------------------

QCoro::Task<void> UserCenterPageState::changePassword()
{
    const QString current = editor(QStringLiteral("currentPassword"));
    const QString next = editor(QStringLiteral("newPassword"));
    const QString rule = passwordChangeError(current, next, editor(QStringLiteral("confirmPassword")));
    // A broken rule is reported without sending anything, and the typed texts stay for correction.
    if (!rule.isEmpty()) {
        m_error = rule;
        emit changed();
        co_return;
    }
    const QString scope = accountScope();
    const QPointer<UserCenterPageState> self(this);
    core::Json body = core::Json::object();
    body["currentPassword"] = core::toUtf8(current);
    body["newPassword"] = core::toUtf8(next);
    const bool accepted = co_await write(QStringLiteral("PUT"), QStringLiteral("/api/user/password"),
                                         std::move(body), QStringLiteral("密码已更新"), false);
    // The fields are emptied only after success, so a rejected change can be corrected and sent
    // again.
    if (accepted && self && scope == accountScope() && m_error.isEmpty())
        clearEditors({"currentPassword", "newPassword", "confirmPassword"});
}

QCoro::Task<void> UserCenterPageState::unbind(QString provider)
{
    const auto &providers = oauthProviders();
    const auto found = std::find_if(providers.cbegin(), providers.cend(),
                                    [&](const OAuthProviderTexts &texts) { return texts.provider == provider; });
    if (found == providers.cend() || !m_dialogs.confirm)
        co_return;
    const OAuthProviderTexts texts = *found;
    const QString scope = accountScope();
    const QPointer<UserCenterPageState> self(this);
    const bool confirmed = co_await m_dialogs.confirm(
        texts.unbind, QStringLiteral("解绑后可继续使用邮箱和密码登录。请在当前密码框输入密码以确认。"));
    if (!confirmed || !self || scope != accountScope() || !loggedIn())
        co_return;
    core::Json body = core::Json::object();
    // The password is read after the dialog has closed, so it is the text in the field at that
    // moment.
    body["currentPassword"] = core::toUtf8(editor(QStringLiteral("currentPassword")));
    co_await write(QStringLiteral("POST"), texts.unlinkPath, std::move(body), texts.unlinked);
    // Unlike changePassword(), this empties the field after a failure too.
    if (self && scope == accountScope())
        clearEditors({"currentPassword"});
}

QCoro::Task<void> UserCenterPageState::bindOAuth(QString provider)
{
    if (m_busy || !loggedIn())
        co_return;
    const QString scope = accountScope();
    const QPointer<UserCenterPageState> self(this);
    // The binder talks to the session itself, so write() is not involved and the busy mark is set
    // and cleared by hand. load() does not look at m_busy and can run under it.
    m_busy = true;
    m_error.clear();
    emit changed();
    // Any id other than "google" and "github" falls to the QQ binder. The local copy lives in the
    // coroutine for as long as the binder runs.
    const AccountBinder binder = provider == u"google"   ? m_binders.google
                                 : provider == u"github" ? m_binders.github
                                                         : m_binders.qq;
    try {
        if (!binder)
            throw core::ApiFailure(kNoAuthorisationContainer);
        const bool bound = co_await binder(m_view, m_controller);
        if (bound && self && scope == accountScope())
            co_await load();
    } catch (...) {
        if (self && scope == accountScope())
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("授权未完成，请重试"),
                                           core::ShownFailures::Api);
    }
    if (self && scope == accountScope()) {
        m_busy = false;
        emit changed();
    }
}

// ---- content lists ---------------------------------------------------------------------------

QCoro::Task<void> UserCenterPageState::deleteItem(QString kind, core::Json item)
{
    if (!m_dialogs.confirm)
        co_return;
    const bool bookmark = kind == u"bookmarks";
    const QString scope = accountScope();
    const QPointer<UserCenterPageState> self(this);
    const bool confirmed = co_await m_dialogs.confirm(
        bookmark ? QStringLiteral("取消收藏") : QStringLiteral("删除内容"),
        bookmark ? QStringLiteral("确定取消收藏这篇文章？") : QStringLiteral("确定删除这条内容？此操作无法撤销。"));
    // The tab may have changed while the dialog was open. write() reloads the list of the current
    // tab, so the deletion goes ahead only if that is still the item's own list.
    if (!confirmed || !self || scope != accountScope() || m_tab != kind || !loggedIn())
        co_return;
    co_await write(QStringLiteral("DELETE"), itemDeletePath(kind, item), std::nullopt,
                   bookmark ? QStringLiteral("已取消收藏") : QStringLiteral("已删除"));
}

QCoro::Task<void> UserCenterPageState::editMessage(core::Json item)
{
    if (!m_dialogs.editMessage)
        co_return;
    const QString scope = accountScope();
    const QString key = messageDraftKey(item);
    const QPointer<UserCenterPageState> self(this);
    core::DeviceRoomStorage &storage = m_controller.storage();
    QString draft;
    try {
        draft = co_await storage.draft(key);
    } catch (...) {
        // If the stored draft cannot be read, the editor does not open.
        co_return;
    }
    if (!self || scope != accountScope())
        co_return;
    // An empty draft means that there is none, so editing starts from the published text.
    const QString initial = draft.isEmpty() ? site_shell::textOf(item, "content") : draft;
    // The callback holds the session's storage and the key but not this object, so drafts can
    // still be saved if the page goes while the dialog is open. The session has to outlive the
    // dialog.
    const std::function<void(const QString &)> keepDraft = [&storage, key](const QString &text) {
        core::runDetached(storage.saveDraft(key, text), core::logDroppedFailure(lcAccount(), "saveDraft failed"));
    };
    const std::optional<QString> result = co_await m_dialogs.editMessage(initial, keepDraft);
    // Cancelling sends nothing and leaves the draft in storage for the next time.
    if (!result || !self || scope != accountScope())
        co_return;
    core::Json body = core::Json::object();
    body["content"] = core::toUtf8(*result);
    const bool accepted = co_await write(QStringLiteral("PATCH"),
                                         QStringLiteral("/api/messages/") + core::uriComponent(site_shell::textOf(item, "id")),
                                         std::move(body), QStringLiteral("留言已保存；修改后将重新审核"));
    // Storing an empty text is how a draft is removed. It happens only after the server took the
    // message, so a failed save does not lose what was typed.
    if (accepted && self && scope == accountScope())
        co_await storage.saveDraft(key, QString());
}

} // namespace account

#include "moc_user_center_state.cpp"
