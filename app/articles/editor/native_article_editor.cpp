/*
 * Holds the fields of one article while it is edited and moves them between the site and a draft
 * on the device. The constructor only registers the editor under its draft key; initialize() must
 * then load the role, categories, article and draft. change() arms a delayed saveDraft(), and
 * submit() saves the draft, sends the fields and clears the draft. m_savedFields is the site
 * version that m_fields is measured against. Coroutines may outlive the editor or its account, so
 * after waiting they check a QPointer and the scope, some also a generation counter, before they
 * touch members.
 */
#include "articles/editor/native_article_editor.h"

#include "articles/articles_logging.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/date_time_value.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/uri_components.h"
#include "room_engine/room_controller.h"
#include "site_shell/site_json.h"

#include <QCryptographicHash>
#include <QUtf8StringView>
#include <QUrl>

namespace articles {

namespace {

const QString kAnnouncement = QStringLiteral("公告");
const QString kOther = QStringLiteral("其他");
const QString kEditorFailed = QStringLiteral("操作失败，请稍后再试");

// The first "id" of the route's query, percent-decoded ("+" stays as it is).
QString routeId(const QString &route)
{
    const qsizetype question = route.indexOf(u'?');
    if (question < 0)
        return {};
    QString query = route.mid(question + 1);
    // The fragment is cut off before splitting, so "?id=a%20b#top" gives "a b". An "id" without
    // "=" gives an empty id, which means a new article.
    query.truncate(query.indexOf(u'#') < 0 ? query.size() : query.indexOf(u'#'));
    for (const QString &item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QString name = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(name.toUtf8()) == QLatin1String("id"))
            return equals < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return {};
}

// Only known keys are taken, so other members of a site reply never enter the fields, the revision
// or the submitted body. A key that source lacks keeps its present value, while a null that is
// present is copied.
void copyFields(core::Json &fields, const core::Json &source)
{
    if (!source.is_object())
        return;
    for (std::string_view key : NativeArticleEditor::kFieldKeys) {
        const auto it = source.find(key);
        if (it != source.end())
            fields[std::string(key)] = *it;
    }
}


// Texts whose bytes differ also differ as JSON text, unless invalid UTF-8 is replaced on writing.
bool sameText(const std::string &a, const std::string &b)
{
    if (a == b)
        return true;
    if (QUtf8StringView(a.data(), qsizetype(a.size())).isValidUtf8()
        && QUtf8StringView(b.data(), qsizetype(b.size())).isValidUtf8())
        return false;
    return core::jsonDump(core::Json(a)) == core::jsonDump(core::Json(b));
}

// Whether two values have the same compact JSON text, without writing a 100 KB body out twice
// on every keystroke.
bool sameCompactText(const core::Json &a, const core::Json &b)
{
    if (a.is_string() && b.is_string())
        return sameText(a.get_ref<const std::string &>(), b.get_ref<const std::string &>());
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        // Both are walked in iteration order, the order in which members are written, so keys are
        // compared as well as values. The size check above keeps y from passing its end.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (!sameText(x.key(), y.key()) || !sameCompactText(*x, *y))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameCompactText(a[i], b[i]))
                return false;
        }
        return true;
    }
    // Only a text is written with quotes, an object with braces and a list with brackets.
    if (a.is_string() || b.is_string() || a.is_structured() || b.is_structured())
        return false;
    if (a.is_number_integer() && b.is_number_integer())
        return a == b;
    // Reals, and scalars of different kinds (1 and 1.0 differ; a NaN is written as null).
    return core::jsonDump(a) == core::jsonDump(b);
}

QString draftKeyIn(const QString &scope, const QString &id)
{
    // Scope "s" with id "42" gives "article-editor:s:42". With an empty id it ends in "new", so
    // all unsent new articles of one scope share a single draft.
    return QStringLiteral("article-editor:") + scope + u':' + (id.isEmpty() ? QStringLiteral("new") : id);
}

} // namespace

