/*
 * Loads the download page's copy and release list and keeps the list current by asking the site
 * again. start() connects the triggers, and the timer, the return to the foreground and a site
 * change all lead to refresh(), which signals changed() when it begins and when it ends. A
 * generation number, raised by each check and each site change, lets a suspended check see that
 * its answer is no longer wanted.
 */
#include "site_pages/download_page_state.h"

#include "core/appearance/window_lifecycle.h"
#include "core/bundle_assets.h"
#include "core/clock.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "site_pages/download_catalogue.h"
#include "core/failures.h"
#include "site_pages/site_pages_logging.h"

#include <QTimer>

namespace site_pages {

namespace {

// An asset that cannot be read gives null and malformed text gives a discarded value. Neither is
// an object, so callers test the type and need no error handling.
core::Json readAsset(const QString &key)
{
    try {
        const QByteArray text = core::readBundleAsset(key);
        return core::parseJsonOrDiscarded(text);
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace

DownloadPageState::DownloadPageState(core::Session &controller, std::function<bool()> isTop,
                                     Options options, QObject *parent)
    : QObject(parent), m_controller(controller), m_isTop(std::move(isTop)), m_options(options)
{
    m_site = m_controller.settings().siteUrl;
}

DownloadPageState::~DownloadPageState()
{
    // A suspended refresh() may resume after this object is gone; the expired token makes it stop
    // before it touches a member.
    ++m_generation;
    m_alive.expire();
    delete m_timer;
}

void DownloadPageState::start(core::WindowLifecycle *lifecycle)
{
    m_lifecycle = lifecycle;
    connect(&m_controller, &core::Session::settingsChanged, this, &DownloadPageState::siteChanged);
    if (lifecycle) {
        // An unset m_isTop counts as being on top, here and in tick().
        connect(lifecycle, &core::WindowLifecycle::foregroundChanged, this, [this](bool foreground) {
            if (foreground && (!m_isTop || m_isTop()))
                core::runDetached(refresh(), core::logDroppedFailure(lcSitePages(), "checking the releases failed"));
        });
    }
    arm();
    core::runDetached(initialize(), core::logDroppedFailure(lcSitePages(), "reading the download catalogue failed"));
}

// Each call waits once, so the callback arms the next wait itself, and does so before the check so
// that the rhythm does not depend on it. The default interval of 300,000 ms is five minutes.
void DownloadPageState::arm()
{
    const core::Clock &clock = m_options.clock ? *m_options.clock : core::Clock::system();
    m_timer = clock.callAfter(m_options.interval, this, [this] {
        arm();
        tick();
    });
}

// Without a lifecycle, or while its state is unknown, the window counts as being in the
// foreground, so checks are not held back.
bool DownloadPageState::foreground() const
{
    return !m_lifecycle || m_lifecycle->foreground().value_or(true);
}

void DownloadPageState::tick()
{
    if (foreground() && (!m_isTop || m_isTop()))
        core::runDetached(refresh(), core::logDroppedFailure(lcSitePages(), "checking the releases failed"));
}

// Needs no request: the page picks again from the releases already held.
void DownloadPageState::setChannel(bool preview)
{
    m_channel = preview;
    emit changed();
}

QCoro::Task<void> DownloadPageState::initialize()
{
    const core::Json copy = readAsset(m_options.copyAsset);
    const core::Json builtIn = readAsset(m_options.catalogueAsset);
    m_copy = copy.is_object() ? copy : core::Json::object();
    // Releases that a check has already fetched are not overwritten by the built-in ones.
    if (m_releases.empty())
        m_releases = validReleases(builtIn);
    emit changed();
    co_await refresh();
}

QCoro::Task<void> DownloadPageState::refresh()
{
    if (m_checking)
        co_return;
    const int generation = ++m_generation;
    const core::AliveToken alive = m_alive.token();
    m_checking = true;
    m_statusKey.clear();
    emit changed();
    // The token is tested first because reading m_generation needs a living object.
    const auto current = [&] { return alive && m_generation == generation; };
    try {
        const core::Json answer =
            co_await m_controller.siteClient().request(m_site, QStringLiteral("GET"), QStringLiteral("/api/app/releases"));
        // An outdated check leaves m_checking alone, since by then the flag belongs to the newer
        // one.
        if (!current())
            co_return;
        const core::Json &data = core::jsonMember(answer, "data");
        core::Json releases = validReleases(core::jsonMember(data, "releases"));
        // An answer without a single valid release counts as a failure, so the handler below
        // reports it and the previous list stays on show.
        if (releases.empty())
            throw std::runtime_error("Invalid catalog");
        m_releases = std::move(releases);
        const core::Json &source = core::jsonMember(data, "source");
        m_sourceKey = core::isText(source, "distribution") ? QStringLiteral("latest")
                      : core::isText(source, "cache")      ? QStringLiteral("cached")
                                                           : QStringLiteral("verified");
        const core::Json &stale = core::jsonMember(data, "stale");
        if (core::isTrue(stale))
            m_statusKey = QStringLiteral("checkFailedCached");
    } catch (...) {
        if (!current())
            co_return;
        m_statusKey = QStringLiteral("checkFailed");
    }
    if (!current())
        co_return;
    m_checking = false;
    emit changed();
}

void DownloadPageState::siteChanged()
{
    const QString site = m_controller.settings().siteUrl;
    if (site == m_site)
        return;
    m_site = site;
    // With check 4 running, this makes the generation 5 and the new check makes it 6, so the old
    // answer is dropped. Clearing m_checking is what lets refresh() start at all.
    ++m_generation;
    m_checking = false;
    core::runDetached(refresh(), core::logDroppedFailure(lcSitePages(), "checking the releases failed"));
}

} // namespace site_pages
