/*
 * Keeps the state behind the pixel art page: the document being drawn, its title and description,
 * the gallery list and the work being edited. Changes to the document or details schedule a
 * delayed draft save under a key made from the account scope, while server changes go through
 * write, which admits one at a time and turns failures into m_error. Coroutines may resume after
 * the session is gone, disposed or moved to another account, so they take an alive token, and
 * often the scope, before waiting and check them afterwards. A switch of account saves the old
 * draft first, then resets the shared state and loads the new account's.
 */
#include "pixel/pixel_session.h"

#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "pixel/pixel_colors.h"
#include "pixel/pixel_logging.h"
#include "room_engine/account_scope.h"

#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace pixel {

namespace {

const QString kWriteFailed = QStringLiteral("操作失败，请重试");
const QString kDraftQueue = QStringLiteral("draft");

// Encodes the id so that it stays one path segment: "a/b" becomes "a%2Fb" and cannot address
// another route.
QString pathSegment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Each cell holds -1 rather than a palette index. The width is widened before multiplying so that
// the cell count is computed as qsizetype.
PixelSnapshot blankSnapshot()
{
    return PixelSnapshot(kDefaultSize.width, kDefaultSize.height,
                         QList<int>(qsizetype(kDefaultSize.width) * kDefaultSize.height, -1), defaultPalette(),
                         QString::fromLatin1(kWhite));
}

} // namespace

// Accepts the flag both as a JSON true and as the number 1; another number, such as 0 or 2, counts
// as not liked.
bool likedByViewer(const core::Json &artwork)
{
    const core::Json &liked = core::jsonMember(artwork, "viewer_liked");
    return core::isTrue(liked) || (liked.is_number() && liked.get<double>() == 1);
}

