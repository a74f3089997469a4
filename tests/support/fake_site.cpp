/*
 * Plays the site's server from state in memory, most of it keyed by account id. The constructor
 * makes answer() the HTTP server's handler, and answer() passes each request to route(). That
 * finds the account from the session cookie, then tries per-account overrides, login and releases,
 * the separate feature fakes and last the endpoints for chat, memory, diary and games. Tests fill
 * the state through the add, put and set methods, and requests change the same state, so either
 * side sees what the other stored. Most JSON replies are built by envelope().
 */
#include "fake_site.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

namespace test_support {
namespace {

using core::Json;

// The "=" is included, so the same text serves to recognise the cookie, cut out its value and
// build a new one.
const QByteArray kSessionName = "orvessa_session=";
// This counts records, not turns: a turn has a user and an assistant record, so 100 records are 50
// turns.
constexpr int kMaxHistoryRecords = 100;

// Both records of a turn share "turnId", by which editTurn() and storeTurn() find them; a turn
// "t1" gives the ids "t1-user" and "t1-assistant".
Json record(const core::ChatTurn &turn, const char *role, const QString &content)
{
    Json r = Json::object();
    r["id"] = core::toUtf8(turn.id()) + "-" + role;
    r["turnId"] = core::toUtf8(turn.id());
    r["role"] = role;
    r["content"] = core::toUtf8(content);
    r["createdAt"] = core::toUtf8(turn.createdAt().toIso8601());
    return r;
}

// With exceptions off, a broken body yields a discarded value instead of throwing inside the
// server's handler.
Json parsedBody(const RecordedRequest &request)
{
    return Json::parse(request.body.toStdString(), nullptr, false);
}

// Unlike record(), this takes content and time as JSON, so what a client sent is stored in the
// type it came in.
Json messageRecord(const QString &turnId, const char *role, const Json &content, const Json &createdAt)
{
    Json r = Json::object();
    r["id"] = core::toUtf8(turnId) + "-" + role;
    r["turnId"] = core::toUtf8(turnId);
    r["role"] = role;
    r["content"] = content;
    r["createdAt"] = createdAt;
    return r;
}

} // namespace

// The handler captures this, so the object must stay at its address while the server can still
// receive requests.
FakeSite::FakeSite(int lifetimeMs) : m_http(lifetimeMs)
{
    m_http.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

// The user must have an "id", since at() throws without one. Adding the same id again replaces
// both the user and the password.
void FakeSite::addAccount(const Json &user, const QString &password)
{
    const QString id = core::jsonScalarText(user.at("id"));
    m_users.insert(id, user);
    m_passwords.insert(id, password);
}

// Returns the whole "name=value" pair, ready for a Cookie header. With the counter at 3, account 7
// gets "token-7-3"; a given token leaves the counter alone. An account may hold several sessions
// at once.
QString FakeSite::openSession(const QString &accountId, const QString &given)
{
    const QString token = given.isEmpty() ? QStringLiteral("token-%1-%2").arg(accountId).arg(m_nextToken++) : given;
    m_sessions.insert(token, accountId);
    return QString::fromLatin1(kSessionName) + token;
}

// The account itself stays; its old cookies just no longer lead to it, so requests that carry them
// are treated as a guest's.
void FakeSite::expireSessions(const QString &accountId)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it.value() == accountId)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

// Appends without looking for an earlier turn of the same id, whereas storeTurn() replaces it.
void FakeSite::addTurn(const QString &accountId, const core::ChatTurn &turn)
{
    Json &list = m_records[accountId];
    // The lookup creates a null entry for a new account, which has to become an array before
    // anything is appended.
    if (!list.is_array())
        list = Json::array();
    list.push_back(record(turn, "user", turn.user()));
    list.push_back(record(turn, "assistant", turn.assistant()));
}

// Null when the account or the image is unknown; storeTurn() relies on this to refuse a turn with
// an unknown image.
Json FakeSite::image(const QString &accountId, const QString &imageId) const
{
    return m_images.value(accountId).value(imageId, nullptr);
}

void FakeSite::addImage(const QString &accountId, const Json &image)
{
    m_images[accountId].insert(core::jsonScalarText(image.at("id")), image);
}

// The channel is made on first use by either a test or a request, so both get the same one. It
// lives behind a shared pointer, so the reference stays good when the map grows.
LiveChannel &FakeSite::events(const QString &accountId)
{
    std::shared_ptr<LiveChannel> &channel = m_events[accountId];
    if (!channel)
        channel = std::make_shared<LiveChannel>();
    return *channel;
}

// The empty line ends the event for the client. The data is written as a single "data:" line, so
// the dumped JSON must not contain line breaks.
QByteArray FakeSite::event(const QByteArray &name, const Json &data)
{
    return "event: " + name + "\ndata: " + QByteArray::fromStdString(core::jsonDump(data)) + "\n\n";
}

// A null entry stores a deletion mark: the row stays, with "deleted" true, and so still shows up
// in the pages.
void FakeSite::putDiary(const QString &accountId, const QString &diaryId, const Json &entry)
{
    Json &rows = m_diary[accountId];
    if (!rows.is_array())
        rows = Json::array();
    Json row = Json::object();
    row["diaryId"] = core::toUtf8(diaryId);
    row["deleted"] = entry.is_null();
    row["entry"] = entry;
    // An existing row is replaced where it stands, so the offsets inside cursors already handed
    // out still point to the same rows.
    for (Json &existing : rows) {
        if (core::jsonScalarText(existing["diaryId"]) == diaryId) {
            existing = std::move(row);
            return;
        }
    }
    rows.push_back(std::move(row));
}

// The text is full of characters that have a meaning in a URL. A client that does not
// percent-encode it sends back something else, which diaryPage() refuses with 400. The pattern
// there must be changed together with this form.
QString FakeSite::diaryCursor(int offset)
{
    return QStringLiteral("page %1/&=+?#é").arg(offset);
}

void FakeSite::setMetadata(const QString &accountId, const Json &metadata, qint64 revision)
{
    m_metadata.insert(accountId, Metadata{metadata, revision});
}

void FakeSite::respond(const QByteArray &method, const QByteArray &path, ScriptedResponse response)
{
    m_http.respond(method, path, std::move(response));
}

void FakeSite::respondFor(const QString &accountId, const QByteArray &method, const QByteArray &pathPrefix,
                          ScriptedResponse response)
{
    // Account, method and prefix together identify an override, so a new one replaces the old.
    // Overlapping prefixes are both kept, and route() takes the one added first.
    m_accountAnswers.removeIf([&](const AccountAnswer &answer) {
        return answer.accountId == accountId && answer.method == method && answer.pathPrefix == pathPrefix;
    });
    m_accountAnswers.append(AccountAnswer{accountId, method, pathPrefix, std::move(response)});
}

ScriptedResponse FakeSite::envelope(int status, const Json &data, const QString &message, const Json &extra)
{
    Json body = Json::object();
    body["success"] = status < 300;
    body["data"] = data;
    body["message"] = core::toUtf8(message);
    // The extra members go in last and sit beside "data"; one named "success", "data" or "message"
    // would replace the value set above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body[it.key()] = it.value();
    return ScriptedResponse::json(status, QByteArray::fromStdString(core::jsonDump(body)));
}

ScriptedResponse FakeSite::ok(const Json &data)
{
    return envelope(200, data);
}

void FakeSite::setAppReleases(const Json &releases, const QString &source, bool stale)
{
    // Even an empty release list gives an object with three members, so after this call route() no
    // longer finds it empty and answers the releases path from it.
    m_appReleases = Json{{"releases", releases}, {"source", core::toUtf8(source)}, {"stale", stale}};
}

// The delay matters for the Slow fault alone.
void FakeSite::setAppReleasesFault(ReleasesFault fault, int delayMs)
{
    m_releasesFault = fault;
    m_releasesDelayMs = delayMs;
}

ScriptedResponse FakeSite::appReleases() const
{
    if (m_releasesFault == ReleasesFault::ServerError)
        return failure(503, QStringLiteral("发布目录暂时不可用"));
    Json body = Json{{"success", true}, {"data", m_appReleases}, {"message", ""}};
    const QByteArray text = QByteArray::fromStdString(core::jsonDump(body));
    // The header announces the full length but only half the bytes follow before the connection
    // closes: of 200 bytes, 100 arrive. The status is 200, so a client can notice the fault only
    // from the body.
    if (m_releasesFault == ReleasesFault::CutBody) {
        ScriptedResponse cut(200);
        cut.header("Content-Type", "application/json").header("Content-Length", QByteArray::number(text.size()));
        cut.piece(text.left(text.size() / 2)).closeMidBody();
        return cut;
    }
    ScriptedResponse answer = ScriptedResponse::json(200, text);
    if (m_releasesFault == ReleasesFault::Slow)
        answer.headDelay(m_releasesDelayMs);
    return answer;
}

ScriptedResponse FakeSite::failure(int status, const QString &message)
{
    return envelope(status, nullptr, message);
}

// The match is by prefix: "/api/room/chat" also finds "/api/room/chat/turn", and an empty prefix
// finds every request.
QList<RecordedRequest> FakeSite::requests(const QByteArray &pathPrefix) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : m_http.requests()) {
        if (request.path().startsWith(pathPrefix))
            found.append(request);
    }
    return found;
}

