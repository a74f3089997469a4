/*
 * Holds everything the asset library screens show and runs the requests that change it. Each
 * operation notes an alive token and the scope before it waits, and checks both after each wait
 * before touching fields, so an answer for a closed page or a previous account is dropped.
 * Listings and random picks also carry a ticket that a newer run raises. Changes go out through
 * notify, and previews through signals. When the scope or sign-in changes, the state is emptied
 * and listed again.
 */
#include "asset_library/page/asset_library_state.h"

#include "asset_library/asset_library_logging.h"
#include "asset_library/asset_upload_file.h"
#include "asset_library/native_asset_records.h"
#include "asset_library/page/gallery_jpeg.h"
#include "core/failures.h"
#include "core/operation_run.h"
#include "core/session.h"
#include "core/site/site_repository.h"
#include "core/uri_components.h"
#include "site_shell/native_public_user_levels.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace asset_library {

namespace {

using core::Json;

QList<Json> objectRows(const Json &value)
{
    QList<Json> rows;
    for (const Json &row : core::jsonRows(value))
        rows.append(row);
    return rows;
}

// Turns a JSON number into an int, clamped to the int range, with fractions cut off: 2.9 gives 2.
// Anything else, including a number sent as text such as "3", gives the fallback.
int integerOr(const Json &value, int fallback)
{
    if (value.is_number_integer())
        return int(std::clamp<qint64>(value.get<qint64>(), INT_MIN, INT_MAX));
    if (value.is_number_float())
        return int(std::clamp<double>(value.get<double>(), INT_MIN, INT_MAX));
    return fallback;
}

// What the site client says for a refusal whose reply has no "message".
const QString kSiteFallbackMessage = QStringLiteral("站点请求失败");

// What a failure without a message for users reads as.
const QString kFailureFallback = QStringLiteral("操作失败");

QString messageOf(const std::exception_ptr &failure)
{
    return core::failureMessage(failure, kFailureFallback);
}

// Encodes the id so that it stays one segment of the request path, whatever characters it holds.
QString idSegment(const Json &asset)
{
    return core::uriComponent(core::jsonScalarText(core::jsonMember(asset, "id")));
}

} // namespace

// Notes the scope and sign-in as they stand, so that accountChanged can tell a real switch from
// other signals. Four session signals share that one slot, because each of them may alter either
// value.
AssetLibraryState::AssetLibraryState(core::Session &controller, AssetLibraryParams params,
                                     AssetUploadTimings timings, QObject *parent)
    : QObject(parent), m_controller(controller), m_params(std::move(params)),
      m_service(std::make_unique<NativeAssetService>(controller, std::move(timings)))
{
    core::Session *owner = &controller;
    m_userLevels = std::make_unique<site_shell::NativePublicUserLevels>(controller.siteClient(),
                                                                        [owner] { return owner->settings().siteUrl; });
    typeFilter = m_params.imagesOnly ? QStringLiteral("image") : QStringLiteral("all");
    m_seenScope = scope();
    m_seenAuthed = authed();
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged,
                        &core::Session::siteSessionChanged})
        connect(&controller, signal, this, &AssetLibraryState::accountChanged);
}

AssetLibraryState::~AssetLibraryState()
{
    dispose();
}

// Stops all work under way: raised tickets outdate listings and random picks, the upload is
// cancelled, and the ended alive token makes every later check fail. It runs twice when the page
// closes, from the page's destructor and from this class's own, so each step must bear repeating.
void AssetLibraryState::dispose()
{
    ++m_loadTicket;
    ++m_randomTicket;
    if (m_cancellation)
        m_cancellation->cancel();
    disconnect(&m_controller, nullptr, this, nullptr);
    m_alive.expire();
}

// An expired session counts as signed out, even while its account is still known.
bool AssetLibraryState::authed() const
{
    return m_controller.account().has_value() && !m_controller.isExpired();
}

// Only the path before the query counts: "/gallery/manage?scope=all" is managing,
// "/gallery?next=/manage" is not.
bool AssetLibraryState::manage() const
{
    return m_params.gallery && m_params.path.section(u'?', 0, 0).endsWith(QLatin1String("/manage"));
}

QString AssetLibraryState::siteUrl() const
{
    return m_controller.settings().siteUrl;
}