PixelSession::PixelSession(core::Session &controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_document(new PixelDocument(this)),
      m_scope(room_engine::accountScope(controller))
{
    // Three signals share one slot, which compares scopes itself and ignores those that leave the
    // account unchanged. The connections are kept so that dispose can cut them.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        m_controllerConnections.append(connect(&controller, signal, this, &PixelSession::accountChanged));
    m_documentConnection = connect(m_document, &PixelDocument::changed, this, &PixelSession::documentChanged);
}

PixelSession::~PixelSession()
{
    dispose();
}

int PixelSession::totalPages() const
{
    // Rounds up, so one item beyond a full page adds a page. An empty gallery computes 0 and is
    // raised to 1, which keeps page 1 valid.
    const qint64 pages = (m_total + kPageSize - 1) / kPageSize;
    return int(std::clamp<qint64>(pages, 1, kMaxPage));
}

// The key follows m_scope, so code that saves for the old account has to read it before m_scope
// changes.
QString PixelSession::draftKey() const
{
    return QStringLiteral("pixel-draft:") + m_scope;
}

bool PixelSession::isSignedIn() const
{
    return m_controller.account() && !m_controller.isExpired();
}

// Static, because the session may already be destroyed when a coroutine asks. The token is tested
// first, and the pointer is followed only if it still holds.
bool PixelSession::serves(const PixelSession *session, const core::AliveToken &alive, const QString &scope)
{
    return alive && !session->m_disposed && session->m_scope == scope;
}

QCoro::Task<void> PixelSession::initialize(QString location)
{
    auto alive = m_alive.token();
    // The draft comes first, so that a work named in the address replaces it and is not
    // overwritten by a late restore.
    co_await restoreDraft();
    if (!alive || m_disposed)
        co_return;
    const QString edit = QUrlQuery(QUrl(location).query()).queryItemValue(QStringLiteral("edit"), QUrl::FullyDecoded);
    // The task starts running here, so the gallery loads while the work to edit is fetched; it is
    // awaited at the end.
    QCoro::Task<void> gallery = loadGallery();
    if (!edit.isEmpty())
        co_await editArtwork(edit);
    co_await gallery;
}

QCoro::Task<core::Json> PixelSession::request(QString method, QString path, std::optional<core::Json> body)
{
    if (method != QLatin1String("GET") && !isSignedIn())
        throw core::ApiFailure(QStringLiteral("请先登录后继续"));
    auto alive = m_alive.token();
    const QString scope = m_scope;
    core::Json reply = co_await m_controller.siteClient().request(m_controller.settings().siteUrl, method, path,
                                                                  std::move(body));
    // Checks the session's scope and also the controller's current one, so a reply is refused even
    // if the account has changed before accountChanged has run here. Callers can therefore apply a
    // returned reply to the current account.
    if (!serves(this, alive, scope) || room_engine::accountScope(m_controller) != scope)
        throw core::ApiFailure(QStringLiteral("账号已切换，请重试"), 409);
    co_return reply;
}

// Returns false at once if another write is running, without touching its messages. The operation
// is taken by value because its coroutine reads the lambda's captures, which have to live until it
// ends. Exceptions do not reach the caller: they become m_error and a false result.
QCoro::Task<bool> PixelSession::write(std::function<QCoro::Task<void>()> operation)
{
    if (m_busy)
        co_return false;
    auto alive = m_alive.token();
    const QString scope = m_scope;
    m_busy = true;
    m_error.clear();
    m_notice.clear();
    emit changed();
    bool done = true;
    try {
        co_await operation();
    } catch (...) {
        done = false;
        if (serves(this, alive, scope))
            m_error = core::failureMessage(std::current_exception(), kWriteFailed);
    }
    // After an account switch the flag is left alone: accountChanged has already cleared it, and
    // it may by now belong to a newer write.
    if (serves(this, alive, scope)) {
        m_busy = false;
        emit changed();
    }
    co_return done && alive;
}

QCoro::Task<void> PixelSession::loadGallery(std::optional<int> nextPage)
{
    auto alive = m_alive.token();
    // Each load takes a new number, and only the load holding the latest may store its rows, error
    // or loading state. If page 2 is asked for and then page 3, a late reply for page 2 is
    // dropped.
    const int generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    emit changed();

    const int page = std::clamp(nextPage.value_or(m_page), 1, kMaxPage);
    const QString path = QStringLiteral("/api/pixel-art/%1?sort=%2&limit=%3&offset=%4")
                             .arg(m_manage ? QStringLiteral("manage") : QStringLiteral("gallery"),
                                  QString::fromLatin1(QUrl::toPercentEncoding(m_sort)))
                             .arg(kPageSize)
                             .arg(qint64(page - 1) * kPageSize);
    try {
        const core::Json reply = co_await request(QStringLiteral("GET"), path);
        if (alive && m_generation == generation) {
            m_items = core::jsonRows(core::jsonMember(reply, "data"));
            // Set only on success, so a failed load leaves the page number matching the rows still
            // shown.
            m_page = page;
            const core::Json &total = core::jsonMember(core::jsonMember(reply, "pagination"), "total");
            // A fraction is cut off and a negative count becomes 0. Without a numeric total, the
            // rows received stand in for it.
            m_total = total.is_number() ? std::clamp<qint64>(qint64(std::trunc(total.get<double>())), 0, kMaxTotal)
                                        : qint64(m_items.size());
        }
    } catch (...) {
        if (alive && m_generation == generation)
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("作品暂时无法读取"));
    }
    if (alive && m_generation == generation && !m_disposed) {
        m_loading = false;
        emit changed();
    }
}

QCoro::Task<void> PixelSession::editArtwork(QString id)
{
    if (!isSignedIn()) {
        m_error = QStringLiteral("请登录后编辑作品");
        emit changed();
        co_return;
    }
    auto operation = [this, id]() -> QCoro::Task<void> {
        const core::Json reply = co_await request(QStringLiteral("GET"), QStringLiteral("/api/pixel-art/manage/") + pathSegment(id));
        const core::Json work = core::jsonMap(core::jsonMember(reply, "data"));
        // Parsed in full before the document is touched, so a reply that cannot be read leaves the
        // current drawing in place.
        const PixelSnapshot snapshot = PixelSnapshot::fromJson(work);
        m_document->load(snapshot);
        m_editingId = id;
        m_title = core::jsonScalarText(core::jsonMember(work, "title"));
        m_description = core::jsonScalarText(core::jsonMember(work, "description"));
        // Taken again for the wait below, since the session may be gone when the save ends and
        // m_notice must not be written then.
        auto alive = m_alive.token();
        co_await saveDraft();
        if (alive)
            m_notice = QStringLiteral("已载入作品，可以继续编辑");
    };
    co_await write(operation);
}