// Identifies one run of initialize(): the counter value it started with and the scope it loads
// for. isCurrent() compares both after each wait.
struct NativeArticleEditor::LoadMark
{
    qint64 generation;
    QString scope;
};

core::Json NativeArticleEditor::defaultFields()
{
    // Also the base an existing article is copied onto, so a member missing from the reply keeps
    // the value given here. The category is provisional: initialize() replaces it if the site does
    // not offer it.
    return core::Json{{"title", ""},
                      {"category", "其他"},
                      {"read_time", "5 min"},
                      {"excerpt", ""},
                      {"content", ""},
                      {"content_format", "markdown"},
                      {"cover_image", nullptr},
                      {"cover_image_asset_id", nullptr},
                      {"status", "published"}};
}

bool NativeArticleEditor::isFieldKey(std::string_view key)
{
    return std::find(kFieldKeys.begin(), kFieldKeys.end(), key) != kFieldKeys.end();
}

// Members are initialised in the order the class declares them, so m_route must be declared before
// m_id, and m_fields before m_savedFields, which are built from them. The controller is held by
// reference and must outlive the editor, whose destructor still uses it.
NativeArticleEditor::NativeArticleEditor(room_engine::RoomController &controller, QString route,
                                         const core::Clock *clock, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_clock(clock ? *clock : controller.clock())
    , m_route(std::move(route))
    , m_id(routeId(m_route))
    , m_assets(controller.session())
    , m_fields(defaultFields())
    , m_savedFields(m_fields)
{
    // Must be set before registerDraft(), which builds its key from it.
    m_draftScope = currentScope();
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        connect(&m_controller.session(), signal, this, &NativeArticleEditor::controllerChanged);
    registerDraft();
}

NativeArticleEditor::~NativeArticleEditor()
{
    // dispose() has already removed the entry otherwise.
    if (!m_disposed)
        unregisterDraft();
}

// ---- derived values --------------------------------------------------------------------------

QString NativeArticleEditor::currentScope() const
{
    return m_assets.scope();
}

// Gives the key without needing an open editor. It goes through the same draftKeyIn() as
// draftKey(), so the result can be handed to openArticleDraft().
QString NativeArticleEditor::currentDraftKey(room_engine::RoomController &controller, const QString &id)
{
    return draftKeyIn(asset_library::NativeAssetService(controller.session()).scope(), id);
}

QString NativeArticleEditor::draftKeyFor(const QString &scope) const
{
    return draftKeyIn(scope, m_id);
}

// Built from the scope the draft belongs to: between a switch of account and the controller's
// notice of it, the draft still belongs to the old account.
QString NativeArticleEditor::draftKey() const
{
    return draftKeyFor(m_draftScope);
}

// Depends on m_moderator, so it is right only after the profile has been read, and it needs a
// non-empty id.
QString NativeArticleEditor::articleReadPath() const
{
    return (m_moderator ? QStringLiteral("/api/moderation/articles") : QStringLiteral("/api/user/articles")) + u'/'
        + core::uriComponent(m_id);
}

core::Json NativeArticleEditor::allowedCategories() const
{
    core::Json allowed = core::Json::array();
    for (const core::Json &category : m_categories) {
        // Announcements are offered to moderators only; isAllowedCategory() applies the same rule
        // to a single name, and the two must stay in step.
        if (m_moderator || site_shell::textOf(category, "name") != kAnnouncement)
            allowed.push_back(category);
    }
    return allowed;
}

bool NativeArticleEditor::isAllowedCategory(const QString &name) const
{
    for (const core::Json &category : m_categories) {
        const QString categoryName = site_shell::textOf(category, "name");
        if (categoryName == name && (m_moderator || categoryName != kAnnouncement))
            return true;
    }
    return false;
}

QString NativeArticleEditor::revision() const
{
    // The hash covers the compact JSON of all fields, so a change to any of them gives a new
    // revision. applyAgentDraft() relies on this to refuse changes based on older text.
    const std::string text = core::jsonDump(m_fields);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256).toHex());
}

