#pragma once

#include "core/chat_turn.h"
#include "core/json.h"
#include "fake_community_desk.h"
#include "fake_community_site.h"
#include "fake_mail_desk.h"
#include "fake_asset_site.h"
#include "fake_chatroom.h"
#include "fake_pixel_gallery.h"
#include "loopback_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace test_support {

// The community site on a loopback server, as far as the room uses it, in the site's wire form:
// accounts that sign in with a password and hold session cookies ("/api/auth/login",
// "/api/auth/me", "/api/auth/logout"), the visitor cookie it hands out, each account's room history as the site's message records
// ("/api/room/chat", stored turns and their images through "/api/room/chat/turn" and
// "/api/room/chat/images", edits through "/api/room/chat/turn/<id>", DELETE "/api/room/chat" empties it), the room's event stream fed
// by the test ("/api/room/memory/events"), each account's long-term memories ("/api/room/memory"
// and below), each account's diary with paged reads, deletions and batch uploads
// ("/api/room/diary", "/api/room/diary/sync") and its persona metadata with revisions
// ("/api/room/diary/metadata"), and the environment facts ("/api/room/world/live/<ms>"). Answers
// queued with respond() come before these; every request is logged.
class FakeSite
{
public:
    explicit FakeSite(int lifetimeMs = 60000);

    LoopbackHttpServer &http() { return m_http; }
    QString origin() const { return m_http.origin(); }

    // user is the site's user object, with at least "id" and "username".
    void addAccount(const core::Json &user, const QString &password);
    // A session of the account as if it had signed in earlier: "orvessa_session=<token>", with a
    // token of its own making unless one is given.
    QString openSession(const QString &accountId, const QString &token = {});
    // Ends every session of the account; its next request is answered with 401.
    void expireSessions(const QString &accountId);

    // Appends a turn to the account's history as two records, the user's and the assistant's.
    void addTurn(const QString &accountId, const core::ChatTurn &turn);
    // The account's history records, oldest first.
    core::Json records(const QString &accountId) const { return m_records.value(accountId, core::Json::array()); }

    // The images stored through "/api/room/chat/images" or addImage, by id.
    core::Json image(const QString &accountId, const QString &imageId) const;
    // An image uploaded earlier; image holds at least "id".
    void addImage(const QString &accountId, const core::Json &image);

    // The account's room event stream: events sent here reach every stream it has open.
    LiveChannel &events(const QString &accountId);
    // One event in the stream's wire form.
    static QByteArray event(const QByteArray &name, const core::Json &data = core::Json::object());

    // A diary row of the account: the entry, or a deletion notice when entry is null.
    void putDiary(const QString &accountId, const QString &diaryId, const core::Json &entry);
    // The account's diary rows ({"diaryId", "deleted", "entry"}) in the order first stored.
    core::Json diaryRows(const QString &accountId) const { return m_diary.value(accountId, core::Json::array()); }
    // Rows per page; the cursor names the offset of the next page inside text that needs
    // query encoding.
    void setDiaryPageSize(int rows) { m_diaryPageSize = rows; }
    static QString diaryCursor(int offset);
    void setMetadata(const QString &accountId, const core::Json &metadata, qint64 revision);
    core::Json metadata(const QString &accountId) const { return m_metadata.value(accountId).document; }
    qint64 metadataRevision(const QString &accountId) const { return m_metadata.value(accountId).revision; }

    // Every built-in answer from now on sets this visitor cookie value ("" removes the cookie).
    void setVisitorCookie(const QByteArray &value) { m_visitorCookie = value; }

    // The "data" of the environment answer.
    void setWorld(const core::Json &world) { m_world = world; }

    // The runner game: every score an account uploaded, oldest first, and the leaderboard's rows
    // (the same rows on every page) with its page count.
    QList<qint64> gameScores(const QString &accountId) const { return m_gameScores.value(accountId); }
    void setLeaderboard(const core::Json &entries, int totalPages)
    {
        m_leaderboard = entries;
        m_leaderboardPages = totalPages;
    }

    // Long-term memories of each account ("/api/room/memory" and below): the manager's pages,
    // one record, create, replace, delete one or all, the status and the import of batches.
    void setMemories(const QString &accountId, const core::Json &records) { m_memories.insert(accountId, records); }
    core::Json memories(const QString &accountId) const { return m_memories.value(accountId, core::Json::array()); }
    // "maxContentLength" of the status answer, sent as given (null leaves it out).
    void setMaxContentLength(const core::Json &value) { m_maxContentLength = value; }

    // The answer to every request of the account's sessions whose method matches and whose path
    // starts with pathPrefix (the user's own pages); a later answer for the same key replaces it.
    // An empty accountId answers everyone, guests included (paths with a changing part, say).
    void respondFor(const QString &accountId, const QByteArray &method, const QByteArray &pathPrefix,
                    ScriptedResponse response);