QCoro::Task<core::Json> PixelSession::fullArtwork(QString id)
{
    const core::Json reply = co_await request(QStringLiteral("GET"), QStringLiteral("/api/pixel-art/") + pathSegment(id));
    co_return core::jsonMap(core::jsonMember(reply, "data"));
}

QCoro::Task<bool> PixelSession::publish()
{
    // Both checks run before write, so a refused publish sends nothing and does not mark the
    // session busy.
    if (m_title.trimmed().isEmpty()) {
        m_error = QStringLiteral("请给作品取一个名字");
        emit changed();
        co_return false;
    }
    if (m_document->paintedCount() == 0) {
        m_error = QStringLiteral("画布还是空的，先落下一点月光吧");
        emit changed();
        co_return false;
    }
    auto operation = [this]() -> QCoro::Task<void> {
        core::Json body = m_document->snapshot().toJson();
        body["size"] = m_document->width();
        body["title"] = core::toUtf8(m_title.trimmed());
        body["description"] = core::toUtf8(m_description.trimmed());
        // Copied before the request, so the branch taken after the reply matches the method that
        // was sent even if m_editingId has changed meanwhile.
        const std::optional<QString> editing = m_editingId;
        const QString method = editing ? QStringLiteral("PUT") : QStringLiteral("POST");
        const QString path = editing ? QStringLiteral("/api/pixel-art/") + pathSegment(*editing) : QStringLiteral("/api/pixel-art");
        const core::Json reply = co_await request(method, path, body);
        const core::Json stored = core::jsonMember(reply, "data");
        if (stored.is_object())
            upsert(stored);
        if (!editing) {
            // The canvas stays, and m_editingId stays empty, so publishing again after a new title
            // creates another work instead of updating this one.
            m_title.clear();
            m_description.clear();
            m_notice = QStringLiteral("像素画已分享");
        } else {
            const core::Json &id = core::jsonMember(stored, "id");
            m_editingId = id.is_null() ? *editing : core::jsonScalarText(id);
            m_notice = QStringLiteral("像素画已更新");
        }
        // Stores the cleared or updated details, so that a later restore does not bring back the
        // state from before publishing.
        co_await saveDraft();
    };
    co_return co_await write(operation);
}

// Merges into the row with the same id, keeping its position and the fields the reply leaves out.
// An unknown id goes to the front and raises the total by one; an artwork without an id is
// ignored.
void PixelSession::upsert(const core::Json &artwork)
{
    const core::Json &id = core::jsonMember(artwork, "id");
    if (id.is_null())
        return;
    for (core::Json &row : m_items) {
        if (core::jsonMember(row, "id") != id)
            continue;
        for (auto it = artwork.begin(); it != artwork.end(); ++it)
            row[it.key()] = it.value();
        return;
    }
    m_items.insert(m_items.begin(), artwork);
    m_total = std::min<qint64>(m_total + 1, kMaxTotal);
}

QCoro::Task<void> PixelSession::deleteArtwork(QString id)
{
    auto operation = [this, id]() -> QCoro::Task<void> {
        co_await request(QStringLiteral("DELETE"), QStringLiteral("/api/pixel-art/") + pathSegment(id));
        core::Json kept = core::Json::array();
        for (const core::Json &row : m_items)
            if (core::jsonScalarText(core::jsonMember(row, "id")) != id)
                kept.push_back(row);
        m_items = std::move(kept);
        m_total = std::clamp<qint64>(m_total - 1, 0, kMaxTotal);
        // Without this the next publish would send a PUT for the deleted work. The save below
        // removes the id from the stored draft as well.
        if (m_editingId == id)
            m_editingId.reset();
        m_notice = QStringLiteral("作品已删除");
        co_await saveDraft();
    };
    co_await write(operation);
}

