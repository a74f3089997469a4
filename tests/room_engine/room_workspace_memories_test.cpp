/*
 * Exercises a room workspace's memories against a fake site and stored drafts: listing, reading,
 * saving and deleting them, then choosing whether an account uses the site's memories, the
 * device's, or a merge of both. Guest and account lists sit under separate draft keys, and a third
 * key holds the account's last choice with a fingerprint of the guest list, which decides whether
 * the choice is offered again. Tests seed drafts, initialize, sign in where an account is needed,
 * and then compare the workspace's state with the drafts and the recorded requests.
 */
#include "core/failures.h"
#include "failure_text.h"
#include "printers.h"
#include "room_controller_fixture.h"
#include "room_engine/room_memory_import.h"
#include "room_engine/room_workspace.h"

#include <QSignalSpy>

using core::Json;
using room_engine::RoomWorkspace;
using test_support::FakeSite;
using test_support::failureText;

namespace {

const QString kNoFailure = test_support::kNoFailure;

// The content begins with the summary, so a word put in the summary is in both texts a search
// might look at.
Json storedMemory(const std::string &id, const char *type = "preference", const std::string &summary = "喜欢咖啡")
{
    return Json{{"id", id},         {"type", type},        {"summary", summary}, {"content", summary + "，每天一杯"},
                {"importance", 0.5}, {"confidence", 0.8}, {"tags", Json::array()}};
}

// Ids count up from zero in list order: a count of 3 with prefix "g" gives g0, g1, g2. The order
// checks below rely on this.
Json memories(int count, const std::string &prefix, const std::string &summary = "喜欢咖啡")
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(storedMemory(prefix + std::to_string(i), "preference", summary));
    return rows;
}

QStringList memoryIdsOf(const Json &rows)
{
    QStringList ids;
    for (const Json &row : rows)
        ids.append(core::jsonScalarText(row.value("id", Json())));
    return ids;
}

class RoomMemoriesTest : public room_engine_tests::RoomControllerFixture
{
protected:
    RoomWorkspace &workspace() { return controller.workspace(); }
    QString guestKey() const { return origin() + QStringLiteral(":guest"); }
    QString accountKey(const char *id) const { return origin() + QStringLiteral(":user-local:") + QString::fromLatin1(id); }
    QString choiceKey(const char *id) const { return origin() + QStringLiteral(":roomMemorySource:") + QString::fromLatin1(id); }
    // Memory lists carry this suffix after the guest or account key, while the stored choice uses
    // its key as it stands.
    void storeMemories(const QString &key, const Json &rows) { storeDraft(key + ".room-memories", core::jsonDumpText(rows)); }
    // Parsing without exceptions yields a discarded value for invalid text, so a missing or broken
    // draft shows up as a failed comparison instead of a throw.
    Json storedMemories(const QString &key) { return Json::parse(core::toUtf8(draft(key + ".room-memories")), nullptr, false); }
    Json storedChoice(const char *id) { return Json::parse(core::toUtf8(draft(choiceKey(id))), nullptr, false); }
    // A forced check offers the choice even with no guest memories. An unforced one compares the
    // guest list with the fingerprint of the last choice.
    void check(bool force = true) { test_support::waitFor(workspace().refreshMemoryChoice(force)); }
    // Gives the failure as text, or kNoFailure when the choice went through, so success and
    // refusal are compared in the same way.
    QString choose(const char *mode) { return failureText(workspace().chooseMemorySource(QString::fromLatin1(mode))); }
    QList<test_support::RecordedRequest> imports() const { return site.requests("/api/room/memory/import"); }
    // Signs account 42 in and lets the check that its load starts finish.
    void signIn42()
    {
        signIn(42);
        settle();
        // A failed assertion returns from this helper only, and the calling test carries on.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !workspace().memoryChoiceLoading(); }, 2000));
    }
};

