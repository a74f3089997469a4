/*
 * Serves the chatroom's HTTP requests from memory. answer() splits the path and hands it to
 * sync(), post() or history(), which read the per-channel message arrays. New and removed messages
 * are also appended to one log shared by all channels, and its running sequence number is the
 * cursor from which sync() replays. Live streams stand apart: storing a message sends nothing to
 * them, so a test pushes event() packets through live() itself.
 */
#include "fake_chatroom.h"

#include "fake_site.h"

#include <QUrlQuery>

namespace test_support {

using core::Json;

namespace {

const QByteArray kChatroomPrefix = "/api/chatroom/";

// Keeps the order of the rows. With 5 rows and a count of 2 the loop starts at index 3; a list
// shorter than count starts at 0 and comes back whole.
Json lastOf(const Json &list, int count)
{
    Json rows = Json::array();
    const int size = int(list.size());
    for (int i = std::max(0, size - count); i < size; ++i)
        rows.push_back(list[size_t(i)]);
    return rows;
}

} // namespace

qint64 FakeChatroom::add(const QString &channel, const Json &fields)
{
    // One counter serves all channels, which lets find() look a message up by id alone.
    const qint64 id = m_nextId++;
    // The time grows by one minute per id, so later messages have later times without a real
    // clock: id 1 is 60'000 ms after the base and id 2 is 120'000 ms after it.
    Json message{{"id", id},       {"channel", core::toUtf8(channel)}, {"userId", 7}, {"nickname", "user7"},
                 {"avatar", ""},   {"level", 1},  {"createdAt", 1'741'064'767'089 + id * 60'000},
                 {"content", "message " + std::to_string(id)}, {"replyTo", nullptr}, {"quote", nullptr},
                 {"removed", false}};
    // Runs after the defaults are set, so a given field replaces the default of the same name.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        message[it.key()] = it.value();
    m_channels[channel].messages.push_back(message);
    log(channel, Json{{"type", "message"}, {"message", message}});
    return id;
}

LiveChannel &FakeChatroom::live(const QString &channel)
{
    return *liveHandle(channel);
}

// The channel object is made on first demand and then shared, so it doesn't matter whether the
// test or the client's request asks first: both hold the same one.
std::shared_ptr<LiveChannel> FakeChatroom::liveHandle(const QString &channel)
{
    Channel &state = m_channels[channel];
    if (!state.live)
        state.live = std::make_shared<LiveChannel>();
    return state.live;
}

QByteArray FakeChatroom::event(const Json &packet)
{
    return "event: packet\ndata: " + QByteArray::fromStdString(core::jsonDump(packet)) + "\n\n";
}

void FakeChatroom::log(const QString &channel, const Json &packet)
{
    // The number is raised before use, so the first packet is 1 and a cursor of "s:0" means that
    // nothing has been seen.
    m_log.push_back({++m_sequence, channel, packet});
}

// The pointer leads into the stored array, so changes through it are kept, but adding to that
// channel may invalidate it.
Json *FakeChatroom::find(qint64 id, QString *channel)
{
    for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
        for (Json &message : it->messages) {
            if (message["id"] == id) {
                if (channel)
                    *channel = it.key();
                return &message;
            }
        }
    }
    return nullptr;
}

std::optional<ScriptedResponse> FakeChatroom::answer(const RecordedRequest &request, const QString &accountId,
                                                     const Json &user)
{
    const QByteArray path = request.path();
    if (!path.startsWith(kChatroomPrefix))
        return std::nullopt;
    // "/api/chatroom/messages/12/report" becomes "messages", "12", "report".
    const QStringList parts = QString::fromUtf8(path.mid(kChatroomPrefix.size())).split(u'/');
    const QUrlQuery query(QString::fromUtf8(request.query()));
    const QByteArray &method = request.method;
    if (method == "GET" && parts == QStringList{QStringLiteral("live")}) {
        ScriptedResponse stream = ScriptedResponse::live(liveHandle(query.queryItemValue(QStringLiteral("channel"))));
        return stream;
    }
    if (method == "GET" && parts.size() == 2 && parts[1] == u"sync")
        return sync(parts[0], query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded));
    // A missing "before" converts to 0, and since ids are handed out from 1, the page is then
    // empty.
    if (method == "GET" && parts.size() == 2 && parts[1] == u"history")
        return history(parts[0], query.queryItemValue(QStringLiteral("before")).toLongLong());
    if (method == "GET" && parts == QStringList{QStringLiteral("reports")})
        return FakeSite::ok(Json{{"items", m_reports}});
    // The reads above are open to guests; whatever comes below needs an account.
    if (accountId.isEmpty())
        return FakeSite::failure(401, QStringLiteral("请先登录"));
    if (method == "POST" && parts.size() == 2 && parts[1] == u"messages") {
        const Json body = core::parseJson(request.body, QStringLiteral("bad body"));
        return post(parts[0], body, accountId, user);
    }
    if (parts.size() < 2 || parts[0] != u"messages")
        return FakeSite::failure(404, QStringLiteral("未找到"));
    QString channel;
    Json *message = find(parts[1].toLongLong(), &channel);
    if (!message)
        return FakeSite::failure(404, QStringLiteral("消息不存在"));
    if (method == "DELETE" && parts.size() == 2) {
        (*message)["removed"] = true;
        (*message)["content"] = "";
        // Removal is logged as another "message" packet with the same id, so a later sync delivers
        // the emptied message.
        log(channel, Json{{"type", "message"}, {"message", *message}});
        return FakeSite::ok(*message);
    }
    const bool moderator = core::isText(core::jsonMember(user, "role"), "admin")
        || core::isText(core::jsonMember(user, "role"), "super_admin");
    // Any account may file a report, so this case has to come before the moderator check on the
    // same path.
    if (parts.size() == 3 && parts[2] == u"report" && method == "POST")
        return FakeSite::ok(Json::object());
    if (parts.size() == 3 && (parts[2] == u"report" || parts[2] == u"mute"))
        return moderator ? FakeSite::ok(Json::object()) : FakeSite::failure(403, QStringLiteral("没有权限"));
    return FakeSite::failure(404, QStringLiteral("未找到"));
}