// Empty for a guest, which covers a missing cookie as well as a token that is unknown or has
// expired.
QString FakeSite::sessionAccount(const RecordedRequest &request) const
{
    for (const QByteArray &part : request.header("Cookie").split(';')) {
        // Browsers separate cookies with "; ", so all but the first begin with a space.
        const QByteArray cookie = part.trimmed();
        if (cookie.startsWith(kSessionName))
            return m_sessions.value(QString::fromLatin1(cookie.mid(kSessionName.size())));
    }
    return {};
}

ScriptedResponse FakeSite::answer(const RecordedRequest &request)
{
    // The visitor cookie is added after routing, so errors and overrides carry it too.
    ScriptedResponse response = route(request);
    if (m_visitorCookie)
        response.header("Set-Cookie", "orvessa_visitor=" + *m_visitorCookie + "; Path=/; Max-Age=31536000");
    return response;
}

// The order of the checks matters: the first match answers. Feature fakes return no value for
// paths that are not theirs, and the request moves on to the next.
ScriptedResponse FakeSite::route(const RecordedRequest &request)
{
    const QByteArray path = request.path();
    const QString account = sessionAccount(request);
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    // Overrides come first so that they can replace any endpoint below, login included. An
    // override without an account applies to everyone, guests too; one with an account needs that
    // account's session. It is not used up by answering.
    for (const AccountAnswer &answer : m_accountAnswers) {
        const bool requester = answer.accountId.isEmpty() || (!account.isEmpty() && answer.accountId == account);
        if (requester && answer.method == request.method
            && path.startsWith(answer.pathPrefix))
            return answer.response;
    }
    if (post && path == "/api/auth/login")
        return login(request);
    if (get && path == "/api/app/releases" && !m_appReleases.empty())
        return appReleases();
    if (std::optional<ScriptedResponse> community = m_community.route(request, account, m_users.value(account)))
        return *community;
    if (std::optional<ScriptedResponse> pixelArt = m_pixelGallery.answer(request, account))
        return *pixelArt;
    // A guest has no user record, so the caller is built from null. The last member depends only
    // on whether the admin cookie is present, not on its value.
    const Json user = account.isEmpty() ? Json(nullptr) : m_users.value(account);
    const DeskCaller caller{account, core::jsonText(user, "username"), core::jsonText(user, "role"),
                            request.header("Cookie").contains("orvessa_admin_session=")};
    if (std::optional<ScriptedResponse> desk = m_communityDesk.answer(request, caller))
        return *desk;
    if (std::optional<ScriptedResponse> mail = m_mailDesk.answer(request, caller))
        return *mail;
    if (std::optional<ScriptedResponse> asset = m_assetSite.answer(request, account))
        return *asset;
    if (std::optional<ScriptedResponse> chatroom = m_chatroom.answer(request, account, m_users.value(account)))
        return *chatroom;
    if (get && path == "/api/auth/me") {
        if (account.isEmpty())
            return failure(401, QStringLiteral("请先登录"));
        Json data = Json::object();
        data["user"] = m_users.value(account);
        return ok(data);
    }
    if (post && path == "/api/auth/logout") {
        const QByteArray cookie = request.header("Cookie");
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (cookie.contains(kSessionName + it.key().toLatin1()))
                it = m_sessions.erase(it);
            else
                ++it;
        }
        // An empty value with Max-Age=0 makes the client drop its cookie. A guest gets the same
        // success.
        return ok().header("Set-Cookie", kSessionName + "; Path=/; Max-Age=0");
    }
    if (get && path == "/api/room/chat") {
        if (account.isEmpty())
            return failure(401, QStringLiteral("请先登录"));
        return history(request, account);
    }
    // The events path is left out because room() answers it with a live stream; memory() would
    // take "events" for a record id.
    const bool memories = path == "/api/room/memory" || path.startsWith("/api/room/memory/");
    if (memories && path != "/api/room/memory/events") {
        if (account.isEmpty())
            return failure(401, QStringLiteral("请先登录"));
        return memory(request, account);
    }
    // Games and the live world come before the general room check, because guests may read the
    // leaderboard and the world.
    if (path.startsWith("/api/growth/game/"))
        return game(request, account);
    if (get && path.startsWith("/api/room/world/live/"))
        return ok(m_world);
    if (path.startsWith("/api/room/")) {
        if (account.isEmpty())
            return failure(401, QStringLiteral("请先登录"));
        return room(request, account);
    }
    return failure(404, QStringLiteral("接口不存在"));
}

