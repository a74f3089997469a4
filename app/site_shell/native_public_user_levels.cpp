/*
 * Keeps a cache of user levels that hydrate fills and level reads without waiting. hydrate reduces
 * the ids to a stale batch, joins a running load of the same batch or starts one, and waits at its
 * gate. runLoad records a failure and opens the gate, while load sends the request and writes the
 * cache. The site's origin is compared before and after the request, so an answer from a former
 * site does not enter the cache.
 */
#include "site_shell/native_public_user_levels.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/site/site_client.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace site_shell {

namespace {

bool isUserId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

// A number cut to its whole part, a text read as a whole number, else 1; then 1..9.
int levelOf(const core::Json &value)
{
    double level = 1;
    if (value.is_number()) {
        // Cut first, bounded last: 3.9 gives 3, 0.5 gives 0 and then 1, 12 gives 9.
        level = std::trunc(value.get<double>());
    } else if (value.is_string()) {
        bool ok = false;
        const qlonglong parsed = core::jsonString(value).toLongLong(&ok);
        if (ok)
            level = double(parsed);
    }
    if (!std::isfinite(level))
        return 1;
    return int(qBound(1.0, level, 9.0));
}

} // namespace

// Shared by the load and its waiters, so it outlives its entry in m_loads. failure must be set
// before done opens.
struct NativePublicUserLevels::PendingLoad
{
    core::Gate done;
    std::exception_ptr failure;
};

NativePublicUserLevels::NativePublicUserLevels(core::SiteClient &client, std::function<QString()> siteUrl,
                                               const core::Clock &clock)
    : m_client(client), m_siteUrl(std::move(siteUrl)), m_clock(clock)
{
}

NativePublicUserLevels::~NativePublicUserLevels() = default;

int NativePublicUserLevels::level(const core::Json &id) const
{
    const auto found = m_levels.constFind(core::jsonScalarText(id));
    return found == m_levels.constEnd() ? 1 : found->level;
}

QCoro::Task<void> NativePublicUserLevels::hydrate(QList<core::Json> ids)
{
    const QString origin = core::originOf(core::endpointUri(m_siteUrl()));
    if (origin != m_origin) {
        m_levels.clear();
        m_origin = origin;
    }

    QStringList wanted;
    QSet<QString> seen;
    for (const core::Json &value : ids) {
        const QString id = core::jsonScalarText(value).trimmed();
        if (!isUserId(id) || seen.contains(id))
            continue;
        seen.insert(id);
        wanted.append(id);
        if (wanted.size() == kMaxIdsPerRequest)
            break;
    }
    const qint64 now = m_clock.microsecondsSinceEpoch();
    QStringList stale;
    for (const QString &id : std::as_const(wanted)) {
        const auto cached = m_levels.constFind(id);
        // An entry exactly 300 seconds old still counts as fresh.
        if (cached == m_levels.constEnd() || now - cached->fetchedMicros > kFreshSeconds * 1'000'000)
            stale.append(id);
    }
    if (stale.isEmpty())
        co_return;
    // Sorted so that the order of ids does not matter to the key: "b,a" and "a,b" share one load.
    stale.sort();

    const QString key = origin + u':' + stale.join(u',');
    std::shared_ptr<PendingLoad> pending = m_loads.value(key);
    if (!pending) {
        pending = std::make_shared<PendingLoad>();
        // Inserted before the start: runLoad runs at once up to its first suspension and may
        // already remove the entry.
        m_loads.insert(key, pending);
        runLoad(key, origin, stale, pending);
    }
    // After the wait only the local pending is used, no member, as the object may be gone by then.
    co_await pending->done;
    if (pending->failure)
        std::rethrow_exception(pending->failure);
}

QCoro::Task<void> NativePublicUserLevels::runLoad(QString key, QString origin, QStringList ids,
                                                  std::shared_ptr<PendingLoad> pending)
{
    const core::AliveToken alive = m_alive.token();
    try {
        co_await load(origin, ids);
    } catch (...) {
        // Kept instead of thrown, since nobody awaits this task; each waiter rethrows it in
        // hydrate.
        pending->failure = std::current_exception();
    }
    // The entry goes before the gate opens, so a waiter that tries again after a failure starts a
    // new load. The gate opens even when the object is gone, or the waiters would hang.
    if (alive && m_loads.value(key) == pending)
        m_loads.remove(key);
    pending->done.open();
}

QCoro::Task<void> NativePublicUserLevels::load(QString origin, QStringList ids)
{
    const core::AliveToken alive = m_alive.token();
    const QString path = QStringLiteral("/api/growth/public?ids=")
        + QString::fromLatin1(QUrl::toPercentEncoding(ids.join(u',')));
    core::Json answer;
    try {
        core::Json reply = co_await m_client.request(m_siteUrl(), QStringLiteral("GET"), path);
        answer = std::move(reply);
    } catch (const core::ApiFailure &failure) {
        // A 2xx answer the client refused is the site saying no: only transport and HTTP
        // failures pass through with the client's text.
        const int status = failure.statusCode().value_or(0);
        // A failure without a status counts as 0 and is passed on too.
        if (status < 200 || status > 299)
            throw;
    }
    // alive comes first, because m_origin may not be read once the object is destroyed.
    if (!alive || m_origin != origin)
        co_return;
    // The site address may have moved while the answer travelled; then it is not for this cache.
    try {
        if (core::originOf(core::endpointUri(m_siteUrl())) != origin)
            co_return;
    } catch (const core::FormatError &) {
        co_return;
    }
    if (core::jsonMember(answer, "success") != true)
        throw core::ApiFailure(QStringLiteral("无法读取公开成长等级"));
    const QSet<QString> requested(ids.cbegin(), ids.cend());
    const qint64 now = m_clock.microsecondsSinceEpoch();
    for (const core::Json &row : core::jsonRows(core::jsonMember(answer, "data"))) {
        const QString id = core::jsonScalarText(core::jsonMember(row, "userId")).trimmed();
        // Rows nobody asked for are ignored. A requested id without a row keeps whatever entry it
        // had, so the next hydrate asks for it again.
        if (requested.contains(id))
            m_levels.insert(id, Entry{now, levelOf(core::jsonMember(row, "level"))});
    }
}

} // namespace site_shell