ScriptedResponse FakeChatroom::sync(const QString &channel, const QString &cursor)
{
    Json packets = Json::array();
    const Json &stored = m_channels[channel].messages;
    if (!cursor.startsWith(u"s:")) {
        packets.push_back(Json{{"type", "snapshot"},
                               {"messages", lastOf(stored, m_snapshotSize)},
                               {"hasOlder", int(stored.size()) > m_snapshotSize}});
        packets.push_back(Json{{"type", "presence"}, {"members", m_members}});
    } else {
        // With five packets logged, "s:3" replays packets 4 and 5 and the answer carries "s:5".
        const qint64 seen = cursor.mid(2).toLongLong();
        for (const Logged &logged : m_log) {
            if (logged.sequence <= seen)
                continue;
            // Another channel's packet is reduced to its name, without the message.
            if (logged.channel == channel)
                packets.push_back(logged.packet);
            else
                packets.push_back(Json{{"type", "activity"}, {"channel", core::toUtf8(logged.channel)}});
        }
    }
    return FakeSite::ok(Json{{"cursor", "s:" + std::to_string(m_sequence)}, {"packets", packets}});
}

ScriptedResponse FakeChatroom::post(const QString &channel, const Json &body, const QString &accountId, const Json &user)
{
    const QString requestId = core::jsonText(body, "requestId");
    Json message;
    // A retry with a known requestId gets the message stored the first time and adds nothing to
    // the channel or the log.
    if (m_byRequestId.contains(requestId)) {
        message = m_byRequestId.value(requestId);
    } else {
        Json fields{{"userId", core::jsonMember(user, "id")}, {"nickname", core::toUtf8(accountId)},
                    {"content", core::jsonMember(body, "content")}, {"replyTo", core::jsonMember(body, "replyTo")}};
        const Json &target = core::jsonMember(body, "replyTo");
        // A null replyTo is no integer, so the quote keeps its null default.
        if (target.is_number_integer()) {
            if (const Json *answered = find(target.get<qint64>()))
                fields["quote"] = core::jsonMember(*answered, "content");
        }
        const qint64 id = add(channel, fields);
        message = m_channels[channel].messages.back();
        Q_ASSERT(message["id"] == id);
        m_byRequestId.insert(requestId, message);
    }
    // The reward is spent by this answer, so the following post reports false unless the test sets
    // it again.
    const bool awarded = std::exchange(m_awardNext, false);
    return FakeSite::ok(Json{{"message", message}, {"growth", {{"award", {{"awarded", awarded}}}}}});
}

ScriptedResponse FakeChatroom::history(const QString &channel, qint64 before)
{
    Json older = Json::array();
    for (const Json &message : m_channels[channel].messages) {
        // The comparison is strict, so the message named by "before" isn't repeated on the older
        // page.
        if (message["id"].get<qint64>() < before)
            older.push_back(message);
    }
    // Counted before trimming: with a page size of 50, 60 older messages give true and exactly 50
    // give false.
    const bool more = int(older.size()) > m_historyPageSize;
    return FakeSite::ok(Json{{"messages", lastOf(older, m_historyPageSize)}, {"hasOlder", more}});
}

} // namespace test_support
