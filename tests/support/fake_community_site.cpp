/*
 * Answers the site's message board, article and growth requests from data the test puts in.
 * route() first reduces the path with sitePath(), then looks for an answer scripted with
 * respond(), and only then falls back to the built-in behaviour. Messages and replies share one
 * list, while articles, their reading tokens, comments and view counts are kept under the
 * article's id as text. Actions tied to an account answer 401 to a guest.
 */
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

// The leading slash makes part 0 empty, so in "/api/articles/42" the id is part 3. An index past
// the end gives an empty string.
QString segment(const QByteArray &path, int index)
{
    return QUrl::fromPercentEncoding(path.split('/').value(index));
}

} // namespace

QByteArray FakeCommunitySite::sitePath(const RecordedRequest &request)
{
    // Drops a numbered live part, so "/api/live/12/stats" is handled as "/api/stats". The pattern
    // is anchored, so it matches only at the start of the path.
    static const QRegularExpression live(QStringLiteral("^/api/live/\\d+/"));
    QString path = QString::fromLatin1(request.path());
    path.replace(live, QStringLiteral("/api/"));
    return path.toLatin1();
}

void FakeCommunitySite::addArticle(const Json &article, const QString &readingToken, const Json &comments)
{
    // The id is turned into text because it is later compared with a path segment: a numeric 42 in
    // the article has to match "42" in the URL.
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
    // The key looks like "GET /api/stats". route() looks it up with the reduced path, so a path
    // registered with its live number would not be found.
    m_answers.insert(method + ' ' + path, std::move(response));
}

ScriptedResponse FakeCommunitySite::post(const Json &body, const Json &user, const Json &parentId)
{
    // Content is trimmed before the check, so a message of spaces alone is refused, and the
    // trimmed text is what gets stored.
    const QString content = core::jsonText(body, "content").trimmed();
    if (content.isEmpty())
        return FakeSite::envelope(400, nullptr, QStringLiteral("内容不能为空"));
    Json row = Json::object();
    row["id"] = m_nextId++;
    // For a reply, parentId refers to the id inside a stored message. It is copied here, before
    // the push_back below can move the stored rows.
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
    // Checked before everything else, sign-in included, so a test can replace any answer, even for
    // a path that has no built-in one.
    const auto answer = m_answers.constFind(request.method + ' ' + path);
    if (answer != m_answers.cend())
        return *answer;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    const QList<QByteArray> parts = path.split('/');
    // With exceptions turned off, an empty or malformed body gives a discarded value instead of
    // throwing, so requests without a body pass through here too.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);

    if (path == "/api/messages") {
        if (get)
            return ok(m_messages);
        // The local flag named post hides the method, hence the explicit this.
        if (post)
            return accountId.isEmpty() ? signInFirst() : this->post(body, user, nullptr);
    }
    if (get && path == "/api/messages/liked")
        return accountId.isEmpty() ? signInFirst() : ok(m_liked.value(accountId, Json::array()));
    if (get && path == "/api/messages/topics")
        return ok(m_topics);
    if (get && path == "/api/stats")
        return ok(m_stats);
    // "/api/messages/7/like" splits into 5 parts, the empty one before the first slash included.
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
            // An account's first like finds a null value here, which has to become an array.
            if (!liked.is_array())
                liked = Json::array();
            liked.push_back((*found)["id"]);
            return ok(*found);
        }
    }

    if (get && path == "/api/articles") {
        const QString query = QString::fromLatin1(request.query());
        // "page" must begin a query member, so "per_page=20" isn't taken for page 20.
        static const QRegularExpression pageMember(QStringLiteral("(?:^|&)page=(\\d+)"));
        // Without a page number the capture is empty and converts to 0, so the lookups below use
        // page 0.
        const int page = pageMember.match(query).captured(1).toInt();
        // A page with no failure set gives 0, which counts as false and lets the normal answer
        // through.
        if (const int status = m_articleFailures.value(page))
            return FakeSite::envelope(status, nullptr, QStringLiteral("推荐列表已更新"));
        // A page that was never set gives no rows and an empty snapshot. The const reference keeps
        // the returned temporary alive until the answer is built.
        const auto &[rows, snapshot] = m_articlePages.value(page, {Json::array(), QString()});
        Json extra = Json::object();
        extra["pagination"] = Json{{"page", page}};
        extra["recommendationSnapshot"] = core::toUtf8(snapshot);
        return ok(rows, extra);
    }
    if (path.startsWith("/api/articles/")) {
        const QString id = segment(path, 3);
        // Settles unknown ids for every article path at once, so the branches below can rely on
        // the article being there.
        if (!m_articles.contains(id))
            return FakeSite::envelope(404, nullptr, QStringLiteral("文章不存在"));
        if (get && parts.size() == 4) {
            Json extra = Json::object();
            const QString token = m_readingTokens.value(id);
            // An article added without a token is answered without the "reading" member.
            if (!token.isEmpty())
                extra["reading"] = Json{{"token", core::toUtf8(token)}};
            return ok(m_articles.value(id), extra);
        }
        if (get && parts.size() == 5 && parts[4] == "messages")
            return ok(m_comments.value(id));
        if (post && parts.size() == 5 && parts[4] == "read") {
            // The reader has to send back the token handed out with the article; a wrong one
            // leaves the view count unchanged.
            if (core::jsonText(body, "token") != m_readingTokens.value(id))
                return FakeSite::envelope(400, nullptr, QStringLiteral("阅读凭证无效"));
            // Counting starts from zero and is raised first, so the first accepted read reports 1.
            const qint64 views = ++m_views[id];
            return ok(Json{{"viewCount", views}});
        }
    }
    if (get && (path.startsWith("/api/user/bookmarks/") || path.startsWith("/api/user/article-likes/"))) {
        if (accountId.isEmpty())
            return signInFirst();
        return ok(Json{{"active", false}});
    }

    if (get && path == "/api/growth/me")
        return accountId.isEmpty() ? signInFirst() : ok(m_growth.value(accountId, Json::object()));
    if (post && path == "/api/growth/referrals/claim") {
        if (accountId.isEmpty())
            return signInFirst();
        const QString code = core::jsonText(body, "code");
        if (!m_codes.contains(code))
            return FakeSite::envelope(400, nullptr, QStringLiteral("邀请码无效"));
        // Taking the code out makes it work once: a second claim finds nothing and gets the 400
        // above.
        const Json state = m_codes.take(code);
        return ok(Json{{"state", state}});
    }
    if (post && path == "/api/growth/actions/share")
        return accountId.isEmpty() ? signInFirst() : ok(Json::object());
    // Tells the caller that nothing here answers this request; a known path with an unhandled
    // method can end here as well.
    return std::nullopt;
}

} // namespace test_support
