/*
 * Keeps the state of one chatroom channel and runs the requests a user starts: posting,
 * moderating, paging back and checking the daily reward. Work that waits for the site notes a
 * generation counter first and compares it on return, so an answer for an abandoned channel,
 * account or connection is dropped. A change of channel or owner goes through reset(), which moves
 * the view and connection counters, stops the feeds, empties the view and reconnects if active.
 * Drafts live outside the view: they outlast a channel switch but not a change of owner.
 */
#include "community/chatroom/chatroom_session.h"

#include "community/chatroom/community_chatroom_logging.h"
#include "community/submissions/drift_submissions.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"

#include <QTimer>

namespace community {

using core::Json;

namespace {

// Shown for a failure that carries no message written for the user.
const QString kFailedRequest = QStringLiteral("连接失败，请稍后重试");

// Lets send() compare a stored body with the draft: a null or non-integer "replyTo" gives an empty
// optional, the same as a draft that replies to nothing.
std::optional<qint64> replyTarget(const Json &body)
{
    const Json &target = core::jsonMember(body, "replyTo");
    if (target.is_number_integer())
        return target.get<qint64>();
    return std::nullopt;
}

} // namespace

// The constructor and select() accept only these names. The chosen one goes unescaped into request
// paths, so a new name must be fit for a URL path.
const QStringList &ChatroomSession::channelNames()
{
    static const QStringList names{QStringLiteral("lobby"), QStringLiteral("ai"), QStringLiteral("games"),
                                   QStringLiteral("studio"), QStringLiteral("tech")};
    return names;
}

ChatroomSession::ChatroomSession(core::Session &controller, const std::optional<QString> &channel,
                                 const core::Clock &clock, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_clock(clock)
    , m_channel(channel && channelNames().contains(*channel) ? *channel : QStringLiteral("lobby"))
{
    // Set before the signals are connected, so the first identityChanged() has the starting owner
    // to compare with.
    m_identity = owner();
    // The owner is the site and the signed-in account.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        m_controllerConnections.append(connect(&controller, signal, this, &ChatroomSession::identityChanged));
}

ChatroomSession::~ChatroomSession()
{
    if (!m_disposed)
        dispose();
}

// Adding other channels to the map leaves the reference valid, but identityChanged() clears the
// map, so don't hold it across a co_await.
ChannelDraft &ChatroomSession::draft()
{
    return m_drafts[m_channel];
}

bool ChatroomSession::signedIn() const
{
    return m_controller.account().has_value() && !m_controller.isExpired();
}

bool ChatroomSession::moderator() const
{
    // signedIn() comes first because it guarantees that the account dereferenced next has a value.
    return signedIn() && m_controller.account()->isAdministrator();
}

// An expired account counts as signed out: account "42" turns from "<site>|42" into "<site>|" on
// expiry, which identityChanged() treats as a new owner.
QString ChatroomSession::owner() const
{
    return m_controller.settings().siteUrl + u'|' + (signedIn() ? m_controller.account()->id : QString());
}

void ChatroomSession::identityChanged()
{
    if (m_disposed)
        return;
    const QString current = owner();
    // The signals also fire for changes that leave site and account alone; those must not cost the
    // user the drafts.
    if (current == m_identity)
        return;
    m_identity = current;
    ++m_identityGeneration;
    // Cleared before reset(), whose changed() would otherwise show the previous owner's drafts and
    // reward.
    m_drafts.clear();
    m_activity.clear();
    m_rewarded = false;
    reset();
    if (m_active)
        loadReward();
}

void ChatroomSession::reset()
{
    // Moved before stop() opens the stream's gate, so a listener that wakes up finds its
    // generation out of date and doesn't fall back to polling.
    ++m_viewGeneration;
    ++m_connectionGeneration;
    stop();
    m_cursor.clear();
    m_messages.clear();
    m_members = Json::array();
    m_loadingOlder = false;
    m_error.clear();
    m_status = QStringLiteral("connecting");
    emit changed();
    if (m_active)
        connectFeeds();
}

void ChatroomSession::stop()
{
    for (QPointer<QTimer> *timer : {&m_pollTimer, &m_snapshotTimer}) {
        if (*timer)
            (*timer)->deleteLater();
        timer->clear();
    }
    // The open gate tells listen() to leave its loop. The coroutine holds its own reference, so
    // dropping this one is fine.
    if (m_streamStop && !m_streamStop->isOpen())
        m_streamStop->open();
    m_streamStop.reset();
    m_streaming = false;
}

void ChatroomSession::connectFeeds()
{
    // Both feeds share one generation and start together: polling fills the view until the stream
    // delivers a snapshot.
    const qint64 generation = m_connectionGeneration;
    startPoll(generation);
    startListening(generation);
}

void ChatroomSession::select(const QString &channel)
{
    if (m_disposed || channel == m_channel || !channelNames().contains(channel))
        return;
    m_channel = channel;
    m_activity.remove(channel);
    reset();
}

// Pausing keeps messages, cursor and view generation, so polling resumes from the kept cursor and
// an answer to earlier() or action() still counts after a pause.
void ChatroomSession::activate(bool active)
{
    if (active == m_active || m_disposed)
        return;
    m_active = active;
    stop();
    ++m_connectionGeneration;
    if (active) {
        connectFeeds();
        loadReward();
    }
}

void ChatroomSession::setReply(std::optional<qint64> messageId)
{
    draft().replyTo = messageId;
    emit changed();
}

// Posts a copy of the draft and settles the result on the channel it was sent from, even if
// another one is selected meanwhile.
QCoro::Task<void> ChatroomSession::send()
{
    QPointer<ChatroomSession> self(this);
    ChannelDraft &current = draft();
    const QString text = current.text.trimmed();
    const std::optional<qint64> target = current.replyTo;
    if (m_disposed || !signedIn() || current.sending || text.isEmpty())
        co_return;
    const QString channel = m_channel;
    const qint64 identity = m_identityGeneration;
    const Json targetJson = target ? Json(*target) : Json(nullptr);
    // An unchanged retry reuses the stored body and its "requestId". After "hi" fails, " hi "
    // trims to the same text and keeps the id, while "hi!" or another reply target gets a new one.
    const bool sameBody = current.body && core::jsonText(*current.body, "content") == text
        && replyTarget(*current.body) == target;
    if (!sameBody)
        current.body = Json{{"content", core::toUtf8(text)}, {"replyTo", targetJson},
                            {"requestId", core::toUtf8(DriftSubmissions::uuid())}};
    const Json body = *current.body;
    current.sending = true;
    m_error.clear();
    emit changed();

    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        const QString path = channel + QStringLiteral("/messages");
        answer = co_await request(path, QStringLiteral("POST"), body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Looked up again, since the map may have been cleared during the wait and the earlier
    // reference would dangle.
    ChannelDraft &sent = m_drafts[channel];
    if (m_disposed || identity != m_identityGeneration) {
        sent.sending = false;
        co_return;
    }
    if (answer) {
        sent.text.clear();
        sent.replyTo.reset();
        sent.body.reset();
        const Json &awarded = core::jsonMember(core::jsonMember(core::jsonMember(*answer, "growth"), "award"), "awarded");
        if (core::isTrue(awarded)) {
            // Outdates a reward check still under way, whose older answer could set the flag back
            // to false.
            ++m_rewardGeneration;
            m_rewarded = true;
        }
        // m_messages holds the selected channel alone, so a message posted to another one must not
        // enter it.
        if (channel == m_channel)
            merge(core::jsonMember(*answer, "message"));
    } else if (channel == m_channel) {
        m_error = core::failureMessage(failure, kFailedRequest);
        core::logFailure(lcCommunityChatroom(), QtDebugMsg, "chatroom message not sent", failure);
    }
    sent.sending = false;
    emit changed();
}

QCoro::Task<void> ChatroomSession::action(qint64 messageId, QString kind)
{
    static const QStringList kinds{QStringLiteral("remove"), QStringLiteral("report"), QStringLiteral("dismiss"),
                                   QStringLiteral("mute")};
    // Checked ahead of the session's state, so a wrong kind fails even when signed out. Being a
    // coroutine, it delivers the exception when the task is awaited.
    if (!kinds.contains(kind))
        throw core::TypeError(QStringLiteral("unknown message action: ") + kind);
    if (m_disposed || !signedIn())
        co_return;
    const bool moderation = kind == u"dismiss" || kind == u"mute";
    if (moderation && !moderator())
        co_return;
    QPointer<ChatroomSession> self(this);
    const qint64 view = m_viewGeneration;
    const QString path = QStringLiteral("messages/") + QString::number(messageId);
    QString method = QStringLiteral("POST");
    QString fullPath = path;
    if (kind == u"remove")
        method = QStringLiteral("DELETE");
    else if (kind == u"report")
        fullPath += QStringLiteral("/report");
    else if (kind == u"dismiss") {
        method = QStringLiteral("DELETE");
        fullPath += QStringLiteral("/report");
    } else
        fullPath += QStringLiteral("/mute");
    const Json answer = co_await request(fullPath, method);
    // A channel switch, a new owner or dispose() during the request moves the view generation, and
    // the answer then has no view to update.
    if (!self || view != m_viewGeneration)
        co_return;
    // Only a removal answers with a message to merge; the other kinds just notify.
    if (kind == u"remove" && core::jsonText(answer, "channel") == m_channel)
        merge(answer);
    emit changed();
}

QCoro::Task<void> ChatroomSession::earlier()
{
    if (m_disposed || !m_messages.hasOlder() || m_loadingOlder || m_messages.ids().empty())
        co_return;
    QPointer<ChatroomSession> self(this);
    const qint64 view = m_viewGeneration;
    m_loadingOlder = true;
    emit changed();
    // The ids ascend, so the front one is the oldest held: with 40, 41 and 42 stored, this asks
    // for history before 40.
    const QString path = m_channel + QStringLiteral("/history?before=") + QString::number(m_messages.ids().front());
    try {
        const Json answer = co_await request(path);
        if (!self || view != m_viewGeneration)
            co_return;
        for (const Json &message : core::jsonRows(core::jsonMember(answer, "messages"))) {
            const Json &id = core::jsonMember(message, "id");
            // A message already held stays as it is, so a history answer can't overwrite what a
            // feed delivered during the wait.
            if (id.is_number_integer() && !m_messages.contains(id.get<qint64>()))
                merge(message);
        }
        m_messages.setHasOlder(core::isTrue(core::jsonMember(answer, "hasOlder")));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // After a switch m_loadingOlder belongs to the new view: reset() has cleared it and
        // another load may have set it again, so it is left alone.
        if (!self || view != m_viewGeneration)
            co_return;
        m_error = core::failureMessage(failure, kFailedRequest);
        core::logFailure(lcCommunityChatroom(), QtDebugMsg, "older chatroom messages not loaded", failure);
    }
    m_loadingOlder = false;
    emit changed();
}

QCoro::Task<Json> ChatroomSession::reports()
{
    co_return co_await request(QStringLiteral("reports"));
}

void ChatroomSession::loadReward()
{
    if (!signedIn())
        return;
    core::runDetached(checkReward(), core::logDroppedFailure(lcCommunityChatroom(), "chatroom reward not checked"));
}

// Asks the site client directly because the path lies outside the "/api/chatroom/" prefix that
// request() adds. A failure is logged and leaves the flag as it was.
QCoro::Task<void> ChatroomSession::checkReward()
{
    QPointer<ChatroomSession> self(this);
    const qint64 identity = m_identityGeneration;
    // Only the latest check counts: if checks 1 and 2 overlap, the answer to 1 is dropped whenever
    // it arrives.
    const qint64 reward = ++m_rewardGeneration;
    const QString siteUrl = m_controller.settings().siteUrl;
    Json reply;
    try {
        reply = co_await m_controller.siteClient().request(siteUrl, QStringLiteral("GET"), QStringLiteral("/api/growth/me"));
    } catch (...) {
        core::logFailure(lcCommunityChatroom(), QtDebugMsg, "chatroom reward not checked", std::current_exception());
        co_return;
    }
    if (!self || m_disposed || identity != m_identityGeneration || reward != m_rewardGeneration)
        co_return;
    const Json today = core::jsonMember(core::jsonMember(reply, "data"), "today");
    bool earned = false;
    for (const Json &task : core::jsonRows(core::jsonMember(today, "tasks")))
        earned = earned || (core::isText(core::jsonMember(task, "key"), "daily_chatroom") && core::isTrue(core::jsonMember(task, "completed")));
    if (earned == m_rewarded)
        co_return;
    m_rewarded = earned;
    emit changed();
}

// Fails when the owner changed during the wait, but not when the channel did; callers compare
// their own view or connection generation for that.
QCoro::Task<Json> ChatroomSession::request(QString path, QString method, std::optional<Json> body)
{
    QPointer<ChatroomSession> self(this);
    const qint64 identity = m_identityGeneration;
    const QString siteUrl = m_controller.settings().siteUrl;
    const QString fullPath = QStringLiteral("/api/chatroom/") + path;
    Json reply = co_await m_controller.siteClient().request(siteUrl, method, fullPath, std::move(body));
    // self is tested first because the members after it can't be read once the session is gone.
    if (!self || m_disposed || identity != m_identityGeneration)
        throw core::ApiFailure(QStringLiteral("账号已切换"));
    const Json &data = core::jsonMember(reply, "data");
    if (!data.is_object())
        throw core::ApiFailure(QStringLiteral("频道响应无效"));
    co_return data;
}

// Final: m_disposed is not set back, and activate(), select() and the user's requests return early
// on it.
void ChatroomSession::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_viewGeneration;
    ++m_connectionGeneration;
    stop();
    for (const QMetaObject::Connection &connection : std::as_const(m_controllerConnections))
        disconnect(connection);
    // Drops the listeners of changed(), so a coroutine that finishes late can't reach a page being
    // torn down.
    disconnect(this, &ChatroomSession::changed, nullptr, nullptr);
}

} // namespace community

#include "moc_chatroom_session.cpp"
