/*
 * Times how long an article stays visible and posts its reading token when that is long enough.
 * begin() takes the token and arms a timer; tick() runs or pauses the stopwatch, then either arms
 * the next tick or hands over to send(). The time is the total banked in m_elapsedMs plus, while
 * m_runningSinceMs is not negative, the span since that start.
 */
#include "community/site/reading_record.h"

#include "community/site/site_page_route.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_state.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "site_shell/site_json.h"

#include <QTimer>

namespace community {

namespace {

qint64 nowMs(const SitePageState &page)
{
    return page.clock().microsecondsSinceEpoch() / 1000;
}

} // namespace

ReadingRecord::~ReadingRecord()
{
    cancel();
}

void ReadingRecord::begin(const core::Json &payload)
{
    // The previous timer has to go before the early return below, or it would keep ticking with
    // the new token.
    cancel();
    m_token = site_shell::textOf(site_shell::mapOf(core::jsonMember(payload, "reading")), "token");
    if (m_token.isEmpty() || m_recorded)
        return;
    m_elapsedMs = 0;
    m_runningSinceMs = nowMs(m_page);
    m_scope = m_page.scope();
    arm();
}

qint64 ReadingRecord::elapsedMs() const
{
    // With 5000 ms banked and a start at 20000, a clock at 22500 gives 7500.
    return m_elapsedMs + (m_runningSinceMs < 0 ? 0 : nowMs(m_page) - m_runningSinceMs);
}

void ReadingRecord::pause()
{
    if (m_runningSinceMs >= 0) {
        m_elapsedMs += nowMs(m_page) - m_runningSinceMs;
        m_runningSinceMs = -1;
    }
}

void ReadingRecord::resume()
{
    if (m_runningSinceMs < 0)
        m_runningSinceMs = nowMs(m_page);
}

void ReadingRecord::cancel()
{
    // Deleting the timer clears the QPointer, so a second cancel() deletes null and does nothing.
    delete m_timer;
    pause();
}

void ReadingRecord::arm()
{
    m_timer = m_page.clock().callAfter(std::chrono::milliseconds(kTickMs), &m_page, [this] { tick(); });
}

void ReadingRecord::tick()
{
    if (!m_page.mounted() || m_page.scope() != m_scope) {
        cancel();
        return;
    }
    if (m_page.routeCurrent() && m_page.resumed()) {
        resume();
        // The division drops the fraction: 12999 ms gives 12 and waits for another tick, 13000 ms
        // gives 13 and posts.
        if (elapsedMs() / 1000 > kWholeSecondsBeforeRecord) {
            cancel();
            core::runDetached(send(), droppedFailure("reading record"));
            return;
        }
    } else {
        pause();
    }
    arm();
}

QCoro::Task<void> ReadingRecord::send()
{
    const QPointer<SitePageState> page(&m_page);
    // Copied because begin() may replace m_scope while the request is under way.
    const QString scope = m_scope;
    const QString path =
        QStringLiteral("/api/articles/") + idSegment(m_page.articleId()) + QStringLiteral("/read");
    core::Json body = core::Json::object();
    body["token"] = m_token.toStdString();
    try {
        const core::Json reply =
            co_await m_page.session().siteClient().request(m_page.siteUrl(), QStringLiteral("POST"), path, body);
        // The page state owns this record, so members may be touched after the wait only once the
        // page is known to be alive.
        if (!page || !page->mounted() || page->scope() != scope)
            co_return;
        // Set only after a reply, so a failed post leaves begin() free to time a later answer.
        m_recorded = true;
        const core::Json data = site_shell::mapOf(core::jsonMember(reply, "data"));
        const core::Json &count = core::jsonMember(data, "viewCount");
        if (!count.is_null())
            page->setArticleViewCount(count);
    } catch (...) {
        // A lost reading record is not worth the user's attention, nor a second attempt.
        core::logFailure(lcCommunitySite(), QtDebugMsg, "reading record", std::current_exception());
    }
}

} // namespace community