// An unknown name and a wrong password get the same 401. Each success opens a further session and
// leaves the earlier ones valid.
ScriptedResponse FakeSite::login(const RecordedRequest &request)
{
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    const QString username = core::jsonText(body, "username");
    const QString password = core::jsonText(body, "password");
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        if (core::jsonText(it.value(), "username") != username || m_passwords.value(it.key()) != password)
            continue;
        const QString cookie = openSession(it.key());
        Json data = Json::object();
        data["user"] = it.value();
        return ok(data).header("Set-Cookie", cookie.toLatin1() + "; Path=/; HttpOnly; SameSite=Lax");
    }
    return failure(401, QStringLiteral("用户名或密码错误"));
}

ScriptedResponse FakeSite::history(const RecordedRequest &request, const QString &accountId) const
{
    const QUrlQuery query(QString::fromLatin1(request.query()));
    bool numeric = false;
    const int asked = query.queryItemValue(QStringLiteral("limit")).toInt(&numeric);
    // A missing or unreadable limit means the maximum. Otherwise 500 becomes 100, and 0 gives an
    // empty list.
    const int limit = numeric ? std::clamp(asked, 0, kMaxHistoryRecords) : kMaxHistoryRecords;
    const Json all = records(accountId);
    Json latest = Json::array();
    // The sizes are unsigned, so the comparison must come before the subtraction or a short
    // history would wrap round. With 150 records and limit 100 the copy starts at 50, giving the
    // newest ones, oldest first.
    const size_t from = all.size() > size_t(limit) ? all.size() - size_t(limit) : 0;
    for (size_t i = from; i < all.size(); ++i)
        latest.push_back(all[i]);
    return ok(latest);
}

