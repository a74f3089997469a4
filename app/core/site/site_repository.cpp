/*
 * Reads the site's JSON pages with a stored copy to fall back on, and sends writes. A read joins
 * an identical one under way or starts its own, which asks the site up to twice, saves a good
 * reply on the device and turns to the saved copy after failures that allow it. Since the account
 * or site may change during each wait, the scope is noted at the start and compared afterwards, so
 * that one identity's content isn't returned to another.
 */
#include "core/site/site_repository.h"

#include "core/core_logging.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/site/site_client.h"

#include <QLoggingCategory>

namespace core {
namespace {

const QString kSignInFirst = QStringLiteral("请先登录");
const QString kReadSwitched = QStringLiteral("登录身份或站点已切换，请重新加载");
const QString kWriteSwitched = QStringLiteral("账号已切换，请重新加载");

QString cacheKey(const QString &scope, const QString &path)
{
    return QStringLiteral("site-cache:") + scope + u':' + path;
}

} // namespace

// The result that callers of the same read share. Either document or failure is set before done
// opens, and the shared pointer keeps it alive after its entry has left m_inFlight.
struct SiteRepository::PendingRead
{
    Gate done;
    std::optional<SiteDocument> document;
    std::exception_ptr failure;
};

SiteRepository::SiteRepository(std::function<std::optional<QString>()> accountId, SiteClient &client,
                               std::function<QString()> siteUrl, DeviceRoomStorage &storage, const Clock &clock)
    : m_accountId(std::move(accountId))
    , m_client(client)
    , m_siteUrl(std::move(siteUrl))
    , m_storage(storage)
    , m_clock(clock)
{
}

SiteRepository::~SiteRepository() = default;

QString SiteRepository::identityScope() const
{
    return originOf(endpointUri(m_siteUrl())) + u':' + m_accountId().value_or(QStringLiteral("guest"));
}

// The suffix keeps mirror replies apart from original ones, so switching the language setting
// doesn't bring up a copy in the other language.
QString SiteRepository::scope() const
{
    return identityScope() + (m_client.translatesContent(m_siteUrl()) ? QStringLiteral(":en") : QString());
}

QCoro::Task<SiteDocument> SiteRepository::read(QString path, bool isPrivate)
{
    // The session revision is part of the key, so a read begun after a new sign-in doesn't join
    // one sent with the previous session.
    const QString key = scope() + u':' + QString::number(m_client.sessionRevision()) + u':' + path;
    std::shared_ptr<PendingRead> pending = m_inFlight.value(key);
    if (!pending) {
        pending = std::make_shared<PendingRead>();
        // Inserted before runRead, which starts at once: if it finished without waiting, an entry
        // added afterwards would stay and answer later reads with an old result.
        m_inFlight.insert(key, pending);
        runRead(key, path, isPrivate, pending);
    }
    co_await pending->done;
    if (pending->failure)
        std::rethrow_exception(pending->failure);
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return, and others share this one.
    co_return SiteDocument(*pending->document);
}

// Runs detached from its callers, so a failure is stored for them to rethrow instead of leaving
// this task.
QCoro::Task<void> SiteRepository::runRead(QString key, QString path, bool isPrivate, std::shared_ptr<PendingRead> pending)
{
    const AliveToken alive = m_alive.token();
    try {
        pending->document = co_await readFresh(path, isPrivate);
    } catch (...) {
        pending->failure = std::current_exception();
    }
    // The entry goes before the gate opens, so a caller that reads again on waking starts a new
    // request. The liveness test comes first because m_inFlight belongs to the repository.
    if (alive && m_inFlight.value(key) == pending)
        m_inFlight.remove(key);
    pending->done.open();
}

QCoro::Task<SiteDocument> SiteRepository::readFresh(QString path, bool isPrivate)
{
    const AliveToken alive = m_alive.token();
    const QString scopeAtStart = scope();
    const QString siteUrl = m_siteUrl();
    const qint64 revision = m_client.sessionRevision();
    const QString storedKey = cacheKey(scopeAtStart, path);
    // Liveness is tested first, as scope() uses members that are gone once the repository is
    // destroyed.
    const auto ensureSameIdentity = [&] {
        if (!alive || scope() != scopeAtStart || m_client.sessionRevision() != revision)
            throw ApiFailure(kReadSwitched, 409);
    };
    if (isPrivate && !m_accountId())
        throw ApiFailure(kSignInFirst, 401);

    QString requestPath = path;
    static const JsRegExp livePaths(QStringLiteral("^/api/(articles|messages)([/?]|$)"));
    // Dropping the first four characters, "/api", turns "/api/articles?page=2" into "/api/live/",
    // the clock value and "/articles?page=2". The stored key keeps the plain path, or each read
    // would save under a new key.
    if (livePaths.test(path))
        requestPath = QStringLiteral("/api/live/") + QString::number(m_clock.microsecondsSinceEpoch()) + path.mid(4);

    std::exception_ptr failure;
    std::optional<int> failedStatus;
    std::optional<Json> reply;
    for (int attempt = 0; attempt < 2 && !reply; ++attempt) {
        ensureSameIdentity();
        try {
            reply = co_await m_client.request(siteUrl, QStringLiteral("GET"), requestPath);
        } catch (const ApiFailure &apiFailure) {
            failure = std::current_exception();
            failedStatus = apiFailure.statusCode();
        }
        // Only a failure without a status or with 500 and above earns the second attempt: 503 is
        // tried again after the delay, 404 is not.
        if (reply || attempt == 1 || (failedStatus && *failedStatus < 500) || !alive)
            break;
        co_await delay(m_retryDelay);
    }
    if (reply) {
        try {
            ensureSameIdentity();
            co_await m_storage.saveDraft(storedKey, jsonDumpText(*reply));
            // Saving waits too, so the identity is compared again. The 409 thrown here is caught
            // just below and rethrown by the identity test after it.
            ensureSameIdentity();
            co_return SiteDocument{*reply, false, QString()};
        } catch (const ApiFailure &apiFailure) {
            failure = std::current_exception();
            failedStatus = apiFailure.statusCode();
        }
    }

    if (!alive || scope() != scopeAtStart || m_client.sessionRevision() != revision)
        std::rethrow_exception(failure);
    // These are the site's definite answers about the page, which an old copy must not hide. A 401
    // isn't among them: it falls through to the stored copy with its own notice.
    if (failedStatus == 403 || failedStatus == 404 || failedStatus == 409)
        std::rethrow_exception(failure);
    const QString stored = co_await m_storage.draft(storedKey);
    ensureSameIdentity();
    // With nothing stored, the caller gets the original failure and not a cache error.
    if (stored.isEmpty())
        std::rethrow_exception(failure);
    Json object = parseJson(toUtf8(stored), QStringLiteral("离线缓存已损坏"));
    if (!object.is_object())
        throw FormatError(QStringLiteral("离线缓存已损坏"));
    co_return SiteDocument{std::move(object), true,
                           failedStatus == 401 ? QStringLiteral("登录已过期，当前显示上次同步内容")
                                               : QStringLiteral("网络暂不可用，当前显示离线缓存")};
}

// Gives the stored copy without asking the site, for display while a read is under way. An absent,
// unreadable or non-object copy gives none, as does an identity that changed during the wait.
QCoro::Task<std::optional<SiteDocument>> SiteRepository::cached(QString path, bool isPrivate)
{
    if (isPrivate && !m_accountId())
        co_return std::nullopt;
    try {
        const AliveToken alive = m_alive.token();
        const QString scopeAtStart = scope();
        const QString stored = co_await m_storage.draft(cacheKey(scopeAtStart, path));
        if (stored.isEmpty() || !alive || scope() != scopeAtStart)
            co_return std::nullopt;
        Json object = parseJsonOrDiscarded(toUtf8(stored));
        if (!object.is_object())
            co_return std::nullopt;
        co_return SiteDocument{std::move(object), true, QStringLiteral("正在同步，显示上次保存的内容")};
    } catch (...) {
        core::logFailure(lcCore(), QtDebugMsg, "cached page unreadable", std::current_exception());
        co_return std::nullopt;
    }
}

// Sends the request once and stores nothing. When the scope changed during the wait, the 409
// withholds the reply but undoes nothing: the site may already have carried out the write.
QCoro::Task<Json> SiteRepository::write(QString method, QString path, std::optional<Json> body)
{
    if (!m_accountId())
        throw ApiFailure(kSignInFirst, 401);
    const AliveToken alive = m_alive.token();
    const QString scopeAtStart = scope();
    Json reply = co_await m_client.request(m_siteUrl(), method, path, std::move(body));
    if (!alive || scope() != scopeAtStart)
        throw ApiFailure(kWriteSwitched, 409);
    co_return reply;
}

} // namespace core
