// The user actions of the lantern-letter page.
#include "community/drift/drift_page_state.h"

#include "community/drift/community_drift_logging.h"
#include "community/submissions/drift_submissions.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"

#include <QUrl>

namespace community {

using core::Json;

namespace {

// Percent-encodes one path segment, so an id cannot add path levels: "a/b" becomes "a%2Fb". The
// encoded bytes are ASCII, so fromLatin1 loses nothing.
QString encoded(const QString &segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

// Spells a JSON null as the word "null", so a receipt key built without a prompt date or id still
// has the same number of parts.
QString textOrNull(const Json &value)
{
    return value.is_null() ? QStringLiteral("null") : core::jsonScalarText(value);
}

} // namespace

// Asks the site for a letter, then shows it through open(), which fetches the thread and starts
// the refresh. An error from either request reaches run(), which displays it.
QCoro::Task<void> DriftPageState::pick()
{
    // A lambda coroutine reads its captures from the closure, not from its own frame. The closure
    // is therefore moved into run(), whose parameter keeps it alive until the work has finished.
    std::function<QCoro::Task<void>()> work = [this]() -> QCoro::Task<void> {
        QPointer<DriftPageState> self(this);
        const Json letter = co_await request(QStringLiteral("POST"), QStringLiteral("/api/drift/pick"));
        if (!self)
            co_return;
        // A null answer means there is no letter to pick. The notice stays visible because run()
        // clears notices before the work starts, not after.
        if (letter.is_null()) {
            m_fields.notice = QStringLiteral("湖面暂时没有新的来信");
            co_return;
        }
        const QString id = core::jsonScalarText(core::jsonMember(letter, "id"));
        co_await open(id);
        // open() returns quietly when a later open or close overtook it, so the mark is set only
        // if this letter is really showing. It must follow open(), which clears the mark when the
        // id changes.
        if (self && openId() == id)
            m_fields.picked = true;
    };
    co_await run(std::move(work));
}

// Switches the page to composing. For a daily letter the prompt is fetched first, and if that
// fails the exception skips the rest, so the page stays as it was apart from the stopped refresh.
QCoro::Task<void> DriftPageState::write(bool daily)
{
    std::function<QCoro::Task<void>()> work = [this, daily]() -> QCoro::Task<void> {
        QPointer<DriftPageState> self(this);
        stopRefresh();
        if (daily)
            co_await loadPrompt();
        if (!self)
            co_return;
        m_fields.daily = daily;
        // Keeps the prompt being answered apart from latestPrompt, which a later load() may
        // replace while the user is still writing.
        m_fields.answeredPrompt = daily ? m_fields.latestPrompt : std::nullopt;
        m_fields.composing = true;
        m_fields.thread.reset();
        // Outdates an open() still waiting for its answer, which would otherwise bring a thread
        // back and end composing.
        ++m_openGeneration;
        m_fields.sent = false;
    };
    co_await run(std::move(work));
}

// Blank text is turned away before run(), so neither the busy flag nor the current notice changes.
QCoro::Task<void> DriftPageState::send()
{
    if (m_fields.letterText.trimmed().isEmpty())
        co_return;
    std::function<QCoro::Task<void>()> work = [this]() -> QCoro::Task<void> { return sendWork(); };
    co_await run(std::move(work));
}

// Sends the letter in three steps: prepare a body under a receipt key, post it, then complete the
// receipt with the body's requestId. The text box is cleared only after the post succeeded, so a
// failed attempt leaves the text in place.
QCoro::Task<void> DriftPageState::sendWork()
{
    QPointer<DriftPageState> self(this);
    const QString text = m_fields.letterText.trimmed();
    const bool daily = m_fields.daily;
    const Json answered = m_fields.answeredPrompt.value_or(Json(nullptr));
    const Json pinned = m_fields.pinnedDailyBody.value_or(Json(nullptr));
    // A pinned body names its own prompt, so a retry rebuilds the key it was prepared under even
    // if the answered prompt has changed since.
    const Json promptDate = pinned.is_object() ? core::jsonMember(pinned, "promptDate") : core::jsonMember(answered, "date");
    const Json promptId = pinned.is_object() ? core::jsonMember(pinned, "promptId") : core::jsonMember(answered, "id");
    // With scope S, a daily letter for date D and prompt 7 gets the key "S:daily:D:7", and an
    // ordinary letter gets "S:bottle".
    const QString key = m_scope + u':'
        + (daily ? QStringLiteral("daily:") + textOrNull(promptDate) + u':' + textOrNull(promptId) : QStringLiteral("bottle"));
    Json body;
    // A pinned daily body is posted again exactly as it was, with the same requestId and content.
    // Text edited since then is not part of that retry.
    if (daily && pinned.is_object()) {
        body = pinned;
    } else {
        Json content = Json::object();
        content["content"] = core::toUtf8(text);
        content["language"] = core::toUtf8(language());
        if (daily) {
            content["promptDate"] = core::jsonMember(answered, "date");
            content["promptId"] = core::jsonMember(answered, "id");
        }
        body = co_await submissions().prepare(key, content);
        if (!self)
            co_return;
    }
    // Pinned before the post, so that the body is still at hand if the answer gets lost.
    if (daily)
        m_fields.pinnedDailyBody = body;
    const QString path = daily ? QStringLiteral("/api/drift/daily") : QStringLiteral("/api/drift");
    Json letter;
    try {
        // For example, a 422 drops the pin and the next send prepares a new body, while a 503 or a
        // failure without a status keeps it.
        letter = co_await request(QStringLiteral("POST"), path, body);
    } catch (const core::ApiFailure &failure) {
        // A refusal of the site ends the pin; a lost answer keeps it for "重试确认".
        if (self && failure.statusCode() && *failure.statusCode() < 500)
            m_fields.pinnedDailyBody.reset();
        throw;
    }
    if (!self)
        co_return;
    co_await submissions().complete(key, core::jsonText(body, "requestId"));
    if (!self)
        co_return;
    m_fields.pinnedDailyBody.reset();
    m_fields.letterText.clear();
    m_fields.composing = false;
    m_fields.sent = true;
    // Shows the first page of sent letters, where the load() below looks for the new one.
    m_fields.filter = QStringLiteral("sent");
    m_fields.page = 1;
    m_fields.notice = QStringLiteral("来信已放入湖中 · ") + statusText(letter);
    emit changed();
    // Detached, so the send counts as finished without waiting for the list. A failed reload does
    // not turn a delivered letter into an error.
    core::runDetached(load(), core::logDroppedFailure(lcCommunityDrift(), "lantern letters not loaded"));
}

QCoro::Task<void> DriftPageState::reply()
{
    if (!m_fields.thread || m_fields.replyText.trimmed().isEmpty())
        co_return;
    std::function<QCoro::Task<void>()> work = [this]() -> QCoro::Task<void> { return replyWork(); };
    co_await run(std::move(work));
}

// Posts the reply under a receipt key made of scope and letter id, then reloads the thread. The id
// and scope are taken at the start and compared after the awaits, because the user may close the
// thread or switch account meanwhile.
QCoro::Task<void> DriftPageState::replyWork()
{
    QPointer<DriftPageState> self(this);
    const QString id = openId();
    const QString text = m_fields.replyText.trimmed();
    const QString scope = m_scope;
    const QString key = scope + QStringLiteral(":reply:") + id;
    Json content = Json::object();
    content["content"] = core::toUtf8(text);
    content["language"] = core::toUtf8(language());
    const Json body = co_await submissions().prepare(key, content);
    // Nothing has been posted yet, so leaving here sends nothing when the thread or the scope is
    // no longer the one the reply was written for.
    if (!self || m_controller.scope() != scope || openId() != id)
        co_return;
    const QString path = QStringLiteral("/api/drift/") + encoded(id) + QStringLiteral("/replies");
    const Json answer = co_await request(QStringLiteral("POST"), path, body);
    if (!self)
        co_return;
    co_await submissions().complete(key, core::jsonText(body, "requestId"));
    if (!self || m_controller.scope() != scope)
        co_return;
    // mayPutBack() reads this set, so the letter can no longer be put back even before a reloaded
    // thread lists the reply.
    m_replied.insert(id);
    m_replyDrafts.remove(id);
    const Json &status = core::jsonMember(answer, "status");
    QString message = QStringLiteral("回信已保存");
    if (core::isText(status, "approved"))
        message = QStringLiteral("回信已发送");
    else if (core::isText(status, "pending"))
        message = QStringLiteral("回信已提交，审核通过后对方就能看到");
    else if (core::isText(status, "rejected"))
        message = QStringLiteral("回信未通过审核，对方无法看到");
    // Must come before open(), which stores the box's text as this letter's draft and then
    // restores it; the sent reply would reappear in the box.
    if (openId() == id)
        m_fields.replyText.clear();
    m_fields.notice = message;
    emit changed();
    if (openId() != id)
        co_return;
    // The reply is already saved at this point, so a failed reload extends the notice instead of
    // reaching run() as an error.
    try {
        co_await open(id);
    } catch (...) {
        if (self && m_controller.scope() == scope)
            m_fields.notice = message + QStringLiteral(" · 往返信件暂时无法刷新");
    }
}

QCoro::Task<void> DriftPageState::action(QString action, QString label)
{
    if (!m_fields.thread)
        co_return;
    std::function<QCoro::Task<void>()> work = [this, action, label]() -> QCoro::Task<void> { return actionWork(action, label); };
    co_await run(std::move(work));
}

// Confirms, posts the action and closes the thread. The id is read before the confirmation, so the
// action hits the letter that was open when the user chose it.
QCoro::Task<void> DriftPageState::actionWork(QString action, QString label)
{
    QPointer<DriftPageState> self(this);
    const QString id = openId();
    // Without a confirm callback the action goes ahead unasked.
    bool confirmed = true;
    if (m_confirm)
        confirmed = co_await m_confirm(label);
    if (!confirmed || !self)
        co_return;
    const QString path = QStringLiteral("/api/drift/") + encoded(id) + u'/' + action;
    co_await request(QStringLiteral("POST"), path);
    if (!self)
        co_return;
    // Outdates a refresh already under way, whose answer would reopen the thread just closed.
    ++m_openGeneration;
    stopRefresh();
    m_fields.thread.reset();
    // A returned letter leaves the list at once, without waiting for load(): rows 4, 5, 6 with id
    // 5 become 4, 6. Its draft goes too.
    if (action == u"return") {
        m_replyDrafts.remove(id);
        Json kept = Json::array();
        for (const Json &row : m_fields.rows) {
            if (core::jsonScalarText(core::jsonMember(row, "id")) != id)
                kept.push_back(row);
        }
        m_fields.rows = kept;
    }
    m_fields.notice = label + QStringLiteral(" · 已完成");
    emit changed();
    core::runDetached(load(), core::logDroppedFailure(lcCommunityDrift(), "lantern letters not loaded"));
}

QCoro::Task<void> DriftPageState::follow()
{
    if (!m_fields.thread)
        co_return;
    // The peer is read before run(), while the thread is known to be open.
    const QString peer = core::jsonScalarText(core::jsonMember(core::jsonMember(*m_fields.thread, "peer"), "id"));
    std::function<QCoro::Task<void>()> work = [this, peer]() -> QCoro::Task<void> {
        QPointer<DriftPageState> self(this);
        const QString path = QStringLiteral("/api/user/follow/") + encoded(peer);
        co_await request(QStringLiteral("POST"), path);
        if (self)
            m_fields.notice = QStringLiteral("已关注");
    };
    co_await run(std::move(work));
}

// Sets the status of one queue entry, then reloads the queue detached. A failed post skips the
// reload and is shown by run().
QCoro::Task<void> DriftPageState::moderate(QString kind, QString id, QString status)
{
    std::function<QCoro::Task<void>()> work = [this, kind, id, status]() -> QCoro::Task<void> {
        QPointer<DriftPageState> self(this);
        Json body = Json::object();
        body["status"] = core::toUtf8(status);
        const QString path = QStringLiteral("/api/admin/drift/") + kind + u'/' + encoded(id);
        co_await request(QStringLiteral("POST"), path, body);
        if (self)
            core::runDetached(load(), core::logDroppedFailure(lcCommunityDrift(), "moderation queue not loaded"));
    };
    co_await run(std::move(work));
}

QCoro::Task<void> DriftPageState::translate()
{
    if (!m_fields.thread)
        co_return;
    std::function<QCoro::Task<void>()> work = [this]() -> QCoro::Task<void> { return translateWork(); };
    co_await run(std::move(work));
}

// Translates the letter and its replies in batches and publishes the result once, at the end, so a
// partial translation does not appear.
QCoro::Task<void> DriftPageState::translateWork()
{
    QPointer<DriftPageState> self(this);
    const QString scope = m_controller.scope();
    const Json letter = core::jsonMember(*m_fields.thread, "bottle");
    const Json replies = core::jsonMember(*m_fields.thread, "replies");
    // A snapshot of the texts being translated, compared after each batch to notice that the
    // thread has been replaced.
    const std::string source = core::jsonDump(letter) + ':' + core::jsonDump(replies);
    QStringList texts{core::jsonText(letter, "content")};
    for (const Json &row : core::jsonRows(replies))
        texts.append(core::jsonText(row, "content"));
    QStringList translated;
    // Nineteen texts go out as batches of 8, 8 and 3, with the letter itself first.
    for (qsizetype start = 0; start < texts.size(); start += 8) {
        const QString siteUrl = m_controller.settings().siteUrl;
        const QStringList batch = texts.mid(start, 8);
        const QStringList answer = co_await m_controller.siteClient().translatePrivate(siteUrl, batch);
        if (!self || m_controller.scope() != scope || !m_fields.thread)
            co_return;
        const std::string now = core::jsonDump(core::jsonMember(*m_fields.thread, "bottle")) + ':'
            + core::jsonDump(core::jsonMember(*m_fields.thread, "replies"));
        if (now != source)
            co_return;
        translated.append(answer);
    }
    m_fields.translation = translated.join(QStringLiteral("\n\n"));
}

QCoro::Task<void> DriftPageState::setFilter(QString filter)
{
    std::function<QCoro::Task<void>()> work = [this, filter]() -> QCoro::Task<void> {
        m_fields.filter = filter;
        // The old page number belongs to the previous filter's list.
        m_fields.page = 1;
        co_await load();
    };
    co_await run(std::move(work));
}

QCoro::Task<void> DriftPageState::movePage(int delta)
{
    std::function<QCoro::Task<void>()> work = [this, delta]() -> QCoro::Task<void> {
        // On page 1 a delta of -1 gives 0 and is clamped back to 1. The inner max keeps the upper
        // bound at 1 or more when totalPages is 0, as std::clamp requires.
        m_fields.page = std::clamp(m_fields.page + delta, 1, std::max(1, m_fields.totalPages));
        co_await load();
    };
    co_await run(std::move(work));
}

// Goes through run(), so a click during another action is ignored, unlike the timer's direct calls
// to open().
QCoro::Task<void> DriftPageState::openRow(QString id)
{
    std::function<QCoro::Task<void>()> work = [this, id]() -> QCoro::Task<void> { return open(id); };
    co_await run(std::move(work));
}

} // namespace community