// The fixed paths "status" and "import" are checked before the rest of the path is read as a
// record id. The list is held by reference, so changes made here are stored at once.
ScriptedResponse FakeSite::memory(const RecordedRequest &request, const QString &accountId)
{
    const QByteArray path = request.path();
    const QByteArray method = request.method;
    const QUrlQuery query(QString::fromUtf8(request.query()));
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    Json &records = m_memories[accountId];
    if (!records.is_array())
        records = Json::array();
    // Gives the position of the first record with that id, or -1, which callers must check before
    // using it as an index.
    const auto indexOf = [&records](const QString &id) -> std::ptrdiff_t {
        for (size_t i = 0; i < records.size(); ++i) {
            if (core::jsonScalarText(records[i].value("id", Json())) == id)
                return std::ptrdiff_t(i);
        }
        return -1;
    };

    if (path == "/api/room/memory/status" && method == "GET") {
        Json data = Json::object();
        data["count"] = records.size();
        // The limit is reported only when one is set, so a client can also be tested against a
        // site that does not name it.
        if (!m_maxContentLength.is_null())
            data["maxContentLength"] = m_maxContentLength;
        return ok(data);
    }
    if (path == "/api/room/memory/import" && method == "POST") {
        // The body names the account the client believes it is using. If the session belongs to
        // another, nothing is imported.
        if (core::jsonText(body, "expectedUserId") != accountId)
            return failure(409, QStringLiteral("账号已切换，请重试"));
        int added = 0;
        for (const Json &record : body.value("records", Json::array())) {
            // Records added in this loop are already found here, so a repeat within one body is
            // skipped too. With "b" stored, importing "a", "b", "a" reports 1.
            if (indexOf(core::jsonScalarText(record.value("id", Json()))) >= 0)
                continue;
            records.push_back(record);
            ++added;
        }
        return ok(Json{{"imported", added}});
    }
    if (path == "/api/room/memory") {
        if (method == "GET") {
            // Full decoding is needed because the default form leaves some characters
            // percent-encoded, and the search would then miss them.
            const QString needle = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
            const QString type = query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
            Json matches = Json::array();
            for (const Json &record : records) {
                if (!type.isEmpty() && core::jsonText(record, "type") != type)
                    continue;
                // The search runs over the record's whole JSON text, so it respects case and also
                // matches member names and other fields. An empty search matches every record.
                if (core::jsonDumpText(record).contains(needle))
                    matches.push_back(record);
            }
            // The offset is held to the number of matches so that the iterators below stay in
            // range. With 5 matches, offset 3 and limit 10 end at 5 and "hasMore" is false; offset
            // 0 and limit 2 end at 2 and it is true. Without a limit the page is empty.
            const size_t offset = std::min<size_t>(query.queryItemValue(QStringLiteral("offset")).toUInt(), matches.size());
            const size_t limit = query.queryItemValue(QStringLiteral("limit")).toUInt();
            const size_t end = std::min(matches.size(), offset + limit);
            return ok(Json{{"items", Json(matches.begin() + std::ptrdiff_t(offset), matches.begin() + std::ptrdiff_t(end))},
                           {"total", matches.size()},
                           {"hasMore", end < matches.size()}});
        }
        if (method == "POST") {
            Json record = body;
            // "captureChat" belongs to the request and is not kept in the record. The id is set
            // afterwards and replaces one the client sent.
            record.erase("captureChat");
            record["id"] = "site-" + std::to_string(m_nextMemory++);
            records.push_back(record);
            return ok(record);
        }
        if (method == "DELETE") {
            if (query.queryItemValue(QStringLiteral("expectedUserId"), QUrl::FullyDecoded) != accountId)
                return failure(409, QStringLiteral("账号已切换，请重试"));
            records = Json::array();
            return ok();
        }
    }
    // sizeof counts the closing zero byte of the literal, hence the minus one: 17 characters are
    // skipped. The id may be percent-encoded in the path.
    const QString id = QUrl::fromPercentEncoding(path.mid(int(sizeof("/api/room/memory/")) - 1));
    const std::ptrdiff_t at = indexOf(id);
    if (at < 0)
        return failure(404, QStringLiteral("记忆不存在"));
    if (method == "GET")
        return ok(records[size_t(at)]);
    // The new body replaces the whole record, so members it leaves out are gone. The id from the
    // path wins over one in the body.
    if (method == "PUT") {
        Json record = body;
        record.erase("captureChat");
        record["id"] = core::toUtf8(id);
        records[size_t(at)] = record;
        return ok(record);
    }
    if (method == "DELETE") {
        records.erase(records.begin() + at);
        return ok();
    }
    return failure(404, QStringLiteral("接口不存在"));
}

} // namespace test_support