QString AssetLibraryState::scope() const
{
    return m_service->scope();
}

// The token is tested first because state may already be deleted; it is dereferenced only when the
// token still holds.
bool AssetLibraryState::same(const AssetLibraryState *state, const core::AliveToken &alive, const QString &noted)
{
    return alive && state->scope() == noted;
}

// Gives the viewer a test it can call at any time. Unlike same, it also compares the sign-in, so a
// session that expires within one scope fails it too.
std::function<bool()> AssetLibraryState::currentCheck() const
{
    const core::AliveToken alive = m_alive.token();
    const QString noted = scope();
    const bool notedAuthed = authed();
    return [this, alive, noted, notedAuthed] { return alive && scope() == noted && authed() == notedAuthed; };
}

// Starts afresh when the scope or sign-in differs from what was last seen. The seen values are
// updated first, so a second signal for the same switch does not reset again.
void AssetLibraryState::accountChanged()
{
    if (scope() != m_seenScope || authed() != m_seenAuthed) {
        m_seenScope = scope();
        m_seenAuthed = authed();
        // Raised before anything is cleared, so replies still on their way cannot fill the emptied
        // lists.
        ++m_loadTicket;
        ++m_randomTicket;
        emit previewDismissed();
        if (m_cancellation)
            m_cancellation->cancel();
        m_cancellation.reset();
        // The cancelled upload finds its scope changed and leaves these fields alone, so they are
        // reset here and the new account can upload at once.
        uploading = false;
        assets.clear();
        listed = false;
        pendingUploads.clear();
        findingRandom = false;
        moderator = false;
        notice.clear();
        userScope = QStringLiteral("mine");
        page = 1;
        core::runDetached(load(), logDroppedAssetFailure("asset library background work"));
    }
    // Sent even when scope and sign-in are unchanged, so the screens are redrawn after every
    // session signal.
    notify();
}

// The gallery lists 12. Attachments list 36 in a window at least 760 wide and 18 below that, or
// when no width hook is set.
int AssetLibraryState::pageSize() const
{
    if (m_params.gallery)
        return 12;
    return m_windowWidth && m_windowWidth() >= 760 ? 36 : 18;
}

// Builds the query from the current filters. Attachments page 2 with the image filter, no search
// and a narrow window gives "page=2&limit=18&search=&type=image". In the managed gallery, scope
// follows the moderator flag, so load must settle that flag first.
QString AssetLibraryState::listingQuery(int requestedPage, int limit) const
{
    QStringList pairs;
    const auto add = [&pairs](const char *key, const QString &value) {
        pairs.append(QLatin1String(key) + u'=' + core::queryComponent(value));
    };
    add("page", QString::number(requestedPage));
    add("limit", QString::number(limit));
    add("search", search.trimmed());
    if (m_params.gallery) {
        add("category", category);
        add("sort", sort);
        if (manage())
            add("scope", moderator ? QStringLiteral("all") : QStringLiteral("mine"));
    } else {
        add("type", typeFilter);
        if (moderator && userScope == QLatin1String("all"))
            add("scope", QStringLiteral("all"));
    }
    return pairs.join(u'&');
}

