#include "fake_community_site.h"

#include "fake_site.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace test_support {
namespace {

using core::Json;

ScriptedResponse ok(const Json &data, const Json &extra = Json::object())
{
    return FakeSite::envelope(200, data, {}, extra);
}

ScriptedResponse signInFirst()
{
    return FakeSite::envelope(401, nullptr, QStringLiteral("请先登录"));
}

QString segment(const QByteArray &path, int index)
{
    return QUrl::fromPercentEncoding(path.split('/').value(index));
}

} // namespace

QByteArray FakeCommunitySite::sitePath(const RecordedRequest &request)
{
    static const QRegularExpression live(QStringLiteral("^/api/live/\\d+/"));
    QString path = QString::fromLatin1(request.path());
    path.replace(live, QStringLiteral("/api/"));
    return path.toLatin1();
}

void FakeCommunitySite::addArticle(const Json &article, const QString &readingToken, const Json &comments)
{
    const QString id = core::jsonScalarText(core::jsonMember(article, "id"));
    m_articles.insert(id, article);
    m_readingTokens.insert(id, readingToken);
    m_comments.insert(id, comments);
}

void FakeCommunitySite::setArticlePage(int page, const Json &rows, const QString &snapshot)
{
    m_articlePages.insert(page, {rows, snapshot});
}

void FakeCommunitySite::respond(const QByteArray &method, const QByteArray &path, ScriptedResponse response)
{
    m_answers.insert(method + ' ' + path, std::move(response));
}

ScriptedResponse FakeCommunitySite::post(const Json &body, const Json &user, const Json &parentId)
{
    const QString content = core::jsonText(body, "content").trimmed();
    if (content.isEmpty())
        return FakeSite::envelope(400, nullptr, QStringLiteral("内容不能为空"));
    Json row = Json::object();
    row["id"] = m_nextId++;
    row["parent_id"] = parentId;
    row["content"] = core::toUtf8(content);
    row["created_at"] = core::toUtf8(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    row["like_count"] = 0;
    row["user_id"] = core::jsonMember(user, "id");
    row["author"] = core::jsonMember(user, "username");
    if (body.contains("article_id"))
        row["article_id"] = body["article_id"];
    m_messages.push_back(row);
    return ok(row);
}

std::optional<ScriptedResponse> FakeCommunitySite::route(const RecordedRequest &request, const QString &accountId,
                                                         const Json &user)
{
    const QByteArray path = sitePath(request);
    const auto answer = m_answers.constFind(request.method + ' ' + path);
    if (answer != m_answers.cend())
        return *answer;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    const QList<QByteArray> parts = path.split('/');
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);

    if (path == "/api/messages") {
        if (get)
            return ok(m_messages);
        if (post)
            return accountId.isEmpty() ? signInFirst() : this->post(body, user, nullptr);
    }
    if (get && path == "/api/messages/liked")
        return accountId.isEmpty() ? signInFirst() : ok(m_liked.value(accountId, Json::array()));
    if (get && path == "/api/messages/topics")
        return ok(m_topics);
    if (get && path == "/api/stats")
        return ok(m_stats);
    if (post && parts.size() == 5 && path.startsWith("/api/messages/")) {
        if (accountId.isEmpty())
            return signInFirst();
        const QString id = segment(path, 3);
        auto found = std::find_if(m_messages.begin(), m_messages.end(),
                                  [&](const Json &row) { return core::jsonScalarText(row["id"]) == id; });
        if (found == m_messages.end())
            return FakeSite::envelope(404, nullptr, QStringLiteral("留言不存在"));
        if (parts[4] == "reply")
            return this->post(body, user, (*found)["id"]);
        if (parts[4] == "like") {
            (*found)["like_count"] = core::jsonMember(*found, "like_count").is_number()
                                         ? (*found)["like_count"].get<qint64>() + 1
                                         : 1;
            Json &liked = m_liked[accountId];
            if (!liked.is_array())
                liked = Json::array();
            liked.push_back((*found)["id"]);
            return ok(*found);
        }
    }

    if (get && path == "/api/articles") {
        const QString query = QString::fromLatin1(request.query());
        static const QRegularExpression pageMember(QStringLiteral("(?:^|&)page=(\\d+)"));
        const int page = pageMember.match(query).captured(1).toInt();
        if (const int status = m_articleFailures.value(page))
            return FakeSite::envelope(status, nullptr, QStringLiteral("推荐列表已更新"));
        const auto &[rows, snapshot] = m_articlePages.value(page, {Json::array(), QString()});
        Json extra = Json::object();
        extra["pagination"] = Json{{"page", page}};
        if (m_articleTotals) {
            extra["pagination"]["total"] = m_articleTotals->first;
            extra["pagination"]["totalPages"] = m_articleTotals->second;
        }
        extra["recommendationSnapshot"] = core::toUtf8(snapshot);
        return ok(rows, extra);
    }
    if (path.startsWith("/api/articles/")) {
        const QString id = segment(path, 3);
        if (!m_articles.contains(id))
            return FakeSite::envelope(404, nullptr, QStringLiteral("文章不存在"));
        if (get && parts.size() == 4) {
            Json extra = Json::object();
            const QString token = m_readingTokens.value(id);
            if (!token.isEmpty())
                extra["reading"] = Json{{"token", core::toUtf8(token)}};
            return ok(m_articles.value(id), extra);
        }
        if (get && parts.size() == 5 && parts[4] == "messages")
            return ok(m_comments.value(id));
        if (post && parts.size() == 5 && parts[4] == "read") {
            if (core::jsonText(body, "token") != m_readingTokens.value(id))
                return FakeSite::envelope(400, nullptr, QStringLiteral("阅读凭证无效"));
            const qint64 views = ++m_views[id];
            return ok(Json{{"viewCount", views}});
        }
    }
    if (path.startsWith("/api/user/bookmarks/") || path.startsWith("/api/user/article-likes/"))
        return accountId.isEmpty() ? signInFirst() : articleMark(request, accountId);

    if (get && path == "/api/growth/me")
        return accountId.isEmpty() ? signInFirst() : ok(m_growth.value(accountId, Json::object()));
    if (post && path == "/api/growth/referrals/claim") {
        if (accountId.isEmpty())
            return signInFirst();
        const QString code = core::jsonText(body, "code");
        if (!m_codes.contains(code))
            return FakeSite::envelope(400, nullptr, QStringLiteral("邀请码无效"));
        const Json state = m_codes.take(code);
        return ok(Json{{"state", state}});
    }
    if (post && path == "/api/growth/check-in")
        return accountId.isEmpty() ? signInFirst() : ok(Json{{"award", m_award}});
    if (path.startsWith("/api/user/notifications"))
        return accountId.isEmpty() ? signInFirst() : notification(request, accountId);
    if (post && path == "/api/growth/actions/share")
        return accountId.isEmpty() ? signInFirst() : ok(Json::object());
    return std::nullopt;
}