namespace test_support {

// route() has already refused guests, so accountId is not empty here.
ScriptedResponse FakeSite::room(const RecordedRequest &request, const QString &accountId)
{
    const QByteArray path = request.path();
    const QByteArray &method = request.method;
    if (method == "POST" && path == "/api/room/chat/turn")
        return storeTurn(parsedBody(request), accountId);
    if (method == "POST" && path == "/api/room/chat/images")
        return storeImage(parsedBody(request), accountId);
    if (method == "DELETE" && path == "/api/room/chat") {
        m_records.remove(accountId);
        return ok();
    }
    if (method == "PUT" && path.startsWith("/api/room/chat/turn/")) {
        const QString turnId = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(int(sizeof("/api/room/chat/turn/") - 1))));
        return editTurn(turnId, parsedBody(request), accountId);
    }
    if (method == "GET" && path == "/api/room/memory/events") {
        // This call creates the channel if there is none yet; without it the lookup in the next
        // line could hand a null pointer to the stream.
        events(accountId);
        return ScriptedResponse::live(m_events.value(accountId));
    }
    if (path == "/api/room/diary/metadata")
        return metadataAnswer(request, accountId);
    if (path == "/api/room/diary" || path == "/api/room/diary/sync")
        return diary(request, accountId);
    return failure(404, QStringLiteral("接口不存在"));
}

