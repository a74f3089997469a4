/*
 * Keeps the page's state and guards it against answers that arrive too late. User actions pass
 * through run(), which admits one at a time, while load() and open() may also run on their own;
 * site calls for the list, prompt and thread go through request(), which throws once the scope has
 * changed. Two counters decide whether a result still counts: m_loadGeneration moves on with the
 * scope, m_openGeneration with each opened or closed thread. An opened thread arms a timer that
 * fetches it again, and changed() tells listeners to read the fields anew.
 */
#include "community/drift/drift_page_state.h"

#include "community/drift/community_drift_logging.h"
#include "community/submissions/drift_submissions.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace community {

using core::Json;

namespace {

constexpr std::chrono::milliseconds kRefreshPeriod{20000};

// The flag may arrive as the number 1 as well as a JSON true, and both count as closed.
bool isClosed(const Json &letter)
{
    const Json &closed = core::jsonMember(letter, "closed");
    return core::isTrue(closed) || (closed.is_number() && closed.get<double>() == 1);
}

// Falls back to page 1 when the value is not a number and cuts off fractions, so 2.9 becomes 2. A
// 0 passes through, which movePage() allows for.
int wholePage(const Json &value)
{
    if (!value.is_number())
        return 1;
    return int(value.get<double>());
}

} // namespace