bool NativeArticleEditor::isDirty() const
{
    return !sameCompactText(m_fields, m_savedFields);
}

QString NativeArticleEditor::fieldText(std::string_view key) const
{
    return core::jsonScalarText(core::jsonMember(m_fields, key));
}

bool NativeArticleEditor::isSignedIn() const
{
    return m_controller.account().has_value() && !m_controller.isExpired();
}

// A run goes stale through dispose(), through a newer initialize() or through a change of scope.
// The scope is compared directly because it can change before controllerChanged() has run and
// raised the counter.
bool NativeArticleEditor::isCurrent(const LoadMark &mark) const
{
    return !m_disposed && m_loadGeneration == mark.generation && currentScope() == mark.scope;
}

bool NativeArticleEditor::isSummaryCurrent(qint64 generation, const QString &scope) const
{
    return !m_disposed && m_summaryGeneration == generation && currentScope() == scope;
}

QString NativeArticleEditor::localDraftText() const
{
    // initialize() reads back only "fields"; a draft without that object is reported as
    // unreadable.
    const core::Json draft{
        {"fields", m_fields},
        {"savedAt", core::toUtf8(core::DateTimeValue::utcFromMicroseconds(m_clock.microsecondsSinceEpoch()).toIso8601())}};
    return core::jsonDumpText(draft);
}

void NativeArticleEditor::notify()
{
    if (!m_disposed)
        emit changed();
}

// ---- registration ----------------------------------------------------------------------------

void NativeArticleEditor::registerDraft()
{
    // The key is remembered as it was used, so unregisterDraft() finds this entry even if the
    // scope changes later. insert() replaces an entry with the same key, so the editor registered
    // last is the one found.
    m_registeredKey = draftKey();
    m_controller.articleDrafts().insert(m_registeredKey, this);
}

void NativeArticleEditor::unregisterDraft()
{
    QHash<QString, QPointer<QObject>> &drafts = m_controller.articleDrafts();
    const auto it = drafts.find(m_registeredKey);
    // Another editor of the same article may have taken over the key; its entry must stay.
    if (it != drafts.end() && it->data() == this)
        drafts.erase(it);
}

AgentArticleDraft *openArticleDraft(room_engine::RoomController &controller, const QString &key)
{
    // Null if the key is unknown, if the editor has been destroyed or if the object is not an
    // AgentArticleDraft.
    return qobject_cast<AgentArticleDraft *>(controller.articleDrafts().value(key).data());
}

// ---- loading ---------------------------------------------------------------------------------