    // An answer for one method and path (without query) that replaces the built-in one.
    void respond(const QByteArray &method, const QByteArray &path, ScriptedResponse response);
    // The site's answer: "success", "data", "message", then the members of extra.
    static ScriptedResponse envelope(int status, const core::Json &data, const QString &message = {},
                                     const core::Json &extra = core::Json::object());
    // The envelope of a success, or of a failure with message.
    static ScriptedResponse ok(const core::Json &data = nullptr);
    ScriptedResponse game(const RecordedRequest &request, const QString &account);
    static ScriptedResponse failure(int status, const QString &message);

    // The application's release catalogue ("/api/app/releases"): data {"releases", "source",
    // "stale"}. How it misbehaves on demand: a server error, a body cut off mid-way, or an answer
    // that waits delayMs before its head.
    enum class ReleasesFault { None, ServerError, CutBody, Slow };
    void setAppReleases(const core::Json &releases, const QString &source = QStringLiteral("verified"), bool stale = false);
    void setAppReleasesFault(ReleasesFault fault, int delayMs = 0);

    // The plaza, articles and growth of the site.
    FakeCommunitySite &community() { return m_community; }
    // The pixel-art gallery under "/api/pixel-art".
    FakePixelGallery &pixelGallery() { return m_pixelGallery; }
    // The closed test, the account deletion requests and their workbench.
    FakeCommunityDesk &communityDesk() { return m_communityDesk; }
    // The mail campaigns of the management terminal.
    FakeMailDesk &mailDesk() { return m_mailDesk; }
    // The asset store under "/api/assets" and the stored files under "/files".
    FakeAssetSite &assetSite() { return m_assetSite; }
    // The group chatroom under "/api/chatroom".
    FakeChatroom &chatroom() { return m_chatroom; }

    // The requests whose path starts with pathPrefix (every request when it is empty).
    QList<RecordedRequest> requests(const QByteArray &pathPrefix = {}) const;

private:
    ScriptedResponse answer(const RecordedRequest &request);
    ScriptedResponse route(const RecordedRequest &request);
    // The account id of the request's session cookie, or "" when it holds no live session.
    QString sessionAccount(const RecordedRequest &request) const;
    ScriptedResponse login(const RecordedRequest &request);
    ScriptedResponse appReleases() const;
    ScriptedResponse history(const RecordedRequest &request, const QString &accountId) const;
    ScriptedResponse memory(const RecordedRequest &request, const QString &accountId);
    ScriptedResponse room(const RecordedRequest &request, const QString &accountId);
    ScriptedResponse storeTurn(const core::Json &body, const QString &accountId);
    // An edit of a stored turn: its texts are replaced only while they are still the expected ones.
    ScriptedResponse editTurn(const QString &turnId, const core::Json &body, const QString &accountId);
    ScriptedResponse storeImage(const core::Json &body, const QString &accountId);
    ScriptedResponse diary(const RecordedRequest &request, const QString &accountId);
    ScriptedResponse diaryPage(const RecordedRequest &request, const QString &accountId) const;
    ScriptedResponse metadataAnswer(const RecordedRequest &request, const QString &accountId);

    struct Metadata
    {
        core::Json document = core::Json::object();
        qint64 revision = 0;
    };

    LoopbackHttpServer m_http;
    FakeCommunitySite m_community;
    QHash<QString, core::Json> m_users;
    QHash<QString, QString> m_passwords;
    // token -> account id
    QHash<QString, QString> m_sessions;
    QHash<QString, core::Json> m_records;
    QHash<QString, QHash<QString, core::Json>> m_images;
    QHash<QString, std::shared_ptr<LiveChannel>> m_events;
    QHash<QString, core::Json> m_diary;
    QHash<QString, Metadata> m_metadata;
    int m_diaryPageSize = 50;
    int m_nextImage = 1;
    core::Json m_world = core::Json::object();
    QHash<QString, QList<qint64>> m_gameScores;
    core::Json m_leaderboard = core::Json::array();
    int m_leaderboardPages = 1;
    core::Json m_appReleases = core::Json::object();
    ReleasesFault m_releasesFault = ReleasesFault::None;
    int m_releasesDelayMs = 0;
    QHash<QString, core::Json> m_memories;
    core::Json m_maxContentLength = 12000;
    int m_nextMemory = 1;
    std::optional<QByteArray> m_visitorCookie;
    struct AccountAnswer
    {
        QString accountId;
        QByteArray method;
        QByteArray pathPrefix;
        ScriptedResponse response;
    };
    QList<AccountAnswer> m_accountAnswers;
    FakePixelGallery m_pixelGallery;
    FakeCommunityDesk m_communityDesk;
    FakeMailDesk m_mailDesk;
    FakeAssetSite m_assetSite;
    FakeChatroom m_chatroom;
    int m_nextToken = 1;
};

} // namespace test_support