TEST_F(RoomMemoriesTest, SiteStoreRequestsAndTheirRefusalsOnceExpired)
{
    initialize();
    signIn42();
    // The slash in the first id shows whether ids are escaped when they become part of a request
    // path.
    site.setMemories("42", Json::array({storedMemory("m/1"), storedMemory("m2", "project", "写小说")}));
    ASSERT_TRUE(workspace().cloudMemoryAvailable());
    EXPECT_EQ(workspace().memoryLocationText(), QStringLiteral("当前账号的私有云端记忆，可跨设备使用。本地原件仍保留。"));

    const Json page = test_support::waitFor(workspace().memories(0, QStringLiteral("咖啡 &"), QString()));
    // The ampersand has to be sent as %26, or it would end the q parameter early. An empty type is
    // still sent, as an empty parameter.
    EXPECT_EQ(site.requests("/api/room/memory").last().target,
              "/api/room/memory?view=manage&limit=80&offset=0&q=%E5%92%96%E5%95%A1%20%26&type=");
    const Json typed = test_support::waitFor(workspace().memories(5, QString(), QStringLiteral("project")));
    EXPECT_EQ(site.requests("/api/room/memory").last().target, "/api/room/memory?view=manage&limit=80&offset=5&q=&type=project");

    const Json detail = test_support::waitFor(workspace().memoryDetail(Json{{"id", "m/1"}}));
    EXPECT_EQ(site.requests("/api/room/memory/m").last().target, "/api/room/memory/m%2F1");
    EXPECT_EQ(detail["summary"], "喜欢咖啡");

    // Without an id the record is created with POST on the collection; the one below has an id and
    // replaces that record with PUT on its own path.
    test_support::waitFor(workspace().saveMemory(Json{{"type", "profile"}, {"summary", "新"}, {"content", "新的"}}));
    const test_support::RecordedRequest created = site.requests("/api/room/memory").last();
    EXPECT_EQ(created.method, "POST");
    EXPECT_EQ(created.target, "/api/room/memory");
    EXPECT_EQ(Json::parse(created.body.toStdString())["captureChat"], false);
    Json edited = storedMemory("m2", "project", "改过");
    test_support::waitFor(workspace().saveMemory(edited));
    const test_support::RecordedRequest replaced = site.requests("/api/room/memory").last();
    EXPECT_EQ(replaced.method, "PUT");
    EXPECT_EQ(replaced.target, "/api/room/memory/m2");
    EXPECT_EQ(Json::parse(replaced.body.toStdString())["captureChat"], false);

    test_support::waitFor(workspace().deleteMemory(QStringLiteral("m/1")));
    EXPECT_EQ(site.requests("/api/room/memory").last().target, "/api/room/memory/m%2F1");
    // No id means delete all of them. This request names the expected user, and the site's list
    // for the account ends up empty.
    test_support::waitFor(workspace().deleteMemory(std::nullopt));
    EXPECT_EQ(site.requests("/api/room/memory").last().method, "DELETE");
    EXPECT_EQ(site.requests("/api/room/memory").last().target, "/api/room/memory?expectedUserId=42");
    EXPECT_EQ(site.memories("42"), Json::array());

    controller.expireSession();
    EXPECT_FALSE(workspace().cloudMemoryAvailable());
    // Counted before the four refused calls, so the equal count at the end proves they were turned
    // down before a request was sent. Reading fails with status 401, while saving and deleting
    // fail without a status.
    const qsizetype sent = site.requests("/api/room/memory").size();
    EXPECT_EQ(failureText(workspace().memories(0, {}, {})), QStringLiteral("ApiFailure 401: 请重新登录后管理账号记忆"));
    EXPECT_EQ(failureText(workspace().memoryDetail(Json{{"id", "m2"}})), QStringLiteral("ApiFailure 401: 请重新登录后读取账号记忆"));
    EXPECT_EQ(failureText(workspace().saveMemory(storedMemory("m2"))), QStringLiteral("ApiFailure: 请重新登录后保存账号记忆"));
    EXPECT_EQ(failureText(workspace().deleteMemory(QStringLiteral("m2"))), QStringLiteral("ApiFailure: 请重新登录后删除账号记忆"));
    EXPECT_EQ(site.requests("/api/room/memory").size(), sent);
}