// Lists one page, or the current one when none is given. Failures end up in error instead of being
// thrown, so callers that await it must not take its return for success.
QCoro::Task<void> AssetLibraryState::load(std::optional<int> requestedPage)
{
    const int ticket = ++m_loadTicket;
    const core::AliveToken alive = m_alive.token();
    const QString noted = scope();
    // With load 5 waiting, a new call takes ticket 6, and the reply to 5 fails this test. The
    // alive check comes first, because m_loadTicket must not be read from a deleted state.
    const auto current = [&] { return same(this, alive, noted) && ticket == m_loadTicket; };
    loading = true;
    error.clear();
    notify();
    // Attachments and gallery management need a signed-in user. The plain gallery goes on without
    // one.
    if ((!m_params.gallery || manage()) && !authed()) {
        loading = false;
        notify();
        co_return;
    }
    const int limit = pageSize();
    std::exception_ptr failure;
    try {
        // Asked before the listing, because the query built below depends on both moderator and
        // userScope.
        if (authed()) {
            const bool isModerator = co_await m_service->moderator();
            if (!current())
                co_return;
            moderator = isModerator;
            const QUrlQuery routeQuery(QUrl(m_params.path).query());
            if (isModerator && routeQuery.queryItemValue(QStringLiteral("scope")) == QLatin1String("all"))
                userScope = QStringLiteral("all");
        }
        const QString path = (m_params.gallery ? QStringLiteral("/api/assets/gallery") : QStringLiteral("/api/assets"))
            + u'?' + listingQuery(requestedPage.value_or(page), limit);
        const core::SiteDocument document = co_await m_service->repository().read(path, isPrivate());
        if (!current())
            co_return;
        const Json data = document.data();
        assets = objectRows(core::jsonMember(data, "assets"));
        listed = true;
        const Json &pagination = core::jsonMember(data, "pagination");
        // The site's own page number replaces the requested one. A missing total falls back to the
        // number of rows received, and totalPages is kept between 1 and 999999, so the pager has
        // at least one page.
        page = integerOr(core::jsonMember(pagination, "page"), 1);
        totalPages = std::clamp(integerOr(core::jsonMember(pagination, "totalPages"), 1), 1, 999'999);
        total = integerOr(core::jsonMember(pagination, "total"), int(assets.size()));
        notice = document.notice;
        // The rows are shown before the extra requests below. Levels load on their own, while
        // interrupted uploads are awaited, so loading stays on until they are in.
        notify();
        if (m_params.gallery)
            core::runDetached(hydrateLevels(assets, ticket), logDroppedAssetFailure("asset library background work"));
        else
            co_await loadPending();
    } catch (...) {
        failure = std::current_exception();
    }
    // An outdated load must leave without touching loading or error, which by now belong to the
    // newer one.
    if (!current())
        co_return;
    if (failure)
        error = messageOf(failure);
    loading = false;
    notify();
}

// Refreshes the list of interrupted uploads. It handles the site's failures itself, so a listing
// that already succeeded is not reported as failed.
QCoro::Task<void> AssetLibraryState::loadPending()
{
    const core::AliveToken alive = m_alive.token();
    const QString noted = scope();
    try {
        const Json reply = co_await m_service->request(QStringLiteral("GET"), QStringLiteral("/api/assets/uploads"));
        if (!same(this, alive, noted))
            co_return;
        pendingUploads = objectRows(core::jsonMember(reply, "data"));
        notify();
    } catch (const platform::Failure &) {
        // The list stays as it was; the listing itself reports what the site says.
    }
}

// Fetches the owners' levels for the badges, then asks for a redraw. The batch is taken by value
// because the call runs detached while assets may be replaced. Without a ticket, as for a random
// pick, the redraw does not depend on the listing.
QCoro::Task<void> AssetLibraryState::hydrateLevels(QList<Json> batch, std::optional<int> ticket)
{
    const core::AliveToken alive = m_alive.token();
    const QString noted = scope();
    QList<Json> ids;
    for (const Json &asset : batch)
        ids.append(core::jsonMember(asset, "owner_id"));
    try {
        co_await m_userLevels->hydrate(ids);
    } catch (const platform::Failure &) {
        co_return; // levels are decoration: the badges keep showing level 1
    }
    if (same(this, alive, noted) && (!ticket || *ticket == m_loadTicket))
        notify();
}

QCoro::Task<bool> AssetLibraryState::copy(Json asset)
{
    const core::AliveToken alive = m_alive.token();
    const QString noted = scope();
    try {
        // A missing clipboard hook is thrown as a failure, so it takes the same path as a copy
        // that fails.
        if (!m_copyText)
            throw core::ApiFailure(QStringLiteral("复制失败，请重试"));
        m_copyText(nativeAssetMarkdown(asset));
    } catch (const std::exception &) {
        if (same(this, alive, noted)) {
            error = QStringLiteral("复制失败，请重试");
            notify();
        }
        co_return false;
    }
    if (!same(this, alive, noted))
        co_return false;
    notice = QStringLiteral("Markdown 已复制，可以直接粘贴到文章正文");
    notify();
    co_return true;
}

// Asks, deletes, then lists the current page again. Without a confirm hook the answer stays no and
// nothing is deleted. The scope is checked again after the question, since the account may switch
// while the dialog is open.
QCoro::Task<void> AssetLibraryState::remove(Json asset)
{
    const core::AliveToken alive = m_alive.token();
    const QString noted = scope();
    const QString title = QStringLiteral("删除「") + nativeAssetName(asset) + QStringLiteral("」？");
    bool yes = false;
    if (m_confirm) {
        QCoro::Task<bool> asking = m_confirm(title, QStringLiteral("已插入文章的资源链接可能会失效。"));
        yes = co_await std::move(asking);
    }
    if (!yes || !same(this, alive, noted))
        co_return;
    std::exception_ptr failure;
    try {
        co_await m_service->request(QStringLiteral("DELETE"), QStringLiteral("/api/assets/") + idSegment(asset));
        if (!same(this, alive, noted))
            co_return;
        co_await load(page);
        if (!same(this, alive, noted))
            co_return;
        // Set after the listing, because load overwrites notice with the one from the site's
        // reply.
        notice = QStringLiteral("附件已删除");
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && same(this, alive, noted)) {
        error = messageOf(failure);
        notify();
    }
}

QCoro::Task<void> AssetLibraryState::cancelPending(Json row)
{
    const core::AliveToken alive = m_alive.token();
    const QString noted = scope();
    std::exception_ptr failure;
    try {
        co_await m_service->request(QStringLiteral("DELETE"), QStringLiteral("/api/assets/uploads/") + idSegment(row));
        if (same(this, alive, noted))
            co_await loadPending();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && same(this, alive, noted)) {
        error = messageOf(failure);
        notify();
    }
}

// Only signals the cancellation; the running upload clears its own status and token when it ends.
void AssetLibraryState::pauseUpload()
{
    if (m_cancellation)
        m_cancellation->cancel();
}

QCoro::Task<void> AssetLibraryState::chooseAndUpload()
{
    if (uploading)
        co_return;
    if (!authed()) {
        if (m_showLogin)
            m_showLogin();
        co_return;
    }
    // Noted before the dialog opens, so a file picked after an account switch is not uploaded to
    // the new account.
    const core::AliveToken alive = m_alive.token();
    const QString noted = scope();
    const bool images = m_params.gallery || m_params.imagesOnly;
    platform::FileDialogOptions options;
    options.filters.append({images ? QStringLiteral("图片") : QStringLiteral("附件"), assetUploadExtensions(images)});
    // co_await stays out of conditional expressions, which GCC 12 compiles wrongly.
    std::optional<QString> chosen;
    if (m_pickFile) {
        QCoro::Task<std::optional<QString>> picking = m_pickFile(options);
        chosen = co_await std::move(picking);
    }
    if (!chosen || !same(this, alive, noted))
        co_return;
    co_await upload(*chosen);
}

// Uploads one file, then lists page 1 and offers the new asset to onInsert. Attachments go through
// the resumable service; gallery pictures are turned into a JPEG and sent in a single request.
// Both paths share the checks before and the tidying after.
QCoro::Task<void> AssetLibraryState::upload(QString path)
{
    const core::AliveToken alive = m_alive.token();
    const QString noted = scope();
    if (uploading)
        co_return;
    AssetUploadFile file;
    try {
        file = AssetUploadFile::fromXFile(path);
    } catch (...) {
        error = QStringLiteral("无法读取所选文件：") + messageOf(std::current_exception());
        notify();
        co_return;
    }
    // The dialog's filter is no guarantee, and a path can also arrive here directly, so the type
    // is checked on the file itself.
    if ((m_params.gallery || m_params.imagesOnly) && !file.mime().startsWith(QLatin1String("image/"))) {
        error = QStringLiteral("请选择图片文件");
        notify();
        co_return;
    }
    AssetUploadCancellation cancellation;
    // pauseUpload, dispose and accountChanged cancel through this member, while the upload works
    // with the local one.
    m_cancellation = cancellation;
    core::OperationRun run(alive, [this, noted] { return scope() == noted; }, uploading, error);
    error.clear();
    uploadProgress = 0.0;
    uploadStatus = QStringLiteral("正在检查文件…");
    notify();

    std::exception_ptr failure;
    try {
        Json asset;
        if (!m_params.gallery) {
            const auto progress = [this, alive, noted](std::optional<double> fraction, const QString &text) {
                if (!same(this, alive, noted))
                    return;
                uploadProgress = fraction;
                uploadStatus = text;
                notify();
            };
            // A named local: GCC 12 destroys a temporary holding a callable inside co_await twice.
            AssetUploadOptions options{.onProgress = progress, .storage = storage};
            asset = co_await m_service->upload(file, cancellation, std::move(options));
        } else {
            // Checked before reading, because this path holds the whole file in memory.
            if (file.size > NativeAssetService::kMaxFileBytes)
                throw core::ApiFailure(QStringLiteral("单个文件不能超过 100 MB"));
            const QByteArray bytes = co_await file.read(0, file.size);
            const QByteArray jpeg = co_await galleryImage(bytes);
            if (!same(this, alive, noted))
                co_return;
            // The last look at the cancellation on this path. The request below is sent without
            // it, so a later pause does not stop it.
            cancellation.check();
            uploadStatus = QStringLiteral("正在上传…");
            uploadProgress = 0.2;
            notify();
            const Json body{{"dataUrl", "data:image/jpeg;base64," + jpeg.toBase64().toStdString()},
                            {"fileName", core::toUtf8(file.name)},
                            {"mimeType", "image/jpeg"},
                            {"alt", "图库图片"},
                            {"collection", "gallery"}};
            const Json reply = co_await m_service->request(QStringLiteral("POST"), QStringLiteral("/api/assets"), body);
            asset = core::jsonMap(core::jsonMember(reply, "data"));
        }
        if (same(this, alive, noted)) {
            // With the filters cleared and the newest first, the new picture can show on page 1,
            // which is loaded next.
            if (m_params.gallery) {
                search.clear();
                category.clear();
                sort = QStringLiteral("latest");
            }
            co_await load(1);
            if (same(this, alive, noted)) {
                notice = m_params.gallery ? QStringLiteral("图片已加入图库") : QStringLiteral("附件已上传");
                notify();
                // Called last, with the listing and notice in place, because the callback may
                // close the page this state belongs to.
                if (m_params.onInsert)
                    m_params.onInsert(asset);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // When the run is no longer current, the page may be gone or another account's upload may own
    // these fields, so nothing below may run.
    if (!run.end(failure, kFailureFallback))
        co_return;
    uploadStatus.clear();
    uploadProgress.reset();
    m_cancellation.reset();
    notify();
    // Done after failures too, since a broken-off upload can leave a record on the site that the
    // user may continue or cancel.
    if (!m_params.gallery)
        co_await loadPending();
}

// Asks for one random public picture and has the page preview it. An empty gallery is not a
// failure and only sets a notice.
QCoro::Task<void> AssetLibraryState::browseRandom()
{
    if (findingRandom)
        co_return;
    const QString noted = scope();
    const int ticket = ++m_randomTicket;
    core::OperationRun run(
        m_alive.token(), [this, noted, ticket] { return scope() == noted && ticket == m_randomTicket; }, findingRandom,
        error);
    notify();
    std::exception_ptr failure;
    try {
        const Json reply = co_await m_service->request(QStringLiteral("GET"),
                                                       QStringLiteral("/api/assets/gallery/public?limit=1&random=1"));
        if (run.isCurrent()) {
            const QList<Json> rows = objectRows(core::jsonMember(core::jsonMember(reply, "data"), "assets"));
            if (rows.isEmpty()) {
                notice = QStringLiteral("图库暂时还没有图片");
            } else {
                // Started without a ticket and not awaited, so the preview opens at once and the
                // level follows when it arrives.
                core::runDetached(hydrateLevels({rows.first()}), logDroppedAssetFailure("asset library background work"));
                emit previewRequested(rows.first());
            }
        }
    } catch (const core::ApiFailure &refused) {
        // The site client words a refusal without a message of its own generically; a pick
        // says what could not be done.
        failure = refused.message() == kSiteFallbackMessage
            ? std::make_exception_ptr(core::ApiFailure(QStringLiteral("无法读取随机图片"), refused.statusCode()))
            : std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (run.end(failure, kFailureFallback))
        notify();
}

} // namespace asset_library

#include "moc_asset_library_state.cpp"