QCoro::Task<void> NativeArticleEditor::initialize()
{
    const QPointer<NativeArticleEditor> self(this);
    // Raising the counter makes any earlier run stale, so that its late replies are dropped.
    const LoadMark mark{++m_loadGeneration, currentScope()};
    m_loading = true;
    m_error.clear();
    notify();
    if (!isSignedIn()) {
        m_loading = false;
        notify();
        co_return;
    }

    core::DeviceRoomStorage &storage = m_controller.storage();
    try {
        // Neither request needs the other's answer, so they are awaited together. The article has
        // to wait for the role, which decides its path.
        auto profileRequest = m_assets.request(QStringLiteral("GET"), QStringLiteral("/api/user/profile"));
        auto categoriesRequest = m_assets.request(QStringLiteral("GET"), QStringLiteral("/api/article-categories"));
        const std::pair<core::Json, core::Json> replies =
            co_await core::whenBoth(std::move(profileRequest), std::move(categoriesRequest));
        if (!self || !isCurrent(mark))
            co_return;
        const QString role = site_shell::textOf(core::jsonMember(replies.first, "data"), "role");
        m_moderator = role == QLatin1String("admin") || role == QLatin1String("super_admin");
        m_categories = site_shell::rowsOf(core::jsonMember(replies.second, "data"));

        if (!m_id.isEmpty()) {
            const core::Json article = co_await m_assets.request(QStringLiteral("GET"), articleReadPath());
            if (!self || !isCurrent(mark))
                co_return;
            copyFields(m_fields, core::jsonMember(article, "data"));
        }

        // Falls back to 其他, then to the first allowed category, then to an empty text, which
        // submit() refuses.
        if (!isAllowedCategory(fieldText("category"))) {
            const core::Json allowed = allowedCategories();
            QString fallback;
            if (isAllowedCategory(kOther))
                fallback = kOther;
            else if (!allowed.empty())
                fallback = site_shell::textOf(allowed.front(), "name");
            m_fields["category"] = core::toUtf8(fallback);
        }
        // Taken after the category fallback and before the draft: a replaced category alone does
        // not make the editor dirty, but a restored draft that differs does.
        m_savedFields = m_fields;

        // change() is refused during loading, but discardDraft() is not. If it runs while the
        // draft is being read, the counter moves and the text just read is not restored.
        const qint64 draftGeneration = m_draftGeneration;
        const QString text = co_await storage.draft(draftKey());
        if (!self || !isCurrent(mark))
            co_return;
        if (m_draftGeneration == draftGeneration && !text.isEmpty()) {
            const core::Json draft = core::parseJsonOrDiscarded(core::toUtf8(text));
            const core::Json &draftFields = core::jsonMember(draft, "fields");
            if (draftFields.is_object()) {
                copyFields(m_fields, draftFields);
                // The draft may have been written with moderator rights that the account no longer
                // has.
                if (!m_moderator && fieldText("category") == kAnnouncement)
                    m_fields["category"] = core::toUtf8(kOther);
                m_notice = QStringLiteral("已恢复本机草稿");
            } else {
                m_notice = QStringLiteral("本机草稿无法读取，已保留站点内容");
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // The failure of a stale run is dropped, so it cannot overwrite the message of the newer
        // one.
        if (!self || !isCurrent(mark))
            co_return;
        m_error = core::failureMessage(failure, kEditorFailed);
    }
    // Only the current run ends the loading state; a stale one would end it while its successor is
    // still waiting.
    if (self && isCurrent(mark)) {
        m_loading = false;
        notify();
    }
}

// ---- editing ---------------------------------------------------------------------------------

void NativeArticleEditor::change(const QString &key, core::Json value)
{
    const std::string name = core::toUtf8(key);
    // Dropped without a message while loading or saving, since loading would overwrite the edit
    // and saving has already taken its snapshot.
    if (m_disposed || m_loading || m_saving || !isFieldKey(name))
        return;
    m_fields[name] = std::move(value);
    ++m_draftGeneration;
    notify();
    armSaveTimer();
}

void NativeArticleEditor::cancelSaveTimer()
{
    // Deleting the timer stops it, and deleting null does nothing, so this may be called at any
    // time.
    delete m_saveTimer.data();
}

void NativeArticleEditor::armSaveTimer()
{
    // Each edit restarts the delay, so the draft is written only once typing has paused for
    // kDraftSaveDelay.
    cancelSaveTimer();
    const QString scope = currentScope();
    const qint64 generation = m_draftGeneration;
    m_saveTimer = m_clock.callAfter(kDraftSaveDelay, this, [this, scope, generation] {
        // Taken out first: saveDraft() cancels the pending timer, which is this one.
        if (QTimer *fired = m_saveTimer.data()) {
            m_saveTimer.clear();
            // Deleted later because the timer is still in the middle of its own signal.
            fired->deleteLater();
        }
        // The counter also moves on a discard or an agent change, which makes this pending write
        // obsolete.
        if (!m_disposed && currentScope() == scope && m_draftGeneration == generation)
            core::runDetached(
                [](QPointer<NativeArticleEditor> self) -> QCoro::Task<void> {
                    // self is a parameter because the coroutine copies its parameters into its
                    // frame; a capture would vanish with the temporary lambda at the first wait.
                    if (self)
                        co_await self->saveDraft();
                }(this),
                core::logDroppedFailure(lcArticles(), "draft save failed"));
    });
}

// Reports whether the device write succeeded; a storage failure becomes false and a message rather
// than an exception.
QCoro::Task<bool> NativeArticleEditor::saveDraft()
{
    const QPointer<NativeArticleEditor> self(this);
    // Key, scope and counter are taken before the wait, so that the text goes to the draft it
    // belongs to and later changes can be noticed.
    const QString key = draftKey();
    const QString scope = currentScope();
    const qint64 generation = m_draftGeneration;
    cancelSaveTimer();
    core::DeviceRoomStorage &storage = m_controller.storage();
    bool written = true;
    try {
        co_await storage.saveDraft(key, localDraftText());
    } catch (...) {
        written = false;
    }
    // The result is still returned, but a message would now appear under the wrong account or on a
    // closed editor.
    if (!self || m_disposed || currentScope() != scope)
        co_return written;
    if (!written) {
        m_error = QStringLiteral("本机草稿保存失败，请重试");
        notify();
    } else if (m_draftGeneration == generation) {
        // Said only if nothing was edited during the write, as the newer text is not on the device
        // yet.
        m_notice = QStringLiteral("草稿已保存到本机");
        notify();
    }
    co_return written;
}

QCoro::Task<void> NativeArticleEditor::discardDraft()
{
    const QPointer<NativeArticleEditor> self(this);
    const QString scope = currentScope();
    const QString key = draftKey();
    cancelSaveTimer();
    // Makes a draft read or a delayed save already under way count as outdated.
    ++m_draftGeneration;
    core::DeviceRoomStorage &storage = m_controller.storage();
    // An empty text stands for no draft, as initialize() treats it. If the write throws, the
    // exception reaches the caller and the fields stay as they are.
    co_await storage.saveDraft(key, QString());
    if (!self || m_disposed || currentScope() != scope)
        co_return;
    copyFields(m_fields, m_savedFields);
    m_notice = QStringLiteral("已恢复站点内容");
    notify();
}

// ---- submitting ------------------------------------------------------------------------------

QCoro::Task<std::optional<core::Json>> NativeArticleEditor::submit()
{
    if (m_saving || m_summarizing || m_loading)
        co_return std::nullopt;
    if (!isSignedIn()) {
        m_error = QStringLiteral("请先登录");
        notify();
        co_return std::nullopt;
    }
    for (std::string_view key : {"title", "category", "read_time", "content"}) {
        // Spaces alone count as empty. The excerpt and the cover are optional.
        if (fieldText(key).trimmed().isEmpty()) {
            m_error = QStringLiteral("请填写标题、分类、阅读时长与正文");
            notify();
            co_return std::nullopt;
        }
    }
    if (!isAllowedCategory(fieldText("category"))) {
        m_error = QStringLiteral("请选择有效的文章分类");
        notify();
        co_return std::nullopt;
    }

    const QPointer<NativeArticleEditor> self(this);
    const QString scope = currentScope();
    const QString key = draftKey();
    cancelSaveTimer();
    // Written first so that the text survives on the device if the request fails. A failed device
    // write does not stop the submit.
    co_await saveDraft();
    // A second submit that started during the device write has already sent the article.
    if (!self || m_disposed || currentScope() != scope || m_saving)
        co_return std::nullopt;

    m_saving = true;
    m_error.clear();
    notify();

    // The snapshot that is sent becomes the site version, whatever happens to the fields while
    // the request runs (a discard puts the old site version back meanwhile).
    const core::Json sent = m_fields;
    core::Json body = sent;
    // Only the body is trimmed. sent keeps the text as typed, so surrounding spaces do not leave
    // the editor dirty after a successful save.
    body["title"] = core::toUtf8(fieldText("title").trimmed());
    body["content"] = core::toUtf8(fieldText("content").trimmed());
    const bool isNew = m_id.isEmpty();
    QString method = QStringLiteral("POST");
    QString path = QStringLiteral("/api/articles");
    // New articles are posted to the collection. An existing one goes to the moderation path with
    // POST for a moderator and to the user's own path with PUT for others.
    if (!isNew && m_moderator) {
        path = articleReadPath() + QStringLiteral("/save");
    } else if (!isNew) {
        method = QStringLiteral("PUT");
        path = articleReadPath();
    }
    core::DeviceRoomStorage &storage = m_controller.storage();

    std::optional<core::Json> reply;
    try {
        reply = co_await m_assets.request(method, path, std::move(body));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // After a change of scope m_saving is left alone: controllerChanged() resets it, and it
        // may by then belong to a submit for the new account.
        if (self && currentScope() == scope) {
            if (!m_disposed)
                m_error = core::failureMessage(failure, kEditorFailed);
            m_saving = false;
            notify();
        }
        co_return std::nullopt;
    }

    // The site has stored the article from here on: the reply goes back to the caller in every
    // case, so that nobody submits it a second time.
    if (!self || m_disposed || currentScope() != scope) {
        if (self && currentScope() == scope)
            m_saving = false;
        co_return reply;
    }
    // Set before the draft is cleared, so the site version is right even if clearing fails.
    m_savedFields = sent;
    std::optional<QString> clearFailure;
    try {
        co_await storage.saveDraft(key, QString());
    } catch (...) {
        // Kept aside instead of ending the submit: the article is stored, so the success notice
        // and this error are shown together.
        clearFailure = core::failureMessage(std::current_exception(), kEditorFailed);
    }
    if (!self || m_disposed || currentScope() != scope) {
        if (self && currentScope() == scope)
            m_saving = false;
        co_return reply;
    }
    m_notice = isNew ? QStringLiteral("文章已发布") : QStringLiteral("文章已保存");
    if (clearFailure)
        m_error = *clearFailure;
    // Listeners are told twice: first with the notice while change() still refuses edits, then
    // once editing is open again.
    notify();
    m_saving = false;
    notify();
    co_return reply;
}

// ---- excerpt ---------------------------------------------------------------------------------

QCoro::Task<void> NativeArticleEditor::summarize()
{
    if (m_summarizing || m_saving || m_loading)
        co_return;
    // Content, excerpt and format are remembered as they were sent, to be compared with the fields
    // when the answer comes.
    const QString content = fieldText("content").trimmed();
    const QString excerpt = fieldText("excerpt");
    const core::Json format = core::jsonMember(m_fields, "content_format");
    if (content.isEmpty()) {
        m_summaryNotice = QStringLiteral("先写下正文再生成摘要");
        notify();
        co_return;
    }

    const QPointer<NativeArticleEditor> self(this);
    // Any answer to an earlier request now fails isSummaryCurrent().
    const qint64 generation = ++m_summaryGeneration;
    const QString scope = currentScope();
    m_summarizing = true;
    m_summaryNotice.clear();
    notify();
    try {
        core::Json body = core::Json::object();
        body["content"] = core::toUtf8(content);
        body["content_format"] = format;
        const core::Json reply =
            co_await m_assets.request(QStringLiteral("POST"), QStringLiteral("/api/articles/summarize"), std::move(body));
        if (!(self && isSummaryCurrent(generation, scope)))
            co_return;
        // Editing goes on during the request, so a summary of older text, or one that would
        // replace an excerpt typed meanwhile, is not applied.
        if (fieldText("content").trimmed() == content && fieldText("excerpt") == excerpt
            && core::jsonMember(m_fields, "content_format") == format) {
            // Going through change() counts this as an edit and arms the draft timer.
            change(QStringLiteral("excerpt"), core::toUtf8(site_shell::textOf(core::jsonMember(reply, "data"), "excerpt")));
            m_summaryNotice = QStringLiteral("摘要已生成");
        } else {
            m_summaryNotice = QStringLiteral("正文或摘要已变化，请重新生成");
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self && isSummaryCurrent(generation, scope))
            m_summaryNotice = core::failureMessage(failure, kEditorFailed);
    }
    // An outdated run leaves the flag alone; controllerChanged() has reset it or will do so.
    if (self && isSummaryCurrent(generation, scope)) {
        m_summarizing = false;
        notify();
    }
}

// ---- agent changes ---------------------------------------------------------------------------

void NativeArticleEditor::applyAgentDraft(const QString &expectedRevision, const core::Json &changes)
{
    // All checks come before the first assignment, so the changes are applied completely or not at
    // all.
    if (m_disposed || m_loading || m_saving)
        throw core::ApiFailure(QStringLiteral("文章正在操作，请稍后重试"));
    // The caller passes the revision() it read. Any edit since then gives another hash and ends in
    // a conflict (409), so the user's typing is not overwritten.
    if (expectedRevision != revision())
        throw core::ApiFailure(QStringLiteral("草稿已被修改，请重新读取并比较差异"), 409);
    if (!changes.is_object())
        throw core::ApiFailure(QStringLiteral("文章字段无效"));
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (!isFieldKey(it.key()))
            throw core::ApiFailure(QStringLiteral("文章字段无效"));
    }
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Only the two cover fields may hold something other than text, such as null to remove the
        // cover.
        if (!it.value().is_string() && it.key() != "cover_image" && it.key() != "cover_image_asset_id")
            throw core::ApiFailure(QStringLiteral("文章字段必须是文本"));
    }
    for (auto it = changes.begin(); it != changes.end(); ++it)
        m_fields[it.key()] = it.value();
    // Outdates a pending delayed save and arms no new one; the change reaches the device through
    // saveDraft().
    ++m_draftGeneration;
    notify();
}