TEST_F(RoomMemoriesTest, DeviceStorePagesMatchTheQueryInStoredOrder)
{
    // One match more than a page of 80 holds, so the second page has exactly one record. The
    // summary's capitals differ from both queries, which shows that matching ignores case.
    Json rows = memories(81, "hit-", "Likes COFFEE");
    // Placed among the matches, at index 3, so a page that counted stored rows instead of matches
    // would come out shifted.
    rows.insert(rows.begin() + 3, storedMemory("tea", "preference", "喜欢茶"));
    // Matches the text but not the type, so the total stays 81 and not 82.
    rows.push_back(storedMemory("coffee-project", "project", "coffee shop"));
    storeMemories(guestKey(), rows);
    initialize();
    EXPECT_EQ(workspace().memoryLocationText(), QStringLiteral("访客记忆仅保存在此设备。"));

    const Json first = test_support::waitFor(workspace().memories(0, QStringLiteral("coffee"), QStringLiteral("preference")));
    EXPECT_EQ(first["items"].size(), 80u);
    EXPECT_EQ(first["items"][3]["id"], "hit-3") << "the non-matching record is skipped";
    EXPECT_EQ(first["total"], 81);
    EXPECT_EQ(first["hasMore"], true);
    // The offset counts matching records: skipping 80 of the 81 leaves hit-80, although the tea
    // record comes before it in the store.
    const Json last = test_support::waitFor(workspace().memories(80, QStringLiteral("CoFFee"), QStringLiteral("preference")));
    EXPECT_EQ(memoryIdsOf(last["items"]), QStringList{"hit-80"});
    EXPECT_EQ(last["total"], 81);
    EXPECT_EQ(last["hasMore"], false);
    const Json all = test_support::waitFor(workspace().memories(0, QString(), QString()));
    // Without a query or type all stored records count: 81 + 1 + 1.
    EXPECT_EQ(all["total"], 83);
    const Json project = test_support::waitFor(workspace().memories(0, QStringLiteral("shop"), QStringLiteral("project")));
    EXPECT_EQ(memoryIdsOf(project["items"]), QStringList{"coffee-project"});
    EXPECT_TRUE(site.requests("/api/room/memory").isEmpty());
}

