#pragma once

#include "core/json.h"
#include "loopback_http_server.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace test_support {

// The community side of the fake site in the site's wire form: the plaza's messages with
// replies and likes ("/api/messages" and below, "/api/stats"), articles with their comments,
// list pages and reading records ("/api/articles" and below, the bookmark and like status), and
// each account's growth record with invitation claims ("/api/growth/..."). Reads reach it also
// through the uncached "/api/live/<micros>/..." form.
class FakeCommunitySite
{
public:
    // The path a read was meant for: "/api/live/<digits>/x" read as "/api/x".
    static QByteArray sitePath(const RecordedRequest &request);

    // The plaza's flat message list, as "/api/messages" answers it.
    void setMessages(const core::Json &rows) { m_messages = rows; }
    const core::Json &messages() const { return m_messages; }
    void setTopics(const core::Json &topics) { m_topics = topics; }
    void setStats(const core::Json &stats) { m_stats = stats; }
    // The ids "/api/messages/liked" names for the account (as the site sends them: numbers).
    void setLiked(const QString &accountId, const core::Json &ids) { m_liked.insert(accountId, ids); }

    // An article object ("id" required), with the reading token its answer carries ("" for
    // none) and its comments.
    void addArticle(const core::Json &article, const QString &readingToken = {},
                    const core::Json &comments = core::Json::array());
    // The rows of one page of "/api/articles", its "recommendationSnapshot" ("" for none).
    void setArticlePage(int page, const core::Json &rows, const QString &snapshot = {});
    // The page's reads fail with status (0: answered again).
    void failArticlePage(int page, int status) { m_articleFailures.insert(page, status); }
    qint64 viewCount(const QString &articleId) const { return m_views.value(articleId); }

    void setGrowth(const QString &accountId, const core::Json &record) { m_growth.insert(accountId, record); }
    // Codes the site accepts once; any other is refused with 400. state is the record the
    // claim answers with.
    void addInviteCode(const QString &code, const core::Json &state) { m_codes.insert(code, state); }

    // An answer for a method and site path that comes before the built-in one.
    void respond(const QByteArray &method, const QByteArray &path, ScriptedResponse response);

    // The answer for a request of accountId ("" signed out), or none when it is not a
    // community path.
    std::optional<ScriptedResponse> route(const RecordedRequest &request, const QString &accountId,
                                          const core::Json &user);

private:
    ScriptedResponse post(const core::Json &body, const core::Json &user, const core::Json &parentId);

    core::Json m_messages = core::Json::array();
    core::Json m_topics = core::Json::array();
    core::Json m_stats = core::Json::object();
    QHash<QString, core::Json> m_liked;
    QHash<QString, core::Json> m_articles;
    QHash<QString, QString> m_readingTokens;
    QHash<QString, core::Json> m_comments;
    QHash<QString, qint64> m_views;
    QHash<int, std::pair<core::Json, QString>> m_articlePages;
    QHash<int, int> m_articleFailures;
    QHash<QString, core::Json> m_growth;
    QHash<QString, core::Json> m_codes;
    QHash<QByteArray, ScriptedResponse> m_answers;
    qint64 m_nextId = 1000;
};

} // namespace test_support