// Changes a turn only if the client's view of it is current: both old messages must equal the
// stored ones, otherwise it answers 409.
ScriptedResponse FakeSite::editTurn(const QString &turnId, const Json &body, const QString &accountId)
{
    Json &list = m_records[accountId];
    Json *user = nullptr;
    Json *assistant = nullptr;
    // The pointers lead into the list itself, so it must not grow or shrink until both messages
    // are written. A record whose role is not "user" counts as the assistant's.
    for (Json &r : list) {
        if (core::jsonScalarText(core::jsonMember(r, "turnId")) != turnId)
            continue;
        (core::isText(core::jsonMember(r, "role"), "user") ? user : assistant) = &r;
    }
    if (!user || !assistant)
        return failure(404, QStringLiteral("对话不存在"));
    // Both messages are compared before either is written, so a conflict leaves the turn as it
    // was.
    if ((*user)["content"] != core::jsonMember(body, "expectedUserMessage")
        || (*assistant)["content"] != core::jsonMember(body, "expectedAssistantMessage"))
        return failure(409, QStringLiteral("对话已在其他设备修改"));
    (*user)["content"] = core::jsonMember(body, "userMessage");
    (*assistant)["content"] = core::jsonMember(body, "assistantMessage");
    return ok(Json{{"turnId", core::toUtf8(turnId)}});
}