TEST_F(RoomMemoriesTest, DeviceStoreSavesAndDeletes)
{
    Json first = storedMemory("a");
    first["createdAt"] = "2024-01-01T00:00:00.000Z";
    storeMemories(guestKey(), Json::array({first, storedMemory("b"), storedMemory("c")}));
    initialize();

    Json edited = first;
    edited["summary"] = "改过";
    test_support::waitFor(workspace().saveMemory(edited));
    const Json &rows = workspace().localMemories();
    // A saved edit moves to the end of the list: a, b, c becomes b, c, a.
    EXPECT_EQ(memoryIdsOf(rows), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(rows[2]["summary"], "改过");
    EXPECT_EQ(rows[2]["manuallyEdited"], true);
    // Editing keeps the creation time and sets only the update time, which is the same instant the
    // new record below gets as its creation time.
    EXPECT_EQ(rows[2]["createdAt"], "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(rows[2]["updatedAt"], "2025-03-04T05:06:07.089Z");
    EXPECT_EQ(memoryIdsOf(storedMemories(guestKey())), (QStringList{"b", "c", "a"}));

    test_support::waitFor(workspace().saveMemory(Json{{"type", "profile"}, {"summary", "新"}, {"content", "新的"}}));
    const Json &added = workspace().localMemories().back();
    EXPECT_TRUE(core::jsonText(added, "id").startsWith(QStringLiteral("app-")));
    EXPECT_EQ(added["createdAt"], "2025-03-04T05:06:07.089Z");

    // Each row replaces both numbers of a valid record. The last row fails on confidence, so a
    // null importance is accepted; the string "0.5" is refused although it reads as a number in
    // range.
    struct Refusal
    {
        Json importance;
        Json confidence;
        QString failure;
    };
    const Refusal refusals[] = {
        {1.01, nullptr, QStringLiteral("ApiFailure: importance 必须是 0 到 1 之间的数字")},
        {-0.01, nullptr, QStringLiteral("ApiFailure: importance 必须是 0 到 1 之间的数字")},
        {nullptr, "0.5", QStringLiteral("ApiFailure: confidence 必须是 0 到 1 之间的数字")},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.failure.toStdString());
        Json record = storedMemory("b");
        record["importance"] = refusal.importance;
        record["confidence"] = refusal.confidence;
        // Forgets the earlier saves, so a write seen after this belongs to the refused one.
        preferences.writes.clear();
        EXPECT_EQ(failureText(workspace().saveMemory(record)), refusal.failure);
        EXPECT_TRUE(preferences.writes.isEmpty());
    }
    EXPECT_EQ(workspace().localMemories().size(), 4u);

    test_support::waitFor(workspace().deleteMemory(QStringLiteral("c")));
    // Only the first two ids are compared, because the third belongs to the record added above and
    // is generated.
    EXPECT_EQ(memoryIdsOf(workspace().localMemories()).mid(0, 2), (QStringList{"b", "a"}));
    test_support::waitFor(workspace().deleteMemory(std::nullopt));
    EXPECT_EQ(workspace().localMemories(), Json::array());
    // Deleting everything stores an empty list. A removed draft would not parse to an array and
    // would fail here.
    EXPECT_EQ(storedMemories(guestKey()), Json::array());
}

TEST_F(RoomMemoriesTest, ChoiceIsOfferedWhenTheGuestMemoriesChangedSinceTheLastChoice)
{
    initialize();
    signIn42();
    EXPECT_FALSE(workspace().memoryChoiceRequired()) << "no guest memories";
    // With no guest memories there is nothing to offer, so the check after signing in does not
    // even ask the site for its status.
    EXPECT_TRUE(site.requests("/api/room/memory/status").isEmpty());

    check(true);
    EXPECT_TRUE(workspace().memoryChoiceRequired());
    EXPECT_FALSE(workspace().memoryChoiceLoading());
    EXPECT_EQ(workspace().guestMemories(), Json::array());
    EXPECT_EQ(workspace().cloudMemoryCount(), 0);

    // Guest memories of the last choice are not offered again; an edited one is.
    const Json guests = Json::array({storedMemory("g1"), storedMemory("g2")});
    storeMemories(guestKey(), guests);
    // The fingerprint is computed over the same list that was just stored, as if the account had
    // already chosen with these guest memories.
    storeDraft(choiceKey("42"), core::jsonDumpText(Json{{"mode", "cloud"}, {"fingerprint",
                                                                        core::toUtf8(room_engine::guestRoomMemoryFingerprint(guests))}}));
    // Signing out and in again makes the account load afresh, so the drafts written above are
    // read.
    test_support::waitFor(controller.logout());
    signIn42();
    EXPECT_FALSE(workspace().memoryChoiceRequired());
    EXPECT_EQ(workspace().guestMemories(), guests);

    Json changed = guests;
    // The ids and the number of records stay the same; changing one summary is enough to give a
    // different fingerprint.
    changed[1]["summary"] = "不喜欢咖啡";
    storeMemories(guestKey(), changed);
    // The draft was changed behind the workspace's back, so even an unforced check has to read the
    // guest list from the store again.
    check(false);
    EXPECT_TRUE(workspace().memoryChoiceRequired());
    EXPECT_EQ(workspace().memoryChoiceError(), QString());
}

TEST_F(RoomMemoriesTest, StatusFailureLeavesNoErrorLineButAnUnreadableGuestStoreDoes)
{
    initialize();
    signIn42();
    site.respond("GET", "/api/room/memory/status", FakeSite::failure(500, QStringLiteral("服务暂不可用")));
    check(true);
    EXPECT_TRUE(workspace().memoryChoiceRequired());
    EXPECT_EQ(workspace().memoryChoiceError(), QString());
    // The count is unknown, not zero: the choice can still be made, and the content limit is
    // 12000, as it is below for unusable reports.
    EXPECT_EQ(workspace().cloudMemoryCount(), std::nullopt);
    EXPECT_EQ(workspace().maxContentLength(), 12000);
    EXPECT_FALSE(workspace().memoryChoiceLoading());

    storeDraft(guestKey() + ".room-memories", QStringLiteral("not json"));
    check(false);
    EXPECT_TRUE(workspace().memoryChoiceRequired());
    // The text names the step that failed and wraps the reason, and the choice stays on offer.
    EXPECT_EQ(workspace().memoryChoiceError(), QStringLiteral("读取记忆状态失败：本机记忆已损坏。原数据仍保留，请重试。"));
    EXPECT_FALSE(workspace().memoryChoiceLoading());
}

TEST_F(RoomMemoriesTest, SitesLongestContentIsKeptWithinBounds)
{
    initialize();
    signIn42();
    struct Row
    {
        Json reported;
        qint64 used;
    };
    // A report that is too small falls back to 12000 and is not raised to the lower bound: 3000
    // gives 12000, while 4000 is kept. One that is too large is cut to 100000. Fractions are
    // dropped, so 50000.7 gives 50000, and a string or null counts as no report.
    const Row rows[] = {{3000, 12000}, {4000, 4000}, {50000.7, 50000}, {250000, 100000}, {"50000", 12000}, {nullptr, 12000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reported.dump());
        site.setMaxContentLength(row.reported);
        check(true);
        EXPECT_EQ(workspace().maxContentLength(), row.used);
    }
}

TEST_F(RoomMemoriesTest, LocalChoiceImportsEachGuestMemoryOnce)
{
    storeMemories(guestKey(), Json::array({storedMemory("g1"), storedMemory("g2")}));
    initialize();
    signIn42();
    ASSERT_TRUE(workspace().memoryChoiceRequired());
    const QString fingerprint = room_engine::guestRoomMemoryFingerprint(workspace().guestMemories());
    const qint64 refresh = controller.memoryRefresh();

    EXPECT_EQ(choose("local"), kNoFailure);
    // Repeating the choice must add nothing. An imported record's id is built from the account and
    // the guest id, so g1 becomes user-local:42:import:g1 both times and is recognised.
    EXPECT_EQ(choose("local"), kNoFailure);
    const QStringList imported{"user-local:42:import:g1", "user-local:42:import:g2"};
    EXPECT_EQ(memoryIdsOf(workspace().localMemories()), imported);
    EXPECT_EQ(memoryIdsOf(storedMemories(accountKey("42"))), imported);
    // The guest list's fingerprint is saved with the mode, so an unchanged list is not offered
    // again.
    EXPECT_EQ(storedChoice("42"), (Json{{"mode", "local"}, {"fingerprint", core::toUtf8(fingerprint)}}));
    EXPECT_EQ(workspace().memorySource(), QStringLiteral("local"));
    EXPECT_EQ(workspace().choiceFingerprint(), fingerprint);
    EXPECT_FALSE(workspace().memoryChoiceRequired());
    EXPECT_FALSE(workspace().memoryChoiceBusy());
    // Both choices count as a refresh, including the second one, which imported nothing new.
    EXPECT_EQ(controller.memoryRefresh(), refresh + 2);
    EXPECT_EQ(workspace().memoryLocationText(), QStringLiteral("本地记忆仅供当前账号在此设备使用，云端原有记忆保留。"));
    // The guest's own records stay.
    EXPECT_EQ(memoryIdsOf(storedMemories(guestKey())), (QStringList{"g1", "g2"}));
}

TEST_F(RoomMemoriesTest, MergeUploadsImportedCopiesAndDeviceMemoriesInBatches)
{
    // 100 guest memories are imported first; then one more guest memory and one of the account.
    storeMemories(guestKey(), memories(100, "g"));
    initialize();
    signIn42();
    // Leaves 100 imported copies in the account's device list, so the merge below meets guest
    // records that it already holds under another id.
    ASSERT_EQ(choose("local"), kNoFailure);
    Json guests = memories(100, "g");
    guests.push_back(storedMemory("late"));
    storeMemories(guestKey(), guests);
    Json own = storedMemories(accountKey("42"));
    own.push_back(storedMemory("own"));
    storeMemories(accountKey("42"), own);

    QStringList progress;
    // The signal can fire several times with the same progress line, so a line is kept only when
    // it differs from the last one. While the list is still empty, value() at index -1 gives an
    // empty string, where last() would not be allowed.
    QObject::connect(&workspace(), &RoomWorkspace::changed, &controller, [&] {
        if (!workspace().memoryChoiceProgress().isEmpty() && progress.value(progress.size() - 1) != workspace().memoryChoiceProgress())
            progress.append(workspace().memoryChoiceProgress());
    });
    EXPECT_EQ(choose("merge"), kNoFailure);
    EXPECT_EQ(progress, (QStringList{"正在合并第 1 / 2 批记忆…", "正在合并第 2 / 2 批记忆…"}));
    ASSERT_EQ(imports().size(), 2);
    QStringList uploaded;
    for (const test_support::RecordedRequest &request : imports()) {
        const Json body = Json::parse(request.body.toStdString());
        EXPECT_EQ(body["expectedUserId"], "42");
        uploaded += memoryIdsOf(body["records"]);
    }
    // One new guest record, 100 imported copies and one of the account's own. Sending the 101
    // guest records and the 101 device records without matching them up would give 202.
    EXPECT_EQ(uploaded.size(), 102);
    EXPECT_EQ(uploaded.first(), QStringLiteral("late")) << "guest records not imported yet come first";
    EXPECT_EQ(uploaded[1], QStringLiteral("user-local:42:import:g0"));
    EXPECT_EQ(uploaded.last(), QStringLiteral("own"));
    // g0 goes up only as its imported copy; under its guest id it would be stored twice on the
    // site.
    EXPECT_FALSE(uploaded.contains(QStringLiteral("g0")));
    EXPECT_EQ(site.memories("42").size(), 102u);
    // A merge is saved as the cloud mode, because the site's list then holds the device memories
    // too.
    EXPECT_EQ(storedChoice("42")["mode"], "cloud");
    EXPECT_EQ(workspace().memorySource(), QStringLiteral("cloud"));
    EXPECT_EQ(workspace().memoryChoiceProgress(), QString());
    EXPECT_FALSE(workspace().memoryChoiceBusy());
    // The device memories are left as they were.
    EXPECT_EQ(storedMemories(accountKey("42")).size(), 101u);
}

TEST_F(RoomMemoriesTest, FailedChoicesKeepTheStoredChoiceAndSayWhy)
{
    storeMemories(guestKey(), Json::array({storedMemory("g1")}));
    // The bad type sits in the account's own list while the guest record is valid, so the records
    // of both lists have to be checked before uploading starts.
    storeMemories(accountKey("42"), Json::array({storedMemory("own", "bogus")}));
    initialize();
    signIn42();
    ASSERT_TRUE(workspace().memoryChoiceRequired());
    const QString choiceBefore = draft(choiceKey("42"));

    // A record the site would refuse stops the merge before the first request.
    EXPECT_EQ(choose("merge"), QStringLiteral("ApiFailure: 本地记忆类型无效，请先编辑"));
    EXPECT_EQ(workspace().memoryChoiceError(),
              QStringLiteral("操作未完成：本地记忆类型无效，请先编辑。本地原件保留，重试不会重复导入已成功的批次。"));
    EXPECT_TRUE(imports().isEmpty());
    EXPECT_FALSE(workspace().memoryChoiceBusy());
    EXPECT_EQ(workspace().memoryChoiceProgress(), QString());
    EXPECT_TRUE(workspace().memoryChoiceRequired());
    EXPECT_EQ(workspace().memorySource(), QStringLiteral("cloud"));

    EXPECT_EQ(choose("upload"), QStringLiteral("ApiFailure: 记忆来源无效"));

    // An open edit blocks a change of source. This refusal is shown as it is, without the text
    // about an unfinished operation that wraps the merge failure above.
    workspace().setEditingMemory(storedMemory("own"));
    EXPECT_EQ(choose("cloud"), QStringLiteral("ApiFailure: 请先保存或取消正在编辑的记忆，再切换来源。"));
    EXPECT_EQ(workspace().memoryChoiceError(), QStringLiteral("请先保存或取消正在编辑的记忆，再切换来源。"));
    // Closes the edit, so that the next refusal comes from the expired session.
    workspace().setEditingMemory(std::nullopt);

    controller.expireSession();
    EXPECT_EQ(choose("merge"), QStringLiteral("ApiFailure 401: 请重新登录后合并云端记忆"));
    // None of the four failures touched the stored choice.
    EXPECT_EQ(draft(choiceKey("42")), choiceBefore);
}

TEST_F(RoomMemoriesTest, SignOutDuringABatchFailsTheMergeWithTheIdentityConflict)
{
    storeMemories(guestKey(), Json::array({storedMemory("g1")}));
    initialize();
    signIn42();
    // The delayed answer keeps the batch in flight long enough to sign out in the middle of it.
    site.respond("POST", "/api/room/memory/import", FakeSite::ok(Json{{"imported", 1}}).headDelay(300));
    // The task is kept rather than awaited, so the test can act while the merge runs and collect
    // its result later.
    QCoro::Task<void> merging = workspace().chooseMemorySource(QStringLiteral("merge"));
    // Signing out before the request had reached the site would test a different moment of the
    // merge.
    ASSERT_TRUE(QTest::qWaitFor([this] { return imports().size() == 1; }, 2000));

    test_support::waitFor(controller.logout());
    // The site's answer would have been a success, but the merge was started for account 42 and
    // must not finish once that account has left.
    EXPECT_EQ(failureText(std::move(merging)), QStringLiteral("ApiFailure 409: 登录身份或记忆来源已变化，请重新操作"));
    EXPECT_EQ(draft(choiceKey("42")), QString());
    EXPECT_EQ(workspace().memoryChoiceError(), QString()) << "the line belonged to the account that left";
    EXPECT_FALSE(workspace().memoryChoiceBusy());
}

TEST_F(RoomMemoriesTest, BatchThatOutlastsItsLimitFailsTheChoice)
{
    storeMemories(guestKey(), Json::array({storedMemory("g1")}));
    initialize();
    signIn42();
    // The second limit applies to an import batch: its answer takes 1000 ms, well inside the first
    // limit of 8000 ms but beyond 100 ms.
    workspace().setMemoryTimeLimits({std::chrono::milliseconds(8000), std::chrono::milliseconds(100)});
    site.respond("POST", "/api/room/memory/import", FakeSite::ok().headDelay(1000));

    EXPECT_EQ(choose("merge"), QStringLiteral("ApiFailure: 连接超时，请检查网络后重试"));
    EXPECT_EQ(workspace().memoryChoiceError(),
              QStringLiteral("操作未完成：连接超时，请检查网络后重试。本地原件保留，重试不会重复导入已成功的批次。"));
    // The choice is stored only after the upload succeeds, so a timeout leaves none behind and the
    // merge can be tried again.
    EXPECT_EQ(draft(choiceKey("42")), QString());
}

} // namespace
