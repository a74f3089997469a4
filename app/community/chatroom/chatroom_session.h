#pragma once

#include "community/chatroom/chatroom_messages.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace core {
class Clock;
class Gate;
class Session;
}

namespace community {

// The unsent message of one channel.
struct ChannelDraft
{
    QString text;
    std::optional<qint64> replyTo;
    bool sending = false;
    // The request body last sent, kept until a send succeeds so a retry repeats its "requestId".
    std::optional<core::Json> body;
};

// One view of the site's group chatroom: the messages of one channel, the members present, the
// other channels' activity, a draft per channel, the connection state and today's reward. It
// polls the channel's sync path and, while the site delivers a live stream, follows that
// instead. Notifies changed() after every change a page shows.
class ChatroomSession : public QObject
{
    Q_OBJECT

public:
    static const QStringList &channelNames();

    // channel: one of channelNames(), anything else gives "lobby". Nothing is requested until
    // activate(true). controller and clock must outlive the session.
    ChatroomSession(core::Session &controller, const std::optional<QString> &channel,
                    const core::Clock &clock, QObject *parent = nullptr);
    ~ChatroomSession() override;

    const QString &channel() const { return m_channel; }
    // "connecting", "live" or "reconnecting".
    const QString &status() const { return m_status; }
    const QString &error() const { return m_error; }
    const std::map<qint64, ChatroomEntry> &messages() const { return m_messages.entries(); }
    // The stored ids, ascending: row i of a timeline shows messageIds()[i].
    const std::vector<qint64> &messageIds() const { return m_messages.ids(); }
    const QSet<QString> &activity() const { return m_activity; }
    const core::Json &members() const { return m_members; }
    bool hasOlder() const { return m_messages.hasOlder(); }
    bool loadingOlder() const { return m_loadingOlder; }
    bool rewarded() const { return m_rewarded; }
    bool isActive() const { return m_active; }
    bool isDisposed() const { return m_disposed; }
    bool isStreaming() const { return m_streaming; }
    const QString &cursor() const { return m_cursor; }
    // The site address and account the session last saw: another one discarded the drafts.
    const QString &identity() const { return m_identity; }

    // The current channel's draft, made empty on first use.
    ChannelDraft &draft();
    bool signedIn() const;
    bool moderator() const;

    void activate(bool active);
    void select(const QString &channel);
    // Posts the current channel's draft; never fails (a failure becomes error()).
    QCoro::Task<void> send();
    void setReply(std::optional<qint64> messageId);
    // kind: "remove", "report", "dismiss" or "mute"; a request failure reaches the caller.
    QCoro::Task<void> action(qint64 messageId, QString kind);
    // Loads older messages; never fails (a failure becomes error()).
    QCoro::Task<void> earlier();
    // The data of the moderation list; a failure reaches the caller.
    QCoro::Task<core::Json> reports();
    void dispose();

signals:
    void changed();

private:
    QString owner() const;
    void identityChanged();
    void reset();
    void stop();
    void connectFeeds();
    void loadReward();
    QCoro::Task<void> checkReward();

    // GET/POST/DELETE "/api/chatroom/" + path: the answer's "data" object.
    QCoro::Task<core::Json> request(QString path, QString method = QStringLiteral("GET"),
                                    std::optional<core::Json> body = {});
    void startPoll(qint64 generation);
    QCoro::Task<void> poll(qint64 generation);
    void startListening(qint64 generation);
    QCoro::Task<void> listen(qint64 generation);
    void armPoll(qint64 generation, std::chrono::milliseconds delay);

    void applyPacket(const core::Json &packet);
    void merge(const core::Json &message);
    // A reply to a removed message is a reply to nothing.
    void forgetReplyTo(qint64 removed);

    core::Session &m_controller;
    QList<QMetaObject::Connection> m_controllerConnections;
    const core::Clock &m_clock;

    QString m_channel;
    QString m_status = QStringLiteral("connecting");
    QString m_error;
    ChatroomMessages m_messages;
    std::map<QString, ChannelDraft> m_drafts;
    QSet<QString> m_activity;
    core::Json m_members = core::Json::array();
    QString m_identity;
    bool m_loadingOlder = false;
    bool m_rewarded = false;
    bool m_active = false;
    bool m_disposed = false;
    qint64 m_viewGeneration = 0;
    qint64 m_connectionGeneration = 0;
    qint64 m_identityGeneration = 0;
    qint64 m_rewardGeneration = 0;
    QPointer<QTimer> m_pollTimer;
    QPointer<QTimer> m_snapshotTimer;
    std::shared_ptr<core::Gate> m_streamStop;
    bool m_streaming = false;
    QString m_cursor;
};

} // namespace community