// Records the starting scope but loads nothing; the owner has to call load(). Until then the
// fields keep their initial loading state.
DriftPageState::DriftPageState(core::Session &controller, QString path, const core::Clock &clock,
                               QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_clock(clock)
    , m_path(std::move(path))
{
    // Compares the path without its query, so "/admin/drift?x=1" is the queue as well.
    m_admin = QUrl(m_path).path() == u"/admin/drift";
    m_scope = controller.scope();
    connect(&controller, &core::Session::scopeChanged, this, &DriftPageState::scopeChanged);
}

DriftPageState::~DriftPageState()
{
    // A QPointer turns null only in ~QObject, after this body has run. Until then m_gone and the
    // raised counters mark the state as finished.
    m_gone = true;
    ++m_loadGeneration;
    ++m_openGeneration;
    stopRefresh();
}

// Both pages need an account whose session has not expired; the queue also needs an administrator.
bool DriftPageState::permitted() const
{
    const auto &account = m_controller.account();
    if (!account || m_controller.isExpired())
        return false;
    return !m_admin || account->isAdministrator();
}

bool DriftPageState::translatesContent() const
{
    return m_controller.siteClient().translatesContent(m_controller.settings().siteUrl);
}

// Codes other than "en" and "ja" become "zh", as does a missing language source: "fr" gives "zh".
QString DriftPageState::language() const
{
    const QString code = m_language ? m_language() : QStringLiteral("zh");
    return code == u"en" || code == u"ja" ? code : QStringLiteral("zh");
}

// Created on first use, so a page that sends nothing never sets up the receipts.
DriftSubmissions &DriftPageState::submissions()
{
    if (!m_submissions)
        m_submissions = std::make_unique<DriftSubmissions>(m_controller.storage());
    return *m_submissions;
}

// The id of the open letter as text, or empty without a thread. Coroutines compare it after an
// await to see whether the same letter is still open.
QString DriftPageState::openId() const
{
    if (!m_fields.thread)
        return {};
    return core::jsonScalarText(core::jsonMember(core::jsonMember(*m_fields.thread, "bottle"), "id"));
}

// The order of the checks decides: an approved letter that has a recipient and is closed reads
// "已结束", not "已拾起", because closed is tested before the recipient.
QString DriftPageState::statusText(const Json &record)
{
    const Json &status = core::jsonMember(record, "status");
    if (core::isText(status, "pending"))
        return QStringLiteral("等待审核");
    if (core::isText(status, "rejected"))
        return QStringLiteral("未通过审核");
    if (isClosed(record))
        return QStringLiteral("已结束");
    if (core::jsonMember(record, "recipient_id").is_null())
        return QStringLiteral("正在漂流");
    return QStringLiteral("已拾起");
}

// Needs an approved letter that has a recipient and is not closed, in a thread that is not
// blocked.
bool DriftPageState::mayAnswer() const
{
    if (!m_fields.thread)
        return false;
    const Json &letter = core::jsonMember(*m_fields.thread, "bottle");
    return core::isText(core::jsonMember(letter, "status"), "approved") && !core::jsonMember(letter, "recipient_id").is_null()
        && !isClosed(letter) && !core::isTrue(core::jsonMember(*m_fields.thread, "blocked"));
}

// On top of mayAnswer(), the user must be the recipient and no reply may exist. m_replied covers
// the time between a sent reply and the reloaded thread that lists it.
bool DriftPageState::mayPutBack() const
{
    if (!mayAnswer() || !m_controller.account())
        return false;
    const Json &letter = core::jsonMember(*m_fields.thread, "bottle");
    return core::jsonScalarText(core::jsonMember(letter, "recipient_id")) == m_controller.account()->id
        && core::jsonRows(core::jsonMember(*m_fields.thread, "replies")).empty() && !m_replied.contains(openId());
}

QString DriftPageState::replyAuthor(const Json &reply) const
{
    if (m_controller.account() && core::jsonScalarText(core::jsonMember(reply, "user_id")) == m_controller.account()->id)
        return QStringLiteral("我");
    const QString nickname = m_fields.thread ? core::jsonText(core::jsonMember(*m_fields.thread, "peer"), "nickname") : QString();
    return nickname.isEmpty() ? QStringLiteral("有缘人") : nickname;
}

// Stores the text without emitting changed(), so typing does not trigger a rebuild of the page.
// setReplyText() does the same.
void DriftPageState::setLetterText(const QString &text)
{
    m_fields.letterText = text;
}

void DriftPageState::setReplyText(const QString &text)
{
    m_fields.replyText = text;
}

// Returns the "data" member of the site's answer. When the scope moved on during the call it
// throws instead of returning, so the caller's next lines never see data of the previous account.
QCoro::Task<Json> DriftPageState::request(QString method, QString path, std::optional<Json> body)
{
    QPointer<DriftPageState> self(this);
    const QString scope = m_controller.scope();
    const QString siteUrl = m_controller.settings().siteUrl;
    const Json reply = co_await m_controller.siteClient().request(siteUrl, method, path, std::move(body));
    if (!self || m_gone || m_controller.scope() != scope)
        throw core::ApiFailure(QStringLiteral("账号已切换"));
    co_return core::jsonMember(reply, "data");
}

// Runs one action at a time. A call made while busy, or without permission, is dropped rather than
// queued. Exceptions from the work end here as the page's error text.
QCoro::Task<void> DriftPageState::run(std::function<QCoro::Task<void>()> work)
{
    if (m_fields.busy || !permitted())
        co_return;
    QPointer<DriftPageState> self(this);
    const qint64 generation = m_loadGeneration;
    m_fields.busy = true;
    m_fields.error.clear();
    m_fields.notice.clear();
    emit changed();
    try {
        co_await work();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // After a scope change the failure belongs to the previous account and is neither shown
        // nor logged.
        if (self && generation == m_loadGeneration) {
            m_fields.error = core::failureMessage(failure, QStringLiteral("连接失败，请重试"), core::ShownFailures::Api);
            core::logFailure(lcCommunityDrift(), QtDebugMsg, "lantern action failed", failure);
        }
    }
    // scopeChanged() has already cleared busy, and an action of the new scope may have set it
    // again, so an outdated run must leave it alone.
    if (!self || generation != m_loadGeneration)
        co_return;
    m_fields.busy = false;
    emit changed();
}

// Fetches the queue for administrators, or otherwise the list, the daily prompt and the letter
// named in the route. It ignores busy, so actions can call it from inside run().
QCoro::Task<void> DriftPageState::load()
{
    QPointer<DriftPageState> self(this);
    const qint64 generation = m_loadGeneration;
    if (!permitted()) {
        // The loading flag starts as true, so it must be ended here too, or the page would go on
        // showing a load that never began.
        m_fields.loading = false;
        emit changed();
        co_return;
    }
    m_fields.loading = true;
    emit changed();
    try {
        if (m_admin) {
            const Json queue = co_await request(QStringLiteral("GET"), QStringLiteral("/api/admin/drift"));
            if (!self || generation != m_loadGeneration)
                co_return;
            m_fields.rows = core::jsonRows(core::jsonMember(queue, "bottles"));
            m_fields.replyRows = core::jsonRows(core::jsonMember(queue, "replies"));
        } else {
            const QString listPath = QStringLiteral("/api/drift?page=") + QString::number(m_fields.page)
                + QStringLiteral("&filter=") + m_fields.filter;
            const Json list = co_await request(QStringLiteral("GET"), listPath);
            if (!self || generation != m_loadGeneration)
                co_return;
            m_fields.rows = core::jsonRows(core::jsonMember(list, "items"));
            m_fields.page = wholePage(core::jsonMember(list, "page"));
            m_fields.totalPages = wholePage(core::jsonMember(list, "totalPages"));
            // Shows the list before the prompt arrives. If the prompt then fails, the rows stay
            // and the error appears beside them.
            emit changed();
            co_await loadPrompt();
            if (!self || generation != m_loadGeneration)
                co_return;
            // Accepts positive whole numbers without leading zeros: "12" matches, while "0", "012"
            // and an empty value do not.
            static const QRegularExpression letterId(QStringLiteral("^[1-9][0-9]*$"));
            const QString named = QUrlQuery(QUrl(m_path).query()).queryItemValue(QStringLiteral("bottle"));
            if (!m_fields.thread && letterId.match(named).hasMatch())
                co_await open(named);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self && generation == m_loadGeneration)
            m_fields.error = core::failureMessage(failure, QStringLiteral("无法加载来信"), core::ShownFailures::Api);
    }
    if (!self || generation != m_loadGeneration)
        co_return;
    m_fields.loading = false;
    emit changed();
}

// Handles no errors itself: load() catches them, and write() passes them on to run().
QCoro::Task<void> DriftPageState::loadPrompt()
{
    QPointer<DriftPageState> self(this);
    const Json prompt = co_await request(QStringLiteral("GET"), QStringLiteral("/api/drift/daily-prompt"));
    if (self)
        m_fields.latestPrompt = prompt;
}

// Fetches a thread and makes it the open one; the latest call wins. If open("5") takes generation
// 3 and open("7") takes 4, the answer for 5 is dropped whenever it arrives.
QCoro::Task<void> DriftPageState::open(QString id)
{
    QPointer<DriftPageState> self(this);
    const qint64 generation = ++m_openGeneration;
    const QString path = QStringLiteral("/api/drift/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    const Json thread = co_await request(QStringLiteral("GET"), path);
    if (!self || generation != m_openGeneration)
        co_return;
    // Saves the box under the old id before the thread is replaced. On a refresh of the same
    // letter the text is read straight back below, so typing survives it.
    if (m_fields.thread)
        m_replyDrafts.insert(openId(), m_fields.replyText);
    // Only the letter and its replies are translated, so a change elsewhere in the thread keeps
    // the translation.
    const bool sameContent = m_fields.thread
        && core::jsonMember(*m_fields.thread, "bottle") == core::jsonMember(thread, "bottle")
        && core::jsonMember(*m_fields.thread, "replies") == core::jsonMember(thread, "replies");
    if (!sameContent)
        m_fields.translation.clear();
    // openId() still names the previous letter here, so this test has to come before the
    // assignment.
    if (openId() != id)
        m_fields.picked = false;
    m_fields.thread = thread;
    m_fields.composing = false;
    m_fields.replyText = m_replyDrafts.value(id);
    emit changed();
    startRefresh();
}

// Replaces the pending timer, so two never run side by side.
void DriftPageState::startRefresh()
{
    stopRefresh();
    m_refreshTimer = m_clock.callAfter(kRefreshPeriod, this, [this] {
        // A thread closed or an application sent to the background since the timer was armed ends
        // the cycle here.
        if (!m_resumed || !m_fields.thread) {
            stopRefresh();
            return;
        }
        // Periodic: the next tick is armed now; a successful open restarts the period.
        startRefresh();
        // During an action this tick is skipped, and the next comes 20 seconds later. A failed
        // refresh is logged and leaves the page unchanged.
        if (!m_fields.busy)
            core::runDetached(open(openId()), core::logDroppedFailure(lcCommunityDrift(), "lantern thread not refreshed"));
    });
}

// May be called from the timer's own callback, so the timer is deleted later. Clearing the pointer
// at once makes a second call harmless.
void DriftPageState::stopRefresh()
{
    if (m_refreshTimer)
        m_refreshTimer->deleteLater();
    m_refreshTimer.clear();
}

void DriftPageState::closeThread()
{
    stopRefresh();
    // Without this an open() still waiting would show the thread again after it was closed.
    ++m_openGeneration;
    if (m_fields.thread)
        m_replyDrafts.insert(openId(), m_fields.replyText);
    m_fields.thread.reset();
    emit changed();
}

// Just removes the mark; pick() has already opened the thread.
void DriftPageState::openPicked()
{
    m_fields.picked = false;
    emit changed();
}

void DriftPageState::setResumed(bool resumed)
{
    m_resumed = resumed;
    if (!resumed) {
        stopRefresh();
        return;
    }
    // Fetches the thread at once instead of waiting for a tick; a successful open() arms the timer
    // again.
    if (m_fields.thread)
        core::runDetached(open(openId()), core::logDroppedFailure(lcCommunityDrift(), "lantern thread not reopened"));
}

// Drops what belongs to the previous account, including drafts and the pinned body, then loads for
// the new one. A signal that leaves the scope the same is ignored, so unsent text is kept.
void DriftPageState::scopeChanged()
{
    const QString scope = m_controller.scope();
    if (m_gone || scope == m_scope)
        return;
    m_scope = scope;
    ++m_loadGeneration;
    ++m_openGeneration;
    stopRefresh();
    m_fields.letterText.clear();
    m_fields.replyText.clear();
    m_replyDrafts.clear();
    m_replied.clear();
    m_fields.picked = false;
    m_fields.notice.clear();
    m_fields.pinnedDailyBody.reset();
    m_fields.thread.reset();
    m_fields.composing = false;
    m_fields.translation.clear();
    m_fields.latestPrompt.reset();
    m_fields.sent = false;
    // The interrupted run() no longer matches the generation and will not clear this itself; left
    // set, it would block further actions.
    m_fields.busy = false;
    m_fields.rows = Json::array();
    m_fields.replyRows = Json::array();
    m_fields.error.clear();
    emit changed();
    core::runDetached(load(), core::logDroppedFailure(lcCommunityDrift(), "lantern letters not loaded"));
}

} // namespace community

#include "moc_drift_page_state.cpp"