ScriptedResponse FakeSite::storeTurn(const Json &body, const QString &accountId)
{
    const QString turnId = core::jsonScalarText(core::jsonMember(body, "turnId"));
    if (turnId.isEmpty())
        return failure(400, QStringLiteral("缺少 turnId"));
    // One time is taken for both records, so the question and its answer carry the same
    // "createdAt".
    const Json createdAt = core::toUtf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    Json user = messageRecord(turnId, "user", core::jsonMember(body, "userMessage"), createdAt);
    const QString imageId = core::jsonScalarText(core::jsonMember(body, "imageId"));
    // The image must have been stored earlier for the same account. The check comes before the
    // list is touched, so a refused turn changes nothing.
    if (!imageId.isEmpty()) {
        const Json stored = image(accountId, imageId);
        if (stored.is_null())
            return failure(400, QStringLiteral("图片不存在"));
        user["image"] = stored;
    }
    const Json assistant = messageRecord(turnId, "assistant", core::jsonMember(body, "assistantMessage"), createdAt);

    Json &list = m_records[accountId];
    if (!list.is_array())
        list = Json::array();
    // The list is rebuilt without earlier records of this turn. Sending a turn twice therefore
    // replaces it and moves it to the end instead of doubling it.
    Json kept = Json::array();
    for (const Json &r : list) {
        if (core::jsonScalarText(core::jsonMember(r, "turnId")) != turnId)
            kept.push_back(r);
    }
    kept.push_back(std::move(user));
    kept.push_back(assistant);
    list = std::move(kept);
    return ok(Json{{"turnId", core::toUtf8(turnId)}});
}

// Only the start of the data URL is checked and the picture itself is not kept. The record gets a
// path made from the new id, and a later storeTurn() refers to it by that id.
ScriptedResponse FakeSite::storeImage(const Json &body, const QString &accountId)
{
    const QString dataUrl = core::jsonScalarText(core::jsonMember(body, "dataUrl"));
    if (!dataUrl.startsWith(QStringLiteral("data:image/")))
        return failure(400, QStringLiteral("图片格式无效"));
    const QString id = QStringLiteral("img-%1").arg(m_nextImage++);
    Json stored = Json::object();
    stored["id"] = core::toUtf8(id);
    stored["name"] = core::jsonMember(body, "name");
    stored["url"] = "/uploads/room/" + core::toUtf8(id) + ".png";
    stored["turnId"] = core::jsonMember(body, "turnId");
    m_images[accountId].insert(id, stored);
    return ok(stored);
}

// Reading a page needs no "expectedUserId"; whatever else arrives here must name the session's
// account, or it gets 409 before its method is looked at.
ScriptedResponse FakeSite::diary(const RecordedRequest &request, const QString &accountId)
{
    if (request.method == "GET" && request.path() == "/api/room/diary")
        return diaryPage(request, accountId);
    const Json body = parsedBody(request);
    if (core::jsonScalarText(core::jsonMember(body, "expectedUserId")) != accountId)
        return failure(409, QStringLiteral("账号已切换"));
    if (request.method == "DELETE" && request.path() == "/api/room/diary") {
        // Clearing the diary turns each row into a deletion mark instead of dropping it, so a
        // client that pages through later learns what was deleted.
        for (const Json &row : diaryRows(accountId))
            putDiary(accountId, core::jsonScalarText(row["diaryId"]), nullptr);
        return ok();
    }
    if (request.method == "POST" && request.path() == "/api/room/diary/sync") {
        // Entries are stored before deletions are applied, so an id found in both lists ends up
        // deleted.
        for (const Json &entry : core::jsonRows(core::jsonMember(body, "entries")))
            putDiary(accountId, core::jsonScalarText(core::jsonMember(entry, "diaryId")), entry);
        for (const Json &id : core::jsonRows(core::jsonMember(body, "deletedIds")))
            putDiary(accountId, core::jsonScalarText(id), nullptr);
        return ok();
    }
    return failure(404, QStringLiteral("接口不存在"));
}