std::optional<ScriptedResponse> FakeCommunitySite::articleMark(const RecordedRequest &request, const QString &accountId)
{
    const QByteArray path = sitePath(request);
    const bool like = path.startsWith("/api/user/article-likes/");
    const QList<QByteArray> parts = path.split('/');
    const QString article = segment(path, 4);
    QSet<QString> &marked = m_marks[(like ? QStringLiteral("like:") : QStringLiteral("bookmark:")) + article];
    const char *flag = like ? "liked" : "bookmarked";
    if (request.method == "GET" && parts.size() == 6 && parts[5] == "status")
        return ok(Json{{flag, marked.contains(accountId)}, {"count", marked.size()}});
    if (parts.size() != 5 || !m_articles.contains(article))
        return FakeSite::envelope(404, nullptr, QStringLiteral("文章不存在"));
    if (request.method == "POST")
        marked.insert(accountId);
    else if (request.method == "DELETE")
        marked.remove(accountId);
    else
        return std::nullopt;
    return ok(Json{{flag, marked.contains(accountId)}, {"count", marked.size()}});
}

std::optional<ScriptedResponse> FakeCommunitySite::notification(const RecordedRequest &request, const QString &accountId)
{
    const QByteArray path = sitePath(request);
    Json &rows = m_notifications[accountId];
    if (!rows.is_array())
        rows = Json::array();
    auto unread = [&rows] {
        qint64 count = 0;
        for (const Json &row : rows)
            count += core::jsonMember(row, "read_at").is_null();
        return count;
    };
    const std::string now = core::toUtf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (request.method == "GET" && path == "/api/user/notifications") {
        static const QRegularExpression pageMember(QStringLiteral("(?:^|&)page=(\\d+)"));
        const int page = std::max(1, pageMember.match(QString::fromLatin1(request.query())).captured(1).toInt());
        const int pages = std::max<int>(1, int((rows.size() + 11) / 12));
        Json shown = Json::array();
        for (size_t i = size_t(page - 1) * 12; i < rows.size() && i < size_t(page) * 12; ++i)
            shown.push_back(rows[i]);
        return ok(shown, Json{{"unread", unread()}, {"pagination", Json{{"page", page}, {"totalPages", pages}}}});
    }
    if (request.method != "POST")
        return std::nullopt;
    if (path == "/api/user/notifications/read-all") {
        for (Json &row : rows) {
            if (core::jsonMember(row, "read_at").is_null())
                row["read_at"] = now;
        }
        return ok(Json{{"count", unread()}});
    }
    const QList<QByteArray> parts = path.split('/');
    if (parts.size() != 6 || parts[5] != "read")
        return std::nullopt;
    const QString id = segment(path, 4);
    for (Json &row : rows) {
        if (core::jsonScalarText(core::jsonMember(row, "id")) != id)
            continue;
        if (core::jsonMember(row, "read_at").is_null())
            row["read_at"] = now;
        return ok(Json{{"read_at", row["read_at"]}}, Json{{"unread", unread()}});
    }
    return FakeSite::envelope(404, nullptr, QStringLiteral("通知不存在"));
}

} // namespace test_support
