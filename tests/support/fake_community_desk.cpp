/*
 * Plays the closed-test sign-up, the account deletion requests and the administrators' workbench
 * over both, all on the same in-memory rows. answer() picks the area by path, checks the caller's
 * rights for the workbench and applies the delay. A deletion request goes from pending to
 * processing to completed, or from pending to cancelled, and completion needs removeAccount() to
 * have run first. Rows filed here also carry an internal "owner" field, which ties them to their
 * account after "user_id" is gone and is stripped from the answers.
 */
#include "fake_community_desk.h"

#include <QUrl>
#include <QUrlQuery>

namespace test_support {

namespace {

using core::Json;

ScriptedResponse deskEnvelope(int status, Json data, const QString &message = {})
{
    Json body = Json::object();
    // Success follows from the status alone: 200 gives true, while 400, 401, 403, 404 and 409 give
    // false.
    body["success"] = status < 300;
    body["data"] = std::move(data);
    body["message"] = core::toUtf8(message);
    return ScriptedResponse::json(status, QByteArray::fromStdString(core::jsonDump(body)));
}

QString deskQuery(const RecordedRequest &request, const QString &key)
{
    // QUrlQuery leaves a plus sign as it is, so it is turned into an encoded space first: "a+b"
    // reads as "a b". An encoded plus, "%2B", is untouched by this and still decodes to a plus.
    QUrlQuery query(QString::fromUtf8(request.query()).replace(u'+', QStringLiteral("%20")));
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// A value that isn't a string reads as empty text, so callers can compare fields without checking
// their type.
QString deskText(const Json &row, const char *key)
{
    const Json &value = core::jsonMember(row, key);
    return value.is_string() ? core::fromUtf8(value.get<std::string>()) : QString();
}

Json deskBody(const RecordedRequest &request)
{
    // The parser throws on an empty or malformed body. Null is returned instead, which matters
    // because adminApplications() parses the body of its GET requests too.
    try {
        return Json::parse(request.body.toStdString());
    } catch (...) {
        return nullptr;
    }
}

// The one path segment after prefix, decoded, and what follows it.
std::pair<QString, QByteArray> deskSegment(const QByteArray &rest)
{
    // The search starts at 1 to step over the leading slash: "/app-3/invite" gives "app-3" and
    // "/invite", and "/app-3" gives "app-3" and nothing. The cut is made before decoding, so an
    // encoded slash stays inside the id.
    const qsizetype slash = rest.indexOf('/', 1);
    const QByteArray raw = slash < 0 ? rest.mid(1) : rest.mid(1, slash - 1);
    return {QUrl::fromPercentEncoding(raw), slash < 0 ? QByteArray() : rest.mid(slash)};
}

} // namespace

QString FakeCommunityDesk::addApplication(Json application)
{
    // An id or status given by the test is kept; only absent ones are filled in. The counter is
    // shared with the deletion requests, so numbers may skip within either list.
    if (!application.contains("id"))
        application["id"] = core::toUtf8(QStringLiteral("app-%1").arg(m_nextId++));
    if (!application.contains("status"))
        application["status"] = "pending";
    m_applications.push_back(application);
    return deskText(application, "id");
}

// Only "user_id" goes; the rows and their "owner" stay. The missing field is what adminDeletions()
// takes as proof that the account no longer exists.
void FakeCommunityDesk::removeAccount(const QString &accountId)
{
    for (Json &row : m_deletions) {
        if (deskText(row, "user_id") == accountId)
            row.erase("user_id");
    }
}

// Returns a pointer into m_deletions so that callers can change the status in place. It is null
// for an unknown id and must not be used after a row is added.
Json *FakeCommunityDesk::findDeletion(const QString &id)
{
    for (Json &row : m_deletions) {
        if (deskText(row, "id") == id)
            return &row;
    }
    return nullptr;
}

// Points into m_applications, or is null for an unknown id. The DELETE branch of
// adminApplications() also works out the row's index from this pointer.
Json *FakeCommunityDesk::findApplication(const QString &id)
{
    for (Json &row : m_applications) {
        if (deskText(row, "id") == id)
            return &row;
    }
    return nullptr;
}

Json FakeCommunityDesk::page(const Json &rows, const RecordedRequest &request)
{
    // Pages are this small so that a few rows are enough to exercise paging.
    const int size = 2;
    // A missing, unreadable or negative page number becomes page 1. A number past the end is
    // echoed back with no items.
    const int number = std::max(1, deskQuery(request, QStringLiteral("page")).toInt());
    Json items = Json::array();
    for (int index = (number - 1) * size; index < int(rows.size()) && index < number * size; ++index)
        items.push_back(rows[index]);
    // Rounds up: 5 rows give (5 + 1) / 2 = 3 pages, the last with one row. An empty list still
    // counts as one page.
    const int pages = std::max(1, (int(rows.size()) + size - 1) / size);
    return Json{{"items", items}, {"total", rows.size()}, {"page", number}, {"totalPages", pages}};
}

std::optional<ScriptedResponse> FakeCommunityDesk::answer(const RecordedRequest &request, const DeskCaller &caller)
{
    const QByteArray path = request.path();
    std::optional<ScriptedResponse> response;
    if (path == "/api/play-testing") {
        response = request.method == "GET" ? standing() : apply(deskBody(request));
    } else if (path == "/api/account-deletion" || path.startsWith("/api/account-deletion/")) {
        response = ownDeletion(request, caller);
    } else if (path.startsWith("/api/admin/play-testing") || path.startsWith("/api/admin/account-deletions")) {
        // The administrator cookie is enough by itself, with no account or role needed.
        const bool entitled = caller.adminCookie || caller.role == u"super_admin";
        // Guests are sorted out before the rights check, so they get 401 and a signed-in account
        // without the role gets 403.
        if (caller.accountId.isEmpty() && !caller.adminCookie)
            response = deskEnvelope(401, nullptr, QStringLiteral("请先登录"));
        else if (!entitled)
            response = deskEnvelope(403, nullptr, QStringLiteral("仅超级管理员可操作"));
        else if (path.startsWith("/api/admin/play-testing"))
            response = adminApplications(request, path.mid(int(qstrlen("/api/admin/play-testing"))));
        else
            response = adminDeletions(request, path.mid(int(qstrlen("/api/admin/account-deletions"))));
    }
    // Refusals are delayed like any other answer; a path outside the desk has no response to
    // delay.
    if (response && m_delayMs > 0)
        response->headDelay(m_delayMs);
    return response;
}

ScriptedResponse FakeCommunityDesk::standing() const
{
    return deskEnvelope(200, m_standing);
}

ScriptedResponse FakeCommunityDesk::apply(const Json &body)
{
    // Any text in "website" makes the form invalid, and "consent" has to be a real boolean, not a
    // string or a number.
    if (!body.is_object() || deskText(body, "website") != QString() || !core::jsonMember(body, "consent").is_boolean())
        return deskEnvelope(400, nullptr, QStringLiteral("报名信息无效"));
    // The flag is read from the standing set by the test, not from the workbench's m_settings.
    const Json &open = core::jsonMember(m_standing, "registrationOpen");
    if (!open.is_boolean() || !open.get<bool>())
        return deskEnvelope(409, nullptr, QStringLiteral("报名暂未开放"));
    // The form's camelCase names become the snake_case names of the stored row. addApplication()
    // supplies the id and the pending status.
    addApplication(Json{{"email", body["email"]}, {"device", body["device"]}, {"android_version", body["androidVersion"]},
                        {"created_at", "2026-12-01T08:00:00.000Z"}, {"consent_version", body["consentVersion"]}});
    return deskEnvelope(200, Json{{"received", true}});
}

ScriptedResponse FakeCommunityDesk::ownDeletion(const RecordedRequest &request, const DeskCaller &caller)
{
    if (caller.accountId.isEmpty())
        return deskEnvelope(401, nullptr, QStringLiteral("请先登录"));
    const QByteArray path = request.path();
    Json *latest = nullptr;
    // There is no early exit: rows are stored oldest first, so the last match is the account's
    // newest request.
    for (Json &row : m_deletions) {
        // Both fields are tried because a row added by the test may carry only "user_id", while
        // one whose account was removed has only "owner".
        if (deskText(row, "user_id") == caller.accountId || deskText(row, "owner") == caller.accountId)
            latest = &row;
    }
    // Takes the row by value, so erasing "owner" leaves the stored row as it was.
    const auto shown = [](Json row) {
        row.erase("owner");
        return row;
    };
    if (request.method == "GET" && path == "/api/account-deletion/me")
        return deskEnvelope(200, latest ? shown(*latest) : Json(nullptr));
    if (request.method == "POST" && path == "/api/account-deletion") {
        const Json body = deskBody(request);
        if (deskText(body, "confirmation") != u"DELETE_ACCOUNT" || deskText(body, "policyVersion").isEmpty())
            return deskEnvelope(400, nullptr, QStringLiteral("请确认注销申请"));
        // Only an open request blocks a new one; after a cancelled or completed request the
        // account may file again.
        if (latest && (deskText(*latest, "status") == u"pending" || deskText(*latest, "status") == u"processing"))
            return deskEnvelope(409, nullptr, QStringLiteral("已有处理中的注销申请"));
        const QString id = m_nextDeletionId.isEmpty() ? QStringLiteral("del-%1").arg(m_nextId++) : m_nextDeletionId;
        // The preset id serves one request, and the next falls back to the "del-" counter.
        m_nextDeletionId.clear();
        m_deletions.push_back(Json{{"id", core::toUtf8(id)},
                                   {"status", "pending"},
                                   {"username", core::toUtf8(caller.username)},
                                   {"email", core::toUtf8(caller.username + QStringLiteral("@mail.example"))},
                                   {"requested_at", "2026-12-01T08:00:00.000Z"},
                                   {"due_at", core::toUtf8(m_dueAt)},
                                   {"user_id", core::toUtf8(caller.accountId)},
                                   {"owner", core::toUtf8(caller.accountId)},
                                   {"policy_version", body["policyVersion"]},
                                   {"resolution", ""}});
        return deskEnvelope(200, shown(m_deletions.back()));
    }
    // "/api/account-deletion/del-1/cancel" leaves "/del-1/cancel", which splits into "del-1" and
    // "/cancel".
    const auto [id, rest] = deskSegment(path.mid(int(qstrlen("/api/account-deletion"))));
    Json *row = findDeletion(id);
    if (request.method == "POST" && rest == "/cancel") {
        // Someone else's request gets the same 404 as an unknown id, so the answer doesn't reveal
        // that it exists.
        if (!row || deskText(*row, "owner") != caller.accountId)
            return deskEnvelope(404, nullptr, QStringLiteral("申请不存在"));
        // Once processing has begun the request can't be withdrawn.
        if (deskText(*row, "status") != u"pending")
            return deskEnvelope(409, nullptr, QStringLiteral("申请已在处理，无法撤回"));
        (*row)["status"] = "cancelled";
        return deskEnvelope(200, shown(*row));
    }
    return deskEnvelope(404, nullptr, QStringLiteral("接口不存在"));
}

ScriptedResponse FakeCommunityDesk::adminDeletions(const RecordedRequest &request, const QByteArray &rest)
{
    if (request.method == "GET" && rest.isEmpty()) {
        const QString status = deskQuery(request, QStringLiteral("status"));
        Json rows = Json::array();
        // Each row is copied, so removing "owner" for the list doesn't touch the stored one.
        for (Json row : m_deletions) {
            if (status.isEmpty() || deskText(row, "status") == status) {
                row.erase("owner");
                rows.push_back(row);
            }
        }
        return deskEnvelope(200, page(rows, request));
    }
    const auto [id, action] = deskSegment(rest);
    Json *row = findDeletion(id);
    if (!row)
        return deskEnvelope(404, nullptr, QStringLiteral("申请不存在"));
    if (request.method == "POST" && action == "/status") {
        const Json body = deskBody(request);
        const QString next = deskText(body, "status");
        const QString now = deskText(*row, "status");
        // The allowed steps are pending to processing and processing to completed. Others, such as
        // pending straight to completed, end in the 409 below.
        if (next == u"processing" && now == u"pending") {
            (*row)["status"] = "processing";
        } else if (next == u"completed" && now == u"processing") {
            // The account has to be gone before its request can be closed, so a test calls
            // removeAccount() between the two steps.
            if (row->contains("user_id"))
                return deskEnvelope(409, nullptr, QStringLiteral("账号仍存在"));
            // The checklist needs exactly 8 entries, and the resolution at least 10 characters
            // after trimming, so padding with spaces doesn't help.
            if (core::jsonMember(body, "checklist").size() != 8 || deskText(body, "resolution").trimmed().size() < 10)
                return deskEnvelope(400, nullptr, QStringLiteral("清单不完整"));
            (*row)["status"] = "completed";
            (*row)["resolution"] = body["resolution"];
        } else {
            return deskEnvelope(409, nullptr, QStringLiteral("状态无法变更"));
        }
        return deskEnvelope(200, nullptr);
    }
    return deskEnvelope(404, nullptr, QStringLiteral("接口不存在"));
}

ScriptedResponse FakeCommunityDesk::adminApplications(const RecordedRequest &request, const QByteArray &rest)
{
    const Json body = deskBody(request);
    if (request.method == "GET" && rest.isEmpty()) {
        const QString status = deskQuery(request, QStringLiteral("status"));
        const QString search = deskQuery(request, QStringLiteral("search"));
        Json rows = Json::array();
        for (const Json &row : m_applications) {
            // Here "all" lifts the status filter, unlike the deletion list, where an empty status
            // does. The search is case-sensitive and matches part of the email or the device.
            if ((status == u"all" || deskText(row, "status") == status)
                && (search.isEmpty() || deskText(row, "email").contains(search) || deskText(row, "device").contains(search)))
                rows.push_back(row);
        }
        return deskEnvelope(200, page(rows, request));
    }
    // Fixed paths are handled before the id is split off, or "settings" would be looked up as an
    // application. For methods other than GET the comma expression stores the new settings first
    // and then answers.
    if (rest == "/settings")
        return request.method == "GET" ? deskEnvelope(200, m_settings)
                                       : (m_settings = Json{{"registrationOpen", body["registrationOpen"]}, {"joinUrl", body["joinUrl"]}},
                                          deskEnvelope(200, nullptr));
    if (rest == "/invitation-settings") {
        if (request.method == "GET")
            return deskEnvelope(200, Json{{"actionUrl", core::toUtf8(m_invitationLink)}});
        // The sender must name the link it last saw. If two editors both start from link A and one
        // saves B, the other still sends A and gets 409 instead of overwriting B.
        if (deskText(body, "previousActionUrl") != m_invitationLink)
            return deskEnvelope(409, nullptr, QStringLiteral("邀请链接已被修改"));
        m_invitationLink = deskText(body, "actionUrl");
        return deskEnvelope(200, nullptr);
    }
    if (request.method == "GET" && rest == "/export") {
        // The export lists the emails of all applications, whatever status or search the workbench
        // shows, with CRLF line ends.
        QByteArray csv = "email\r\n";
        for (const Json &row : m_applications)
            csv += deskText(row, "email").toUtf8() + "\r\n";
        return ScriptedResponse::text(200, csv, "text/csv; charset=utf-8");
    }
    const auto [id, action] = deskSegment(rest);
    Json *row = findApplication(id);
    if (!row)
        return deskEnvelope(404, nullptr, QStringLiteral("申请不存在"));
    if (request.method == "DELETE" && action.isEmpty()) {
        if (deskText(body, "confirmation") != u"DELETE_APPLICATION")
            return deskEnvelope(400, nullptr, QStringLiteral("请确认删除"));
        // The distance from the first element gives the index to erase: a row two places after the
        // first is begin() + 2.
        m_applications.erase(m_applications.begin() + (row - &m_applications[0]));
        return deskEnvelope(200, nullptr);
    }
    if (request.method == "GET" && action == "/invitation-preview") {
        // The text is built from the current link, so a preview fetched after the link changes
        // shows the new one.
        return deskEnvelope(200, Json{{"applicationId", (*row)["id"]}, {"email", (*row)["email"]}, {"subject", "汐珀空间测试邀请"},
                                  {"track", "closed"}, {"text", core::toUtf8(QStringLiteral("加入测试：") + m_invitationLink)},
                                  {"actionUrl", core::toUtf8(m_invitationLink)}, {"configured", true},
                                  {"delivery", core::jsonMember(*row, "delivery")}, {"version", 3}, {"attemptId", "try-1"}});
    }
    if (request.method == "POST" && action == "/invite") {
        if (deskText(body, "confirmation") != u"SEND_PLAY_INVITATION")
            return deskEnvelope(400, nullptr, QStringLiteral("请确认发送"));
        // Read before the delivery is overwritten below; otherwise even the first invitation would
        // report that it had already been sent.
        const bool already = deskText(core::jsonMember(*row, "delivery"), "status") == u"sent";
        (*row)["status"] = "invited";
        (*row)["delivery"] = Json{{"status", "sent"}, {"result", "已发送"}};
        return deskEnvelope(200, Json{{"alreadySent", already}, {"delivery", (*row)["delivery"]}});
    }
    return deskEnvelope(404, nullptr, QStringLiteral("接口不存在"));
}

} // namespace test_support
