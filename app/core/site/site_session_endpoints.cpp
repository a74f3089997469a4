/*
 * Signs in and out of the site, reads and uploads the room's chat and sends letters for
 * translation. The endpoint methods are coroutines that await one call on the shared client, then
 * check the JSON or hand it to a static converter. The cookie jar is shared state: authenticate
 * empties it before its call and ends with either the new session or the old one in it, and logout
 * clears it once the call has succeeded.
 */
#include "core/site/site_session_endpoints.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/site/site_client.h"
#include "core/site/site_cookie_jar.h"
#include "core/site/site_transport.h"

#include <QHash>

#include <algorithm>

namespace core {

SiteSessionEndpoints::SiteSessionEndpoints(SiteClient &client, SiteCookieJar &cookies, const SiteTransport &transport)
    : m_client(client)
    , m_cookies(cookies)
    , m_transport(transport)
{
}

Account SiteSessionEndpoints::accountFrom(const Json &data)
{
    const Json &user = jsonMember(data, "user").is_null() ? data : jsonMember(data, "user");
    // A user object without "id" or "username" would become an account named "null" that
    // every such session shares: treat it as a malformed reply.
    const Json &id = jsonMember(user, "id");
    const Json &username = jsonMember(user, "username");
    if (id.is_null() || username.is_null())
        throw FormatError(QStringLiteral("站点返回的账号信息不完整"));
    Account account;
    account.id = jsonScalarText(id);
    account.username = jsonScalarText(username);
    // The members from here on are optional and do not fail the reply: a missing role becomes
    // "user", and so does a scope other than the exact string "admin".
    const Json &role = jsonMember(user, "role");
    account.role = role.is_null() ? QStringLiteral("user") : jsonScalarText(role);
    account.scope = jsonMember(user, "scope") == Json("admin") ? QStringLiteral("admin") : QStringLiteral("user");
    account.nickname = jsonScalarText(jsonMember(user, "nickname"));
    account.avatar = jsonScalarText(jsonMember(user, "avatar"));
    return account;
}

QCoro::Task<Account> SiteSessionEndpoints::authenticate(QString siteUrl, Json body, QString path)
{
    // The jar is emptied first, so that the session test after the reply cannot pass on the old
    // cookie.
    SiteCookieJar::SessionState previous = m_cookies.clearSession();
    std::exception_ptr failure;
    try {
        const Json reply = co_await m_client.data(siteUrl, QStringLiteral("POST"), path, body);
        const Account account = accountFrom(reply);
        // A valid account without a session cookie would leave later calls signed out, so it
        // counts as a failure and takes the same way through the restore below.
        if (!m_cookies.session())
            throw ApiFailure(QStringLiteral("站点未返回会话，请检查服务地址"));
        co_return account;
    } catch (...) {
        // Holding the exception lets one restore serve the failed call, the malformed account and
        // the missing session alike, before the caller sees the error.
        failure = std::current_exception();
    }
    m_cookies.restoreSession(std::move(previous));
    std::rethrow_exception(failure);
}

QCoro::Task<Account> SiteSessionEndpoints::me(QString siteUrl)
{
    co_return accountFrom(co_await m_client.data(siteUrl, QStringLiteral("GET"), QStringLiteral("/api/auth/me")));
}

QCoro::Task<void> SiteSessionEndpoints::logout(QString siteUrl)
{
    co_await m_client.data(siteUrl, QStringLiteral("POST"), QStringLiteral("/api/auth/logout"));
    // Reached only when the call succeeded; if it throws, the session stays in the jar.
    m_cookies.replaceSession(std::nullopt);
}

// Records that share a turnId fold into one group, and a record without one is grouped under its
// own id. For example, a user record "hi" and an assistant record "hello", both with turnId "t1",
// give one ChatTurn "t1" holding both texts.
QList<ChatTurn> SiteSessionEndpoints::turnsFromHistory(const Json &records)
{
    // QHash has no stable order, so this list keeps the turns in the order their first records
    // arrived.
    QStringList order;
    QHash<QString, Json> groups;
    for (const Json &record : records) {
        const Json &turnId = jsonMember(record, "turnId");
        const QString key = jsonScalarText(turnId.is_null() ? jsonMember(record, "id") : turnId);
        if (!groups.contains(key)) {
            Json group = Json::object();
            group["id"] = toUtf8(key);
            // The first record of a turn fixes its time; later ones do not change it.
            group["createdAt"] = jsonMember(record, "createdAt");
            groups.insert(key, group);
            order.append(key);
        }
        Json &group = groups[key];
        const std::string role = toUtf8(jsonScalarText(jsonMember(record, "role")));
        // The role itself is the member name, so a second record of the same role in a turn
        // replaces the first one's content.
        group[role] = jsonMember(record, "content");
        if (const Json &image = jsonMember(record, "image"); image.is_object())
            group["image"] = image;
        if (const Json &details = jsonMember(record, "deepseek"); details.is_object()) {
            if (!group.contains("deepseek"))
                group["deepseek"] = Json::object();
            group["deepseek"][role] = details;
        }
    }
    QList<ChatTurn> turns;
    for (const QString &key : order) {
        const Json &group = groups[key];
        const Json &assistant = jsonMember(group, "assistant");
        // A turn without an assistant text is dropped, so a lone user message does not appear in
        // the result.
        if (!assistant.is_string())
            continue;
        ChatTurn::Fields f;
        f.id = key;
        f.user = jsonScalarText(jsonMember(group, "user"));
        f.assistant = fromUtf8(assistant.get_ref<const std::string &>());
        const Json &created = jsonMember(group, "createdAt");
        const auto parsed = created.is_string() ? DateTimeValue::parseIso8601(fromUtf8(created.get<std::string>()))
                                                : std::nullopt;
        // A missing or unparsable time falls back to the epoch instead of losing the turn.
        f.createdAt = parsed.value_or(DateTimeValue::localFromMicroseconds(0));
        if (const Json &image = jsonMember(group, "image"); image.is_object())
            f.image = image;
        if (const Json &details = jsonMember(group, "deepseek"); details.is_object())
            f.deepseek = details;
        turns.append(ChatTurn(std::move(f)));
    }
    return turns;
}

QCoro::Task<QList<ChatTurn>> SiteSessionEndpoints::history(QString siteUrl)
{
    const Json records = co_await m_client.data(siteUrl, QStringLiteral("GET"), QStringLiteral("/api/room/chat?limit=100"));
    if (!records.is_array())
        throw FormatError(QStringLiteral("站点会话记录格式异常"));
    co_return turnsFromHistory(records);
}

Json SiteSessionEndpoints::turnUpload(const ChatTurn &turn)
{
    const bool local = turn.memorySource() == u"local";
    Json body = Json::object();
    body["turnId"] = toUtf8(turn.id());
    if (turn.deepseek())
        body["deepseek"] = *turn.deepseek();
    body["userMessage"] = toUtf8(turn.user());
    body["assistantMessage"] = toUtf8(turn.assistant());
    // A turn with local memory is uploaded with memory off, whatever its own flag says.
    body["memoryEnabled"] = local ? false : turn.isMemoryEnabled();
    if (local)
        body["memorySource"] = "local";
    if (turn.image()) {
        const Json &id = jsonMember(*turn.image(), "id");
        if (!id.is_null())
            body["imageId"] = id;
    }
    if (turn.user().isEmpty())
        body["opener"] = true;
    return body;
}

QCoro::Task<void> SiteSessionEndpoints::saveTurn(QString siteUrl, ChatTurn turn)
{
    co_await m_client.data(siteUrl, QStringLiteral("POST"), QStringLiteral("/api/room/chat/turn"), turnUpload(turn));
}

QCoro::Task<QStringList> SiteSessionEndpoints::translatePrivate(QString siteUrl, QStringList texts)
{
    // The limits are checked before anything is sent: a production host, one to eight texts, at
    // most 2000 UTF-16 units in each. Eight texts of 2000 pass; a ninth text or a 2001st unit
    // refuses the whole list.
    const bool allowed = m_transport.isProductionHost(endpointUri(siteUrl)) && !texts.isEmpty() && texts.size() <= 8
        && std::all_of(texts.cbegin(), texts.cend(), [](const QString &text) { return text.size() <= 2000; });
    if (!allowed)
        throw ApiFailure(QStringLiteral("无法翻译这封来信"));
    Json body = Json::object();
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(toUtf8(text));
    body["texts"] = list;
    body["private"] = true;
    SiteRequestOptions options;
    options.privateTranslation = true;
    const Json reply = co_await m_client.request(siteUrl, QStringLiteral("POST"), QStringLiteral("/en-translate-private"), body, options);
    const Json &translations = jsonMember(reply, "translations");
    const QString invalid = QStringLiteral("翻译响应无效");
    // The translations carry no keys, so position is their only link to texts, and a list of
    // another length is refused as a whole.
    if (!translations.is_array() || translations.size() != size_t(texts.size()))
        throw ApiFailure(invalid);
    QStringList result;
    for (const Json &item : translations) {
        if (!item.is_string())
            throw ApiFailure(invalid);
        result.append(fromUtf8(item.get<std::string>()));
    }
    co_return result;
}

} // namespace core