// ---- account changes and disposal --------------------------------------------------------------

void NativeArticleEditor::controllerChanged()
{
    const QString scope = currentScope();
    // The connected signals also fire for changes that leave the scope as it was, and those must
    // not reset the fields.
    if (m_disposed || scope == m_draftScope)
        return;
    // The old account's unsaved text is written under its own key. localDraftText() is evaluated
    // here, before the fields are reset below.
    if (isDirty())
        core::runDetached(m_controller.storage().saveDraft(draftKeyFor(m_draftScope), localDraftText()),
                          core::logDroppedFailure(lcArticles(), "saveDraft failed"));
    // The order matters: the old entry is removed first, then the scope is changed, because
    // registerDraft() builds the new key from it.
    unregisterDraft();
    m_draftScope = scope;
    registerDraft();
    // Raising the counters makes loads, summaries and delayed saves of the old account drop their
    // results when they resume.
    ++m_loadGeneration;
    ++m_summaryGeneration;
    ++m_draftGeneration;
    cancelSaveTimer();
    m_fields = defaultFields();
    m_savedFields = m_fields;
    m_moderator = false;
    m_categories = core::Json::array();
    m_notice.clear();
    m_error.clear();
    m_saving = false;
    m_summarizing = false;
    // Loads the same article id again for the new scope, starting from the defaults set above.
    core::runDetached(initialize(), core::logDroppedFailure(lcArticles(), "initialize failed"));
}

// Ends the editor's work before it is destroyed; a second call does nothing. The pending save is
// cancelled, not carried out, so call saveDraft() first if the last edits are to be kept.
void NativeArticleEditor::dispose()
{
    if (m_disposed)
        return;
    unregisterDraft();
    m_disposed = true;
    ++m_loadGeneration;
    ++m_summaryGeneration;
    cancelSaveTimer();
    disconnect(&m_controller, nullptr, this, nullptr);
    disconnect(this, &NativeArticleEditor::changed, nullptr, nullptr);
}

} // namespace articles

#include "moc_native_article_editor.cpp"
