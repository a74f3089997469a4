#pragma once

#include "core/json.h"
#include "loopback_http_server.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace test_support {

// The site's group chatroom under "/api/chatroom/" in its wire form, kept in memory: per channel
// the messages, a sync whose cursor names the last packet seen (a first sync gets a snapshot
// and the members, later ones the packets since, with activity of other channels), posts that
// answer a repeated "requestId" with the message already made, history pages, removal,
// reports, dismissals, mutes, the moderation list and the live stream fed by the test.
class FakeChatroom
{
public:
    // Stores a message of channel as if someone had posted it; fields are added to the stored
    // object (content, userId, replyTo...). Returns the new id.
    qint64 add(const QString &channel, const core::Json &fields = core::Json::object());
    const core::Json &messages(const QString &channel) { return m_channels[channel].messages; }
    void setSnapshotSize(int size) { m_snapshotSize = size; }
    void setHistoryPageSize(int size) { m_historyPageSize = size; }
    void setMembers(const core::Json &members) { m_members = members; }
    // Whether the next post earns today's reward.
    void setAwardNext(bool award) { m_awardNext = award; }
    void setReports(const core::Json &reports) { m_reports = reports; }

    // Events sent here reach every live stream of the channel.
    LiveChannel &live(const QString &channel);
    std::shared_ptr<LiveChannel> liveHandle(const QString &channel);
    // One packet in the live stream's wire form.
    static QByteArray event(const core::Json &packet);

    // The answer to a chatroom request, or none for another path.
    std::optional<ScriptedResponse> answer(const RecordedRequest &request, const QString &accountId,
                                           const core::Json &user);

private:
    struct Channel
    {
        core::Json messages = core::Json::array();
        std::shared_ptr<LiveChannel> live;
    };
    struct Logged
    {
        qint64 sequence;
        QString channel;
        core::Json packet;
    };

    void log(const QString &channel, const core::Json &packet);
    core::Json *find(qint64 id, QString *channel = nullptr);
    ScriptedResponse sync(const QString &channel, const QString &cursor);
    ScriptedResponse post(const QString &channel, const core::Json &body, const QString &accountId, const core::Json &user);
    ScriptedResponse history(const QString &channel, qint64 before);

    QHash<QString, Channel> m_channels;
    std::vector<Logged> m_log;
    QHash<QString, core::Json> m_byRequestId;
    core::Json m_members = core::Json::array();
    core::Json m_reports = core::Json::array();
    qint64 m_nextId = 1;
    qint64 m_sequence = 0;
    int m_snapshotSize = 50;
    int m_historyPageSize = 50;
    bool m_awardNext = false;
};

} // namespace test_support