QCoro::Task<void> PixelSession::like(core::Json artwork)
{
    // Decided from the row passed in, so a repeated like costs no request.
    if (likedByViewer(artwork)) {
        m_notice = QStringLiteral("已经点过赞了");
        emit changed();
        co_return;
    }
    const QString id = core::jsonScalarText(core::jsonMember(artwork, "id"));
    auto operation = [this, id]() -> QCoro::Task<void> {
        const core::Json reply =
            co_await request(QStringLiteral("POST"), QStringLiteral("/api/pixel-art/") + pathSegment(id) + QStringLiteral("/like"));
        const core::Json stored = core::jsonMember(reply, "data");
        if (stored.is_object())
            upsert(stored);
        m_notice = QStringLiteral("已点赞");
    };
    co_await write(operation);
}

void PixelSession::updateDetails(const QString &title, const QString &description)
{
    m_title = title;
    m_description = description;
    if (!m_restoring)
        scheduleSave();
    emit changed();
}

// Detaches the canvas from its published work: drawing and details stay, and the next publish
// creates a new one.
void PixelSession::forgetEditing()
{
    m_editingId.reset();
    scheduleSave();
    emit changed();
}

QString PixelSession::draftText() const
{
    core::Json draft = core::Json::object();
    draft["snapshot"] = m_document->snapshot().toJson();
    draft["title"] = core::toUtf8(m_title);
    draft["description"] = core::toUtf8(m_description);
    draft["brushSize"] = m_document->brushSize();
    // Written as an explicit null when no work is being edited; restoreDraft accepts text or null
    // here and rejects other types.
    draft["editingId"] = m_editingId ? core::Json(core::toUtf8(*m_editingId)) : core::Json(nullptr);
    return core::jsonDumpText(draft);
}

QCoro::Task<void> PixelSession::saveDraft()
{
    // The save about to run covers what a pending timer would have stored.
    cancelSave();
    auto alive = m_alive.token();
    // Key and text are taken before the first wait, so callers may change the scope or the
    // document as soon as this call returns to them.
    const QString key = draftKey();
    const QString text = draftText();
    core::DeviceRoomStorage *storage = &m_controller.storage();
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    auto write = [storage, key, text] { return storage->saveDraft(key, text); };
    bool failed = false;
    try {
        co_await m_saves.run(kDraftQueue, write);
    } catch (...) {
        failed = true;
    }
    // A failure is shown only while the same account is active; after a switch the notice would
    // concern someone else's draft.
    if (failed && alive && !m_disposed && key == draftKey()) {
        m_notice = QStringLiteral("画稿暂未保存，请重试");
        emit changed();
    }
}

QCoro::Task<void> PixelSession::restoreDraft()
{
    auto alive = m_alive.token();
    // Strokes made while storage is being read raise the revision, and the stored draft then gives
    // way to them.
    const int revision = m_document->revision();
    const QString scope = m_scope;
    try {
        const QString text = co_await m_controller.storage().draft(draftKey());
        if (!serves(this, alive, scope) || m_document->revision() != revision || text.isEmpty())
            co_return;
        const core::Json draft = core::parseJson(text.toUtf8(), QStringLiteral("画稿无法读取"));
        if (!draft.is_object())
            throw core::TypeError(QStringLiteral("draft is not an object"));
        const PixelSnapshot snapshot = PixelSnapshot::fromJson(core::jsonMember(draft, "snapshot"));
        const core::Json &editing = core::jsonMember(draft, "editingId");
        if (!editing.is_null() && !editing.is_string())
            throw core::TypeError(QStringLiteral("editingId is neither text nor null"));
        const core::Json &brush = core::jsonMember(draft, "brushSize");

        // Loading emits changed, and without this flag documentChanged would schedule a save of a
        // half-restored draft. The snapshot and editingId are checked before it is set.
        m_restoring = true;
        m_document->load(snapshot);
        m_title = core::jsonScalarText(core::jsonMember(draft, "title"));
        m_description = core::jsonScalarText(core::jsonMember(draft, "description"));
        // A stored size of 12 becomes 8 and 0 becomes 1; a missing or fractional size falls back
        // to 1.
        m_document->configureBrush(std::nullopt, brush.is_number_integer() ? int(std::clamp<qint64>(brush.get<qint64>(), 1, 8)) : 1);
        m_editingId = editing.is_string() ? std::optional<QString>(core::fromUtf8(editing.get<std::string>())) : std::nullopt;
        m_notice = QStringLiteral("已恢复本机画稿");
        m_restoring = false;
        emit changed();
    } catch (...) {
        if (alive)
            m_restoring = false;
        if (serves(this, alive, scope)) {
            m_notice = QStringLiteral("画稿无法读取，可以重新绘制");
            emit changed();
        }
    }
}

