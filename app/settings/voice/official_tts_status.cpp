/*
 * Polls the site for the state of its speech service and turns whatever comes back into one status
 * value. A timer tick passes through the owner's condition, a direct request does not, and both
 * end in the same coroutine. A generation number ties an answer to the request that asked for it,
 * so a change of engine, activation or site can start over without waiting for the old request.
 */
#include "settings/voice/official_tts_status.h"

#include "core/async.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "settings/form/settings_logging.h"

#include <QPointer>

namespace settings {

using core::Json;

namespace {

// Has the shape of a real answer, so readers need no separate case for a failure.
Json offline()
{
    return Json{{"online", false}, {"reason", "offline"}};
}

// The "data" object of the site's answer; offline for a failure, a late answer or anything else.
QCoro::Task<Json> readStatus(core::SiteClient &client, QString origin, QString path, std::chrono::milliseconds limit)
{
    // Strings come in by value because the coroutine outlives the caller's temporaries. A timeout
    // gives an empty optional and a failed request throws; both end as offline, so fetch() needs
    // no error path.
    try {
        std::optional<Json> answer = co_await core::withTimeout(client.request(origin, QStringLiteral("GET"), path), limit);
        if (!answer)
            co_return offline();
        const Json &data = core::jsonMember(*answer, "data");
        co_return data.is_object() ? data : offline();
    } catch (const std::exception &) {
        co_return offline();
    }
}

} // namespace

OfficialTtsStatus::OfficialTtsStatus(core::Session &controller, QString engine, bool active,
                                     OfficialTtsTimings timings, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_timings(timings)
    , m_engine(std::move(engine))
    , m_active(active)
    , m_origin(site())
{
    // The first request does not wait for a timer tick, nor for the owner to be active.
    refresh();
    connect(&m_timer, &QTimer::timeout, this, &OfficialTtsStatus::refreshAutomatically);
    m_timer.start(m_timings.refreshEvery);
}

OfficialTtsStatus::~OfficialTtsStatus() = default;

QString OfficialTtsStatus::statusPath(const QString &engine)
{
    return engine == u"fish-audio" ? QStringLiteral("/api/tts/official/status?engine=fish-audio")
                                   : QStringLiteral("/api/tts/official/status");
}

QString OfficialTtsStatus::site() const
{
    // An address that cannot be parsed throws, and the empty origin stands for it.
    try {
        return core::originOf(core::endpointUri(m_controller.settings().siteUrl));
    } catch (const std::exception &) {
        return {};
    }
}

void OfficialTtsStatus::configure(const QString &engine, bool active)
{
    // Only the step from inactive to active counts; staying active or becoming inactive keeps the
    // known status.
    const bool justActivated = active && !m_active;
    const QString origin = site();
    const bool same = engine == m_engine && !justActivated && origin == m_origin;
    m_engine = engine;
    m_active = active;
    if (same)
        return;
    m_origin = origin;
    // Raising the generation disowns a running request, and clearing the loading flag lets
    // refresh() through. With request 3 under way this makes 4, the new fetch takes 5, and the
    // answer to 3 is dropped on arrival.
    ++m_generation;
    m_loading = false;
    m_status = nullptr;
    emit changed();
    refresh();
}

void OfficialTtsStatus::refreshAutomatically()
{
    if (m_active && (!m_condition || m_condition()))
        refresh();
}

void OfficialTtsStatus::refresh()
{
    if (m_loading)
        return;
    core::runDetached(fetch(), core::logDroppedFailure(lcSettings(), "fetch failed"));
}

QCoro::Task<void> OfficialTtsStatus::fetch()
{
    const qint64 generation = ++m_generation;
    const QString origin = site();
    // Set before the first suspension, so a second refresh() in the meantime returns at once.
    m_loading = true;
    emit changed();
    QPointer<OfficialTtsStatus> self(this);
    Json status = co_await readStatus(m_controller.siteClient(), origin, statusPath(m_engine), m_timings.requestLimit);
    // The object may have been destroyed during the wait, so self is tested before any member is
    // read.
    if (!self || m_generation != generation || site() != origin)
        co_return;
    m_status = status;
    m_loading = false;
    emit changed();
    // The generation is tested again because a restart may happen within that one turn; the
    // context object cancels the call if this is destroyed first.
    QTimer::singleShot(0, this, [this, generation, status] {
        if (m_generation == generation)
            emit statusDelivered(status);
    });
}

} // namespace settings

#include "moc_official_tts_status.cpp"
