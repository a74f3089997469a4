/*
 * Holds the data behind the friend-link pages and talks to the site: it loads the directory or the
 * account's applications, keeps the form's fields as a stored draft, looks up an avatar and
 * submits the form. Views read its values after changed() and take over the texts after
 * fieldsReplaced(). Its coroutines may resume after the account has changed or the object is gone,
 * so each compares a generation counter or the account scope before it touches a member. start()
 * begins the work, once listeners are connected.
 */
#include "site_pages/friend_links_state.h"

#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_repository.h"
#include "room_engine/account_scope.h"
#include "site_pages/friend_link_rules.h"
#include "site_pages/site_pages_logging.h"
#include "site_shell/site_json.h"

#include <QPointer>
#include <QUrl>

namespace site_pages {

namespace {

// One chain name for all draft saves, which is also what draftsSettled() waits for.
const QString kDraftChain = QStringLiteral("friend-link-draft");

QString failureText(std::exception_ptr failure)
{
    return core::failureMessage(failure, QStringLiteral("站点请求失败"));
}

// Looks at the path part alone, so "/friend-links/apply?x=1" counts as the form, while a trailing
// slash after "apply" does not.
bool endsWithApply(const QString &path)
{
    const QUrl url(path);
    return url.path().endsWith(QStringLiteral("/apply"));
}

} // namespace

FriendLinksPageState::FriendLinksPageState(core::Session &controller, QString path, Hooks hooks,
                                           QObject *parent)
    : QObject(parent), m_controller(controller), m_path(std::move(path)), m_hooks(std::move(hooks))
{
    m_apply = endsWithApply(m_path);
    // An expired session is a guest here: no private reads and no writes.
    m_repo = room_engine::accountRepository(m_controller);
    // A caller may supply its own reader; otherwise drafts come from the storage that saveDraft()
    // writes to.
    if (!m_hooks.readDraft) {
        core::DeviceRoomStorage *storage = &m_controller.storage();
        m_hooks.readDraft = [storage](QString key) { return storage->draft(std::move(key)); };
    }
    m_scope = scope();
}

FriendLinksPageState::~FriendLinksPageState()
{
    // Makes loads and restores still in flight stale.
    ++m_loadGeneration;
    ++m_draftGeneration;
}

void FriendLinksPageState::start()
{
    // All three signals share one handler, which compares scopes to find out whether the account
    // really changed.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        connect(&m_controller, signal, this, &FriendLinksPageState::accountChanged);
    core::runDetached(restore(), core::logDroppedFailure(lcSitePages(), "restoring the application draft failed"));
    core::runDetached(load(), core::logDroppedFailure(lcSitePages(), "loading the friend links failed"));
}

bool FriendLinksPageState::signedIn() const
{
    return m_controller.account().has_value() && !m_controller.isExpired();
}

// A scope that cannot be read becomes an empty text, so callers can compare scopes without
// handling exceptions.
QString FriendLinksPageState::scope() const
{
    try {
        return m_repo->scope();
    } catch (const std::exception &) {
        return {};
    }
}

QString FriendLinksPageState::draftKey() const
{
    return QStringLiteral("friend-link-application:") + scope();
}

core::Json FriendLinksPageState::fieldsJson() const
{
    core::Json fields = core::Json::object();
    for (const FriendLinkLimit &limit : FriendLinkApplication::limits())
        fields[core::toUtf8(limit.field)] = core::toUtf8(m_fields.value(limit.field));
    return fields;
}

// Ignores unknown names and unchanged texts, so a draft is saved only for a real edit. It emits
// nothing; the editor that called it already shows the text.
void FriendLinksPageState::setField(const QString &name, const QString &text)
{
    if (!FriendLinkApplication::limitOf(name) || m_fields.value(name) == text)
        return;
    m_fields.insert(name, text);
    saveDraft();
}

void FriendLinksPageState::continueEditing()
{
    // Only the result text goes; submit() leaves the fields alone, so the form returns with what
    // was sent.
    m_submitted.clear();
    emit changed();
}

void FriendLinksPageState::saveDraft()
{
    // Makes a restore in flight stale, so a stored draft arriving late cannot overwrite newer
    // typing.
    ++m_draftGeneration;
    // Key and text are fixed now and captured by value, since the account or the fields may differ
    // by the time the save runs.
    const QString key = draftKey();
    const QString text = core::jsonDumpText(fieldsJson());
    core::DeviceRoomStorage *storage = &m_controller.storage();
    // The store may refuse; a draft is a convenience, so that stays quiet.
    core::runDetached(m_drafts.run(kDraftChain, [storage, key, text] { return storage->saveDraft(key, text); }),
                      core::logDroppedFailure(lcSitePages(), "saving the application draft failed"));
}

QCoro::Task<void> FriendLinksPageState::draftsSettled()
{
    return m_drafts.settled(kDraftChain);
}

QCoro::Task<void> FriendLinksPageState::restore()
{
    const QString scopeBefore = scope();
    const int generation = ++m_draftGeneration;
    const QPointer<FriendLinksPageState> self(this);
    QString text;
    try {
        text = co_await m_hooks.readDraft(draftKey());
    } catch (...) {
        co_return;
    }
    // self is tested first, because scope() and the counter may be read only while the object
    // exists. An edit, a newer restore or another account makes this draft unwanted.
    if (!self || scope() != scopeBefore || generation != m_draftGeneration || text.isEmpty())
        co_return;
    core::Json draft;
    try {
        draft = core::parseJson(text.toUtf8(), QString());
    } catch (...) {
        co_return;
    }
    // Each field is set, so one the draft lacks becomes empty; a draft that is not an object
    // empties them all.
    for (const FriendLinkLimit &limit : FriendLinkApplication::limits())
        m_fields.insert(limit.field, draft.is_object() ? site_shell::textOf(draft, core::toUtf8(limit.field)) : QString());
    // Comes before changed(), so the editors hold the new texts when the page is rebuilt.
    emit fieldsReplaced();
    emit changed();
}

void FriendLinksPageState::accountChanged()
{
    const QString now = scope();
    if (now != m_scope) {
        m_scope = now;
        // A load begun for the previous account must not deliver its rows here.
        ++m_loadGeneration;
        m_mine = core::Json::array();
        m_submitted.clear();
        m_error.clear();
        // A request of the old account finds another scope when it ends and leaves these flags
        // alone, so they are reset here or the buttons would stay disabled.
        m_submitting = false;
        m_discovering = false;
        // Cleared directly rather than through setField(), which would save the empty texts as the
        // new account's draft. The editors are emptied at once, because restore() emits nothing if
        // there is no draft.
        m_fields.clear();
        m_fieldErrors.clear();
        emit fieldsReplaced();
        core::runDetached(restore(), core::logDroppedFailure(lcSitePages(), "restoring the application draft failed"));
        core::runDetached(load(), core::logDroppedFailure(lcSitePages(), "loading the friend links failed"));
    }
    // Emitted even for an unchanged scope, since signedIn() may have changed through expiry.
    emit changed();
}

QCoro::Task<void> FriendLinksPageState::load()
{
    const int generation = ++m_loadGeneration;
    const QPointer<FriendLinksPageState> self(this);
    // Only the newest load may report. An older one also leaves m_loading alone, as that now
    // belongs to its successor.
    const auto current = [&] { return self && m_loadGeneration == generation; };
    m_loading = true;
    m_error.clear();
    emit changed();
    if (m_apply && !signedIn()) {
        m_mine = core::Json::array();
        m_loading = false;
        emit changed();
        co_return;
    }
    try {
        QString path = m_apply ? QStringLiteral("/api/friend-links/mine") : QStringLiteral("/api/friend-links");
        const core::SiteDocument document = co_await m_repo->read(std::move(path), m_apply);
        if (current()) {
            (m_apply ? m_mine : m_directory) = site_shell::rowsOf(document.data());
            m_notice = document.notice;
        }
    } catch (...) {
        // The rows stay as they were, so a failed reload shows the error above the earlier list.
        if (current())
            m_error = failureText(std::current_exception());
    }
    if (current()) {
        m_loading = false;
        emit changed();
    }
}

QCoro::Task<void> FriendLinksPageState::discover()
{
    if (m_discovering || m_submitting)
        co_return;
    if (!signedIn()) {
        if (m_hooks.signIn)
            m_hooks.signIn();
        co_return;
    }
    // Only the address is needed here, so the other fields are not validated, and the message goes
    // to the general error rather than to the field.
    if (const std::optional<QString> message = FriendLinkApplication::validate(QStringLiteral("url"), field(QStringLiteral("url")))) {
        m_error = *message;
        emit changed();
        co_return;
    }
    const QString scopeBefore = scope();
    const QString address = field(QStringLiteral("url")).trimmed();
    const QPointer<FriendLinksPageState> self(this);
    const auto current = [&] { return self && scope() == scopeBefore; };
    m_discovering = true;
    m_error.clear();
    emit changed();
    try {
        QString method = QStringLiteral("POST");
        QString path = QStringLiteral("/api/friend-links/discover-avatar");
        core::Json request{{"url", core::toUtf8(address)}};
        const core::Json answer = co_await m_repo->write(std::move(method), std::move(path), std::move(request));
        // An address edited meanwhile keeps its own avatar field.
        if (current() && field(QStringLiteral("url")).trimmed() == address) {
            const QString avatar = site_shell::textOf(site_shell::mapOf(core::jsonMember(answer, "data")), "avatar_url");
            // Caught just below, so an answer without an avatar is reported like a failed request.
            if (avatar.isEmpty())
                throw core::ApiFailure(QStringLiteral("未能自动获取站点头像"));
            // Bypasses setField(), hence the explicit save and the signal to refill the editors.
            m_fields.insert(QStringLiteral("avatar_url"), avatar);
            saveDraft();
            emit fieldsReplaced();
        }
    } catch (...) {
        if (current())
            m_error = failureText(std::current_exception());
    }
    if (current()) {
        m_discovering = false;
        emit changed();
    }
}

QCoro::Task<void> FriendLinksPageState::submit()
{
    if (m_submitting || m_discovering)
        co_return;
    if (!signedIn()) {
        if (m_hooks.signIn)
            m_hooks.signIn();
        co_return;
    }
    m_fieldErrors.clear();
    // Goes through all fields without stopping at the first error, so each invalid one gets its
    // message at once.
    for (const FriendLinkLimit &limit : FriendLinkApplication::limits()) {
        if (const std::optional<QString> message = FriendLinkApplication::validate(limit.field, field(limit.field)))
            m_fieldErrors.insert(limit.field, *message);
    }
    if (!m_fieldErrors.isEmpty()) {
        emit changed();
        co_return;
    }
    const QString scopeBefore = scope();
    const QPointer<FriendLinksPageState> self(this);
    const auto current = [&] { return self && scope() == scopeBefore; };
    m_submitting = true;
    m_error.clear();
    m_submitted.clear();
    emit changed();
    try {
        QString method = QStringLiteral("POST");
        QString path = QStringLiteral("/api/friend-links");
        const core::Json answer = co_await m_repo->write(std::move(method), std::move(path), FriendLinkApplication::body(fieldsJson()));
        if (current()) {
            m_submitted = site_shell::textOf(answer, "message");
            if (m_submitted.isEmpty())
                m_submitted = QStringLiteral("申请已提交，审核结果可在本页查看");
            // Shows the result before the list is read again. load() keeps its own failures in
            // m_error, so a failed reload does not undo the submission.
            emit changed();
            co_await load();
        }
    } catch (...) {
        if (current())
            m_error = failureText(std::current_exception());
    }
    // Tested again, because the account may have changed or the object may have gone during
    // load().
    if (current()) {
        m_submitting = false;
        emit changed();
    }
}

} // namespace site_pages

#include "moc_friend_links_state.cpp"
