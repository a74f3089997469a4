/*
 * Plays the administrator's mail campaign interface over campaigns and users held as JSON arrays.
 * Requests enter through answer, which checks the path, then the administrator cookie, then the
 * routes without a campaign, and only then looks up the campaign named in the path. A preview
 * creates the draft that sending, cancelling and the detail page later refer to by id. Sending
 * only changes the campaign's status: no mail leaves, and the recipient rows stay as they were, so
 * tests supply delivery results through addCampaign.
 */
#include "fake_mail_desk.h"

#include "fake_site.h"

#include <QUrl>
#include <QSet>
#include <QUrlQuery>

namespace test_support {

namespace {

using core::Json;

// Rows on one detail page, and also the most recipients a preview shows. The recipient search uses
// m_pageSize instead.
constexpr int kDetailPage = 20;

QString queryValue(const RecordedRequest &request, const QString &key)
{
    // QUrlQuery keeps a plus as it is, while form encoding uses it for a space. Replacing it
    // before decoding keeps an encoded plus intact: "a+b%2Bc" becomes "a b+c".
    QUrlQuery query(QString::fromUtf8(request.query()).replace(u'+', QStringLiteral("%20")));
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

Json summary(const Json &campaign)
{
    // All three counters exist from the start, so they are reported even at zero. Other states are
    // not counted: two sent and one pending recipient give sent 2, failed 0, unknown 0.
    Json counts = Json{{"sent", 0}, {"failed", 0}, {"unknown", 0}};
    for (const Json &recipient : core::jsonRows(core::jsonMember(campaign, "recipients"))) {
        const QString status = core::jsonText(recipient, "status");
        if (status == u"sent" || status == u"failed" || status == u"unknown")
            counts[core::toUtf8(status)] = counts[core::toUtf8(status)].get<int>() + 1;
    }
    return Json{{"id", campaign["id"]}, {"subject", campaign["subject"]}, {"status", campaign["status"]},
                {"total", campaign["total"]}, {"counts", counts}};
}

} // namespace

void FakeMailDesk::setStatus(const QString &campaignId, const QString &status)
{
    if (Json *campaign = find(campaignId))
        (*campaign)["status"] = core::toUtf8(status);
}

// The pointer leads into m_campaigns, so it must not be kept across adding a campaign, which can
// move the elements. An unknown id gives null.
Json *FakeMailDesk::find(const QString &id)
{
    for (Json &campaign : m_campaigns) {
        if (core::jsonText(campaign, "id") == id)
            return &campaign;
    }
    return nullptr;
}

std::optional<ScriptedResponse> FakeMailDesk::answer(const RecordedRequest &request, const DeskCaller &caller)
{
    static const QByteArray prefix = "/api/admin/mail-campaigns";
    const QByteArray path = request.path();
    // The slash keeps a longer name that merely begins with the prefix from matching. Returning
    // nothing, ahead of the cookie check, leaves foreign paths to other handlers instead of
    // answering them with 401.
    if (path != prefix && !path.startsWith(prefix + '/'))
        return std::nullopt;
    if (!caller.adminCookie)
        return FakeSite::envelope(401, nullptr, QStringLiteral("请先登录管理终端"));
    const QByteArray rest = path.mid(prefix.size());
    const bool get = request.method == "GET";
    if (get && rest.isEmpty())
        return list();
    if (get && rest == "/recipients")
        return recipients(request);
    // The body stays null when it is empty or not JSON, as with a plain GET, so parsing cannot
    // abort the routing.
    Json body = nullptr;
    try {
        body = Json::parse(request.body.toStdString());
    } catch (...) {
    }
    if (request.method == "POST" && rest == "/preview")
        return preview(body);
    // Searching from index 1 skips the leading slash. "/c1/send" has its next slash at 3, giving
    // id "c1" and action "/send"; "/c1" has none, giving the same id and an empty action.
    const qsizetype slash = rest.indexOf('/', 1);
    const QString id = QUrl::fromPercentEncoding(slash < 0 ? rest.mid(1) : rest.mid(1, slash - 1));
    const QByteArray action = slash < 0 ? QByteArray() : rest.mid(slash);
    Json *campaign = find(id);
    if (!campaign)
        return FakeSite::envelope(404, nullptr, QStringLiteral("群发记录不存在"));
    if (get && action.isEmpty())
        return detail(request, id);
    if (request.method == "POST" && action == "/send") {
        // The campaign was looked up first, so an unknown id gets 404 even without a mail channel.
        // A 409 leaves the status unchanged.
        if (!m_configured)
            return FakeSite::envelope(409, nullptr, QStringLiteral("邮件通道未配置"));
        (*campaign)["status"] = "queued";
        return FakeSite::envelope(200, Json{{"total", (*campaign)["total"]}});
    }
    if (request.method == "POST" && action == "/cancel") {
        (*campaign)["status"] = "cancelled";
        return FakeSite::envelope(200, Json{{"cancelled", true}});
    }
    return FakeSite::envelope(404, nullptr, QStringLiteral("接口不存在"));
}

ScriptedResponse FakeMailDesk::list() const
{
    Json campaigns = Json::array();
    // New campaigns are appended, so walking backwards lists the latest first.
    for (auto it = m_campaigns.rbegin(); it != m_campaigns.rend(); ++it)
        campaigns.push_back(summary(*it));
    return FakeSite::envelope(200, Json{{"configured", m_configured}, {"campaigns", campaigns}});
}

Json FakeMailDesk::matching(const QString &search, const QString &role) const
{
    Json found = Json::array();
    for (const Json &user : m_users) {
        if (role != u"all" && core::jsonText(user, "role") != role)
            continue;
        // An empty search matches every user that passed the role filter; otherwise one of the
        // four fields must contain the text, ignoring case.
        bool hit = search.isEmpty();
        for (const char *key : {"id", "nickname", "username", "email"})
            hit = hit || core::jsonText(user, key).contains(search, Qt::CaseInsensitive);
        if (hit)
            found.push_back(user);
    }
    return found;
}

ScriptedResponse FakeMailDesk::recipients(const RecordedRequest &request) const
{
    const QString role = queryValue(request, QStringLiteral("role"));
    const Json found = matching(queryValue(request, QStringLiteral("search")), role.isEmpty() ? QStringLiteral("all") : role);
    // A missing or non-numeric page converts to 0 and is raised to 1, as are negative ones.
    const int page = std::max(1, queryValue(request, QStringLiteral("page")).toInt());
    Json items = Json::array();
    // With 23 matches and ten a page, page 3 covers indexes 20 to 22. Page 4 would start at 30, so
    // the loop does not run and the items stay empty.
    for (int i = (page - 1) * m_pageSize; i < std::min<int>(int(found.size()), page * m_pageSize); ++i) {
        const Json &user = found[size_t(i)];
        items.push_back(Json{{"id", user["id"]}, {"nickname", user.value("nickname", Json())},
                             {"username", user["username"]}, {"email", user["email"]}});
    }
    // Rounds up: 23 matches give (23 + 9) / 10 = 3 pages. No matches would give 0, which is raised
    // to one empty page.
    const int pages = std::max(1, (int(found.size()) + m_pageSize - 1) / m_pageSize);
    return FakeSite::envelope(200, Json{{"items", items}, {"total", found.size()}, {"totalPages", pages}});
}

ScriptedResponse FakeMailDesk::preview(const Json &body)
{
    // Stored before validation, so previews also lists the bodies that are refused with 400.
    m_previews.append(body);
    const QString requestId = core::jsonText(body, "id");
    if (requestId.isEmpty() || core::jsonText(body, "subject").isEmpty())
        return FakeSite::envelope(400, nullptr, QStringLiteral("邮件内容不完整"));
    // A repeated request id reuses its campaign, so previewing again adds no second draft. The
    // stored subject and recipients then stay, while the HTML is rendered from the new body.
    Json *campaign = nullptr;
    for (Json &existing : m_campaigns) {
        if (core::jsonText(existing, "requestId") == requestId)
            campaign = &existing;
    }
    if (!campaign) {
        const Json audience = core::jsonMap(core::jsonMember(body, "audience"));
        Json users = Json::array();
        if (core::jsonText(audience, "mode") == u"filtered") {
            users = matching(core::jsonText(audience, "search"), core::jsonText(audience, "role"));
        } else {
            // Recipients follow the order of userIds, and ids without a user are dropped. JSON
            // values are compared, so the number 5 does not match the text "5".
            for (const Json &id : core::jsonMember(audience, "userIds")) {
                for (const Json &user : m_users) {
                    if (user["id"] == id)
                        users.push_back(user);
                }
            }
        }
        Json recipients = Json::array();
        // Each address receives one row, the first user with it winning. The comparison is
        // case-sensitive, and the total is taken after duplicates are gone.
        QSet<QString> seen;
        for (const Json &user : users) {
            const QString email = core::jsonText(user, "email");
            if (!seen.contains(email)) {
                seen.insert(email);
                recipients.push_back(Json{{"email", user["email"]}, {"status", "pending"}, {"result", ""}});
            }
        }
        m_campaigns.push_back(Json{{"id", core::toUtf8(QStringLiteral("c%1").arg(m_nextId++))},
                                   {"requestId", core::toUtf8(requestId)},
                                   {"subject", body["subject"]},
                                   {"status", "draft"},
                                   {"total", recipients.size()},
                                   {"recipients", recipients}});
        // Taken only after the append, because growing the array can move its elements.
        campaign = &m_campaigns.back();
    }
    Json shown = Json::array();
    for (const Json &recipient : (*campaign)["recipients"]) {
        if (shown.size() < kDetailPage)
            shown.push_back(Json{{"email", recipient["email"]}});
    }
    // The fields are escaped so that markup typed into the mail shows as text. Passing all four to
    // one arg call also keeps a "%2" inside the subject from being replaced.
    const QString html = m_previewHtml.isEmpty()
        ? QStringLiteral("<h1>%1</h1><p>%2</p><p><a href=\"%3\">%4</a></p>")
              .arg(core::jsonText(body, "subject").toHtmlEscaped(), core::jsonText(body, "body").toHtmlEscaped(),
                   core::jsonText(body, "actionUrl").toHtmlEscaped(), core::jsonText(body, "actionLabel").toHtmlEscaped())
        : m_previewHtml;
    return FakeSite::envelope(200, Json{{"campaign", Json{{"id", (*campaign)["id"]}, {"total", (*campaign)["total"]}}},
                                  {"recipients", shown},
                                  {"html", core::toUtf8(html)}});
}

ScriptedResponse FakeMailDesk::detail(const RecordedRequest &request, const QString &id) const
{
    // The id must exist, since the result is dereferenced unchecked; answer ensures this by
    // finding the campaign first.
    const Json *campaign = nullptr;
    for (const Json &existing : m_campaigns) {
        if (core::jsonText(existing, "id") == id)
            campaign = &existing;
    }
    const int page = std::max(1, queryValue(request, QStringLiteral("page")).toInt());
    const Json all = core::jsonRows(core::jsonMember(*campaign, "recipients"));
    Json rows = Json::array();
    for (int i = (page - 1) * kDetailPage; i < std::min<int>(int(all.size()), page * kDetailPage); ++i)
        rows.push_back(all[size_t(i)]);
    return FakeSite::envelope(200, Json{{"campaign", Json{{"id", (*campaign)["id"]}, {"subject", (*campaign)["subject"]},
                                                    {"total", (*campaign)["total"]}}},
                                  {"recipients", rows}});
}

} // namespace test_support
