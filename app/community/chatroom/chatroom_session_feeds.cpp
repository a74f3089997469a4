// The two feeds of a chatroom session (the sync poll and the live stream) and the packets they
// deliver.
#include "community/chatroom/chatroom_session.h"

#include "community/chatroom/community_chatroom_logging.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/room_events.h"
#include "core/site/site_client.h"

#include <QTimer>
#include <QUrl>


namespace community {

using core::Json;

namespace {

// The delay counts from the handling of an answer, not from the request, so polls of one
// generation don't overlap.
constexpr std::chrono::milliseconds kPollAfterSuccess{3500};
constexpr std::chrono::milliseconds kPollAfterFailure{3000};
constexpr std::chrono::milliseconds kSnapshotLimit{3000};

} // namespace

void ChatroomSession::startPoll(qint64 generation)
{
    core::runDetached(poll(generation), core::logDroppedFailure(lcCommunityChatroom(), "chatroom poll ended"));
}

// Runs one round and arms the timer for the next. A malformed answer is thrown into the catch
// below, so it is retried like a failed request.
QCoro::Task<void> ChatroomSession::poll(qint64 generation)
{
    QPointer<ChatroomSession> self(this);
    std::chrono::milliseconds delay = kPollAfterSuccess;
    try {
        QString path = m_channel + QStringLiteral("/sync");
        if (!m_cursor.isEmpty())
            path += QStringLiteral("?cursor=") + QString::fromLatin1(QUrl::toPercentEncoding(m_cursor));
        const Json data = co_await request(path);
        // Once the stream has taken over, an answer still on its way is dropped and no further
        // round is armed.
        if (!self || generation != m_connectionGeneration || m_streaming)
            co_return;
        const Json &cursor = core::jsonMember(data, "cursor");
        const Json &packets = core::jsonMember(data, "packets");
        if (!cursor.is_string() || !packets.is_array())
            throw core::ApiFailure(QStringLiteral("频道响应无效"));
        for (const Json &packet : packets) {
            if (packet.is_object())
                applyPacket(packet);
        }
        // Stored after the packets are applied: if one of them throws, the next round asks from
        // the old cursor and gets them again.
        m_cursor = core::jsonString(cursor);
        m_status = QStringLiteral("live");
    } catch (...) {
        if (!self || generation != m_connectionGeneration || m_streaming)
            co_return;
        core::logFailure(lcCommunityChatroom(), QtDebugMsg, "chatroom poll failed", std::current_exception());
        m_status = QStringLiteral("reconnecting");
        delay = kPollAfterFailure;
    }
    if (generation != m_connectionGeneration || !m_active || m_streaming)
        co_return;
    emit changed();
    armPoll(generation, delay);
}

void ChatroomSession::armPoll(qint64 generation, std::chrono::milliseconds delay)
{
    if (m_pollTimer)
        m_pollTimer->deleteLater();
    m_pollTimer = m_clock.callAfter(delay, this, [this, generation] {
        // This runs inside the timer's own signal, where deleting it directly would be unsafe,
        // hence deleteLater().
        if (m_pollTimer)
            m_pollTimer->deleteLater();
        m_pollTimer.clear();
        if (generation == m_connectionGeneration)
            startPoll(generation);
    });
}

void ChatroomSession::startListening(qint64 generation)
{
    core::runDetached(listen(generation), core::logDroppedFailure(lcCommunityChatroom(), "chatroom stream ended"));
}

// Tries the stream once per connection. Without a snapshot within kSnapshotLimit the gate opens
// and polling stays the only feed until connectFeeds() runs again.
QCoro::Task<void> ChatroomSession::listen(qint64 generation)
{
    QPointer<ChatroomSession> self(this);
    auto stop = std::make_shared<core::Gate>();
    m_streamStop = stop;
    if (m_snapshotTimer)
        m_snapshotTimer->deleteLater();
    m_snapshotTimer = m_clock.callAfter(kSnapshotLimit, this, [this, stop] {
        // No snapshot in time: polling carries on alone.
        if (!stop->isOpen() && !m_streaming)
            stop->open();
    });
    const QString siteUrl = m_controller.settings().siteUrl;
    try {
        QCoro::AsyncGenerator<core::RoomServerEvent> events =
            m_controller.siteClient().channelEvents(siteUrl, m_channel, stop);
        auto event = co_await events.begin();
        while (event != events.end()) {
            if (!self)
                co_return;
            if (generation != m_connectionGeneration || stop->isOpen())
                break;
            const Json &packet = (*event).data;
            // Packets ahead of the first snapshot are skipped, as there is no complete state to
            // apply them to; polling still covers that time.
            if (m_streaming || core::isText(core::jsonMember(packet, "type"), "snapshot")) {
                if (!m_streaming) {
                    m_streaming = true;
                    // The stream now replaces the poll, so the next round is cancelled along with
                    // the snapshot limit.
                    for (QPointer<QTimer> *timer : {&m_snapshotTimer, &m_pollTimer}) {
                        if (*timer)
                            (*timer)->deleteLater();
                        timer->clear();
                    }
                }
                if (packet.is_object())
                    applyPacket(packet);
                m_status = QStringLiteral("live");
                emit changed();
            }
            co_await ++event;
        }
    } catch (...) {
        core::logFailure(lcCommunityChatroom(), QtDebugMsg, "chatroom stream failed", std::current_exception());
    }
    if (!self)
        co_return;
    if (!stop->isOpen())
        stop->open();
    // A newer listen() may have stored its own gate here by now, and that one must stay reachable
    // for stop().
    if (m_streamStop == stop)
        m_streamStop.reset();
    // If the stream ended before its snapshot, the poll loop is still running and a second one
    // must not start.
    if (generation == m_connectionGeneration && m_active && m_streaming) {
        // Back to polling at once, from a fresh snapshot.
        m_streaming = false;
        // Stream packets don't advance the cursor, so the one from the last poll is out of date.
        m_cursor.clear();
        // A poll sent before the stream took over may still be waiting. If it belongs to
        // generation 4, its late answer finds 5 and is dropped instead of arming a second loop.
        m_connectionGeneration = generation + 1;
        startPoll(generation + 1);
    }
}

// Changes state without notifying; poll() and listen() emit changed() afterwards. Packets of an
// unknown type are ignored.
void ChatroomSession::applyPacket(const Json &packet)
{
    const Json &type = core::jsonMember(packet, "type");
    if (core::isText(type, "snapshot")) {
        for (const qint64 removed : m_messages.applySnapshot(packet))
            forgetReplyTo(removed);
    } else if (core::isText(type, "message")) {
        merge(core::jsonMember(packet, "message"));
    } else if (core::isText(type, "presence")) {
        m_members = core::jsonRows(core::jsonMember(packet, "members"));
    } else if (core::isText(type, "activity")) {
        const Json &channel = core::jsonMember(packet, "channel");
        // The selected channel is in view and needs no mark; select() removes the mark of a
        // channel when it is opened.
        if (channel.is_string() && core::jsonString(channel) != m_channel)
            m_activity.insert(core::jsonString(channel));
    }
}

// The common way in for single messages, from packets, send(), action() and earlier(), so a
// removal clears the reply target whichever brings it.
void ChatroomSession::merge(const Json &message)
{
    if (const std::optional<qint64> removed = m_messages.merge(message))
        forgetReplyTo(*removed);
}

// Touches the selected channel's draft alone, since removals come from that channel's messages.
// The changed target also makes the next send() build a new body with a new "requestId".
void ChatroomSession::forgetReplyTo(qint64 removed)
{
    ChannelDraft &current = draft();
    if (current.replyTo == removed)
        current.replyTo.reset();
}

} // namespace community