void PixelSession::documentChanged()
{
    if (!m_restoring)
        scheduleSave();
    emit changed();
}

// Each change restarts the delay, so a run of quick strokes leads to one save, kDraftDelay after
// the last.
void PixelSession::scheduleSave()
{
    if (m_disposed)
        return;
    cancelSave();
    m_saveTimer = m_controller.clock().callAfter(kDraftDelay, this, [this] {
        // Cleared first because saveDraft calls cancelSave, which would otherwise delete the timer
        // whose callback is running.
        m_saveTimer = nullptr;
        core::runDetached(saveDraft(), core::logDroppedFailure(lcPixel(), "saving the draft failed"));
    });
}

void PixelSession::cancelSave()
{
    delete m_saveTimer.data();
    m_saveTimer = nullptr;
}

// Blank details do not count as work: a title of spaces on an unpainted canvas gives false.
bool PixelSession::holdsWork() const
{
    return m_document->paintedCount() > 0 || !m_title.trimmed().isEmpty() || !m_description.trimmed().isEmpty();
}

void PixelSession::accountChanged()
{
    const QString next = room_engine::accountScope(m_controller);
    if (next == m_scope || m_disposed)
        return;
    // Runs before m_scope and m_editingId change, so the old account's draft is stored under its
    // own key with its own edited work.
    core::runDetached(saveDraft(), core::logDroppedFailure(lcPixel(), "saving the draft failed"));
    const bool fromGuest = m_scope.endsWith(QLatin1String(":guest"));
    m_scope = next;
    // Makes gallery loads still in flight for the old account stale, so their rows are dropped.
    ++m_generation;
    m_busy = false;
    m_items = core::Json::array();
    m_editingId.reset();
    m_manage = false;
    m_error.clear();
    m_notice.clear();
    // A guest's work moves into the account that signs in, but an untouched guest canvas must
    // not replace the account's own draft.
    if (fromGuest && holdsWork()) {
        core::runDetached(saveDraft(), core::logDroppedFailure(lcPixel(), "saving the draft failed"));
    } else {
        // Emptying the canvas must not schedule a save, which would put a blank draft over the one
        // about to be restored.
        m_restoring = true;
        m_document->load(blankSnapshot());
        m_title.clear();
        m_description.clear();
        m_restoring = false;
        core::runDetached(restoreDraft(), core::logDroppedFailure(lcPixel(), "restoring the draft failed"));
    }
    core::runDetached(loadGallery(), core::logDroppedFailure(lcPixel(), "loading the gallery failed"));
    emit changed();
}

void PixelSession::dispose()
{
    if (m_disposed)
        return;
    // Called before m_disposed is set, so the last changes are handed over without waiting for the
    // timer; a failure afterwards raises no notice. Later calls, including the destructor's,
    // return early.
    core::runDetached(saveDraft(), core::logDroppedFailure(lcPixel(), "saving the draft failed"));
    m_disposed = true;
    ++m_generation;
    cancelSave();
    for (const QMetaObject::Connection &connection : std::as_const(m_controllerConnections))
        disconnect(connection);
    disconnect(m_documentConnection);
}

} // namespace pixel

#include "moc_pixel_session.cpp"