// Without a cursor the first page is given. An offset beyond the rows gives an empty page and no
// further cursor.
ScriptedResponse FakeSite::diaryPage(const RecordedRequest &request, const QString &accountId) const
{
    int offset = 0;
    const QUrlQuery query(QString::fromLatin1(request.query()));
    if (query.hasQueryItem(QStringLiteral("cursor"))) {
        // The mirror of diaryCursor(), anchored at both ends so that a cursor damaged on its way
        // does not match. The number captured is the row to start from.
        static const QRegularExpression form(QStringLiteral("^page (\\d+)/&=\\+\\?#é$"));
        const QRegularExpressionMatch match = form.match(query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded));
        if (!match.hasMatch())
            return failure(400, QStringLiteral("游标无效"));
        offset = match.captured(1).toInt();
    }
    const Json rows = diaryRows(accountId);
    Json page = Json::array();
    for (size_t i = size_t(offset); i < rows.size() && page.size() < size_t(m_diaryPageSize); ++i)
        page.push_back(rows[i]);
    const size_t next = size_t(offset) + page.size();
    Json data = Json::object();
    // The account must have been added with addAccount(), since at() throws for an unknown user.
    data["userId"] = m_users.value(accountId).at("id");
    data["entries"] = std::move(page);
    // An empty cursor marks the last page. With 5 rows and a page size of 2 the pages start at 0,
    // 2 and 4, and the third ends at 5 and so gives none.
    data["nextCursor"] = next < rows.size() ? core::toUtf8(diaryCursor(int(next))) : "";
    return ok(data);
}

ScriptedResponse FakeSite::metadataAnswer(const RecordedRequest &request, const QString &accountId)
{
    // The lookup creates an entry for an account without one, so a first read or write needs no
    // setup of the metadata.
    Metadata &stored = m_metadata[accountId];
    if (request.method == "GET") {
        Json data = Json::object();
        data["userId"] = m_users.value(accountId).at("id");
        data["revision"] = stored.revision;
        data["metadata"] = stored.document;
        return ok(data);
    }
    if (request.method != "PUT")
        return failure(404, QStringLiteral("接口不存在"));
    const Json body = parsedBody(request);
    if (core::jsonScalarText(core::jsonMember(body, "expectedUserId")) != accountId)
        return failure(409, QStringLiteral("账号已切换"));
    // Guards against overwriting another device's change. At revision 3 a write expecting 3 is
    // stored and answers 4; a second one still expecting 3 gets 409. The values are compared as
    // JSON, so the text "3" does not match the number.
    if (core::jsonMember(body, "expectedRevision") != Json(stored.revision))
        return failure(409, QStringLiteral("人设已在其他设备更新"));
    stored.document = core::jsonMap(core::jsonMember(body, "metadata"));
    ++stored.revision;
    return ok(Json{{"revision", stored.revision}});
}

ScriptedResponse FakeSite::game(const RecordedRequest &request, const QString &account)
{
    // The score is the account's best so far. The rank is not worked out against other players: it
    // is 1 once there is a score and 0 before.
    const auto standing = [&] {
        const QList<qint64> scores = m_gameScores.value(account);
        const qint64 best = scores.isEmpty() ? 0 : *std::max_element(scores.begin(), scores.end());
        return Json{{"score", best}, {"rank", scores.isEmpty() ? 0 : 1}};
    };
    if (request.method == "POST" && request.path() == "/api/growth/game/score") {
        if (account.isEmpty())
            return failure(401, QStringLiteral("请先登录"));
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        const Json &score = core::jsonMember(body, "score");
        // Text such as "12" and fractions such as 12.5 are refused, and nothing is recorded.
        if (!score.is_number_integer())
            return failure(400, QStringLiteral("成绩无效"));
        m_gameScores[account].append(score.get<qint64>());
        // The standing is worked out after the score was added, so it already includes it.
        return ok(Json{{"current", standing()}});
    }
    if (request.method == "GET" && request.path() == "/api/growth/game/leaderboard") {
        const QUrlQuery query(QString::fromUtf8(request.query()));
        // The entries are the same for each page asked for; the page number is only echoed, as 0
        // when it is missing.
        Json data{{"entries", m_leaderboard},
                  {"page", query.queryItemValue(QStringLiteral("page")).toInt()},
                  {"totalPages", m_leaderboardPages}};
        // Guests may read the board but have no standing, so "current" is left out for them.
        if (!account.isEmpty())
            data["current"] = standing();
        return ok(data);
    }
    return failure(404, QStringLiteral("接口不存在"));
}

} // namespace test_support
