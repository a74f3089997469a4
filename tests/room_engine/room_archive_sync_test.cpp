/*
 * Runs RoomArchive::sync against a fake site and checks both ends: the requests the site recorded
 * and the record kept on the device. A test usually prepares the site's rows or metadata, loads a
 * device record through storage, synchronises, then compares entries, revision and status. The
 * order inside a run matters throughout: the site's diary is read first, deletions go out before
 * new entries, and the metadata exchange comes after the diary. A run that fails or is overtaken
 * by a local change must end as a status text and leave the local archive as it was.
 */
#include "room_engine/room_archive.h"

#include "printers.h"
#include "room_engine/archive_document.h"
#include "site_and_device.h"
#include "wait_for.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using core::Json;
using room_engine::RoomArchive;
using test_support::FakeSite;
using test_support::RecordedRequest;

namespace {

using room_test::bodyOf;
using room_test::kNowMicros;
// The account is text on the device while the site answers with the number 42; the two have to be
// accepted as the same account.
const QString kAccount = QStringLiteral("42");

// All entries share one date and time, so the timestamp alone says which is older, and the
// expected orders below follow it.
Json syncedEntry(const std::string &id, qint64 timestamp, const char *content = "日记")
{
    return Json{{"diaryId", id}, {"date", "2025/3/4"}, {"time", "12:00:00"}, {"timestamp", timestamp}, {"content", content}};
}

// Reduces entries to their ids in order, so one comparison covers both which entries are there and
// how they are sorted.
QStringList syncedDiaryIds(const Json &entries)
{
    QStringList ids;
    for (const Json &e : entries)
        ids.append(core::jsonScalarText(e["diaryId"]));
    return ids;
}

// Spells out each field that normalisation would otherwise fill in. The conflict test hashes the
// dump of this card, and an added field would change the key it expects. The id stays the same
// even when a test stores the card under another key.
Json card(const char *name)
{
    return Json{{"id", "venloe-default"}, {"spec", "chara_card_v2"}, {"spec_version", "2.0"},
                {"data", {{"name", name}, {"description", ""}, {"personality", ""}, {"scenario", ""},
                          {"creator_notes", ""}, {"tags", Json::array()}}}};
}

// The callbacks read these members when they are called, so a test can change canSync, account or
// scope after the archive has been built.
class RoomArchiveSyncTest : public ::testing::Test, protected room_test::SiteAndDevice
{
protected:
    bool canSync = true;
    QString account = kAccount;
    QString scope;
    std::unique_ptr<RoomArchive> archive;

    RoomArchiveSyncTest()
    {
        // The session must exist before the first synchronisation, as the fake site ties requests
        // to an account through it.
        client.setSessionCookie(site.origin(), site.openSession(kAccount));
        scope = site.origin() + QStringLiteral(":42");
        archive = makeArchive(&client);
    }

    // A null client builds an archive that works on the device alone. The callbacks capture this
    // fixture, so the archive must not outlive it.
    std::unique_ptr<RoomArchive> makeArchive(core::SiteClient *siteClient)
    {
        RoomArchive::Callbacks callbacks{
            [this] { return canSync; },
            [this] { return account; },
            [this] { return scope; },
            [this] { return site.origin(); },
        };
        return std::make_unique<RoomArchive>(storage, siteClient, std::move(callbacks), clock);
    }

    // Loads a device record: the archive's diary, its pending deletions, dirty and revision.
    void loadRecord(const Json &diary, const Json &deleted = Json::array(), bool dirty = false, qint64 revision = 0,
                    const Json &extraData = Json::object())
    {
        // Starts from the extra data and sets the diary last, so a diary in extraData would be
        // overwritten.
        Json data = extraData;
        data["diary"] = diary;
        const Json record{{"archive", {{"data", data}}}, {"deleted", deleted}, {"dirty", dirty}, {"revision", revision}};
        // The draft must be stored before load() runs, because load() reads it back from the same
        // key, made of the scope and ".room-archive".
        test_support::waitFor(storage.saveDraft(scope + ".room-archive", core::jsonDumpText(record)));
        test_support::waitFor(archive->load());
    }

    // Reads storage instead of the archive object, which shows that a change was really saved and
    // not just held in memory.
    Json storedRecord()
    {
        return Json::parse(core::toUtf8(test_support::waitFor(storage.draft(scope + ".room-archive"))));
    }

    // Waits until the run has ended; tests that act in the middle of one start archive->sync()
    // themselves.
    void sync() { test_support::waitFor(archive->sync()); }
    QList<RecordedRequest> batches() const { return site.requests("/api/room/diary/sync"); }
};

TEST_F(RoomArchiveSyncTest, DoesNothingWhenItCannotSynchronise)
{
    // The record is dirty and holds an entry, so there would be something to send if synchronising
    // were allowed.
    loadRecord(Json::array({syncedEntry("a", 1)}), Json::array(), true);
    canSync = false;
    sync();
    EXPECT_EQ(archive->status(), QStringLiteral("等待同步"));
    EXPECT_FALSE(archive->syncing());

    canSync = true;
    std::unique_ptr<RoomArchive> offline = makeArchive(nullptr);
    test_support::waitFor(offline->load());
    test_support::waitFor(offline->sync());
    EXPECT_EQ(offline->status(), QStringLiteral("等待同步"));
    EXPECT_TRUE(site.requests().isEmpty());

    // A second call while one runs returns at once.
    site.respond("GET", "/api/room/diary", FakeSite::ok(Json{{"userId", 42}, {"entries", Json::array()}}).headDelay(100));
    // The coroutine runs up to its first wait before returning, and the delayed answer keeps it
    // there, so syncing() is already true on the next line.
    QCoro::Task<void> running = archive->sync();
    EXPECT_TRUE(archive->syncing());
    EXPECT_EQ(archive->status(), QStringLiteral("正在同步日记"));
    sync();
    test_support::waitFor(std::move(running));
    // A second full run would have doubled this count.
    EXPECT_EQ(site.requests("/api/room/diary/metadata").size(), 2) << "one read and one write";
    EXPECT_EQ(archive->status(), QStringLiteral("已与网站同步"));
}

TEST_F(RoomArchiveSyncTest, DeletionsAndNewEntriesGoOutInBatches)
{
    Json deleted = Json::array();
    for (int i = 0; i < 250; ++i)
        deleted.push_back("gone-" + std::to_string(i));
    Json diary = Json::array();
    // Timestamps fall as i grows, from 1000 for new-0 to 941 for new-59, so new-59 must come first
    // once the list is sorted.
    for (int i = 0; i < 60; ++i)
        diary.push_back(syncedEntry("new-" + std::to_string(i), 1000 - i));
    loadRecord(diary, deleted);

    sync();
    const QList<RecordedRequest> sent = batches();
    ASSERT_EQ(sent.size(), 6);
    std::vector<std::pair<size_t, size_t>> sizes;
    for (const RecordedRequest &request : sent) {
        const Json body = bodyOf(request);
        EXPECT_EQ(body["expectedUserId"], "42");
        sizes.emplace_back(body["deletedIds"].size(), body["entries"].size());
    }
    // Deletions travel in groups of 100 and entries in groups of 25, never mixed: 250 ids make
    // 100, 100 and 50, and 60 entries make 25, 25 and 10.
    EXPECT_EQ(sizes, (std::vector<std::pair<size_t, size_t>>{{100, 0}, {100, 0}, {50, 0}, {0, 25}, {0, 25}, {0, 10}}));
    EXPECT_EQ(bodyOf(sent[0])["deletedIds"][0], "gone-0");

    // Deletions are forgotten once the site has taken them, in memory and in storage; otherwise
    // each later run would send them again.
    EXPECT_TRUE(archive->deletedIds().isEmpty());
    EXPECT_EQ(storedRecord()["deleted"], Json::array());
    // The site's copy, oldest first.
    const Json entries = archive->entries();
    ASSERT_EQ(entries.size(), 60u);
    EXPECT_EQ(entries.front()["diaryId"], "new-59");
    EXPECT_EQ(archive->status(), QStringLiteral("已与网站同步"));
}

TEST_F(RoomArchiveSyncTest, TheSitesCopyWinsAndDeletionsAreNotUndone)
{
    // One entry for each conflict: both sides hold "both" with different text, "deleted-here"
    // waits for deletion on the device, "deleted-there" has a null entry on the site, and
    // "site-only" is new to the device.
    site.putDiary(kAccount, "both", syncedEntry("both", 3, "网站版本"));
    site.putDiary(kAccount, "deleted-here", syncedEntry("deleted-here", 4));
    site.putDiary(kAccount, "deleted-there", nullptr);
    site.putDiary(kAccount, "site-only", syncedEntry("site-only", 1));
    loadRecord(Json::array({syncedEntry("both", 3, "本机版本"), syncedEntry("deleted-there", 2), syncedEntry("device-only", 5)}),
               Json::array({"deleted-here"}));

    sync();
    const QList<RecordedRequest> sent = batches();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(bodyOf(sent[0])["deletedIds"], Json::array({"deleted-here"}));
    // Only the entry unknown to the site is sent. Sending "deleted-there" would bring back an
    // entry deleted elsewhere, and "both" is settled by taking the site's text.
    EXPECT_EQ(syncedDiaryIds(bodyOf(sent[1])["entries"]), QStringList{"device-only"});

    const Json entries = archive->entries();
    EXPECT_EQ(syncedDiaryIds(entries), (QStringList{"site-only", "both", "device-only"}));
    EXPECT_EQ(entries[1]["content"], "网站版本");
    EXPECT_EQ(syncedDiaryIds(storedRecord()["archive"]["data"]["diary"]), (QStringList{"site-only", "both", "device-only"}));
}

TEST_F(RoomArchiveSyncTest, ClearingDeletesEverythingOnTheSiteFirst)
{
    site.putDiary(kAccount, "a", syncedEntry("a", 1));
    loadRecord(Json::array({syncedEntry("a", 1)}));
    test_support::waitFor(archive->clear());

    sync();
    // This lookup also returns requests to paths below the given one, which is why the sync POST
    // shows up in the list.
    const QList<RecordedRequest> cleared = site.requests("/api/room/diary");
    QStringList methods;
    for (const RecordedRequest &request : cleared)
        methods.append(QString::fromLatin1(request.method + ' ' + request.path()));
    // The diary is read again after the DELETE, so the run goes on from the emptied state. Just
    // the first four requests are compared, as the metadata requests follow.
    EXPECT_EQ(methods.mid(0, 4), (QStringList{"GET /api/room/diary", "DELETE /api/room/diary", "GET /api/room/diary",
                                              "POST /api/room/diary/sync"}));
    // The DELETE names the account it is meant for, as the batches do.
    EXPECT_EQ(bodyOf(cleared[1]), (Json{{"expectedUserId", "42"}}));
    EXPECT_FALSE(archive->isClearing());
    EXPECT_EQ(storedRecord()["clearing"], false);
    EXPECT_TRUE(archive->entries().empty());
    // The row remains on the site with a deletion mark instead of vanishing, which lets other
    // devices learn of it.
    EXPECT_EQ(site.diaryRows(kAccount)[0]["deleted"], true);
}

TEST_F(RoomArchiveSyncTest, CardsChangedOnBothSidesAreBothKept)
{
    Json siteCards = Json::object();
    siteCards["venloe-default"] = card("网站名字");
    // The site stands at revision 5 while the device last saw 3 and has unsent changes, so both
    // sides changed the same card.
    site.setMetadata(kAccount,
                     Json{{"slotId", 2}, {"prompts", siteCards}, {"activePersonaId", "venloe-default"},
                          {"affection", 10}, {"trust", 1}, {"characterName", "网站名字"}, {"theme", "night"}},
                     5);
    Json ownCards = Json::object();
    ownCards["venloe-default"] = card("本机名字");
    const Json gameData{{"characterStats", {{"affection", 3}, {"trust", 7}, {"mood", "calm"}}}};
    loadRecord(Json::array(), Json::array(), true, 3,
               Json{{"prompts", ownCards}, {"activePersonaId", "venloe-default"}, {"gameData", gameData}});

    sync();
    const QList<RecordedRequest> puts = site.requests("/api/room/diary/metadata");
    ASSERT_EQ(puts.size(), 2);
    // The list holds the read first and the write second, so index 1 is the PUT. It must name
    // revision 5, the one just read, not the device's old 3.
    const Json body = bodyOf(puts[1]);
    EXPECT_EQ(body["expectedRevision"], 5);
    // The device's card moves to a key built from its old key and the base-36 hash of its dump, so
    // the same card always gets the same key and a repeated conflict adds no further copy.
    const std::string localKey = "venloe-default-local-"
        + core::toUtf8(QString::number(room_engine::fnv1aHash32(core::fromUtf8(core::jsonDump(ownCards["venloe-default"]))), 36));
    const Json &sent = body["metadata"];
    EXPECT_EQ(sent["prompts"]["venloe-default"]["data"]["name"], "网站名字");
    EXPECT_EQ(sent["prompts"][localKey]["data"]["name"], "本机名字");
    EXPECT_EQ(sent["prompts"][localKey]["id"], localKey);
    // The active persona follows the device's card to its new key; the old key now belongs to the
    // site's card.
    EXPECT_EQ(sent["activePersonaId"], localKey);
    // The higher value wins for each statistic: affection is 10 out of 10 and 3, trust is 7 out of
    // 1 and 7.
    EXPECT_EQ(sent["affection"], 10);
    EXPECT_EQ(sent["trust"], 7);
    EXPECT_EQ(sent["slotId"], 2);
    EXPECT_EQ(sent["theme"], "night") << "keys only the site knows stay";

    EXPECT_EQ(archive->activeId(), core::fromUtf8(localKey));
    EXPECT_EQ(archive->personaData()["name"], "本机名字");
    // The merged numbers are written back into the local statistics, and mood, which the site's
    // metadata does not have, survives.
    EXPECT_EQ(archive->data()["gameData"]["characterStats"], (Json{{"affection", 10}, {"trust", 7}, {"mood", "calm"}}));
    EXPECT_EQ(archive->revision(), 6);
    EXPECT_FALSE(archive->isDirty());
    EXPECT_EQ(storedRecord()["revision"], 6);
    EXPECT_EQ(site.metadataRevision(kAccount), 6);
}

TEST_F(RoomArchiveSyncTest, EmptySiteMetadataIsReplacedByTheDevicesOwn)
{
    site.setMetadata(kAccount, Json::object(), 4);
    // The device record is not dirty, yet it is still sent, because the site has a revision but no
    // content to take over.
    loadRecord(Json::array());

    sync();
    const QList<RecordedRequest> metadata = site.requests("/api/room/diary/metadata");
    ASSERT_EQ(metadata.size(), 2);
    EXPECT_EQ(metadata[1].method, "PUT");
    EXPECT_EQ(bodyOf(metadata[1])["expectedRevision"], 4);
    EXPECT_EQ(site.metadata(kAccount), archive->metadata());
    EXPECT_EQ(archive->metadata()["characterName"], "绮沙罗");
    // The revision comes from the site's answer to the write, one above the 4 that was sent.
    EXPECT_EQ(archive->revision(), 5);
}

TEST_F(RoomArchiveSyncTest, SiteMetadataIsTakenAndRepaired)
{
    struct Row
    {
        const char *name;
        Json document;
        QString active;
    };
    // Taking over the site's metadata must still leave a persona that exists: with no cards the
    // default one is used, and an unknown active id gives way to the card that is there.
    const Row rows[] = {
        {"no cards, no active persona", Json{{"affection", 2}}, QStringLiteral("venloe-default")},
        {"unknown active persona", Json{{"prompts", {{"other", card("别人")}}}, {"activePersonaId", "missing"}},
         QStringLiteral("other")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        site.setMetadata(kAccount, row.document, 9);
        // Loading again puts the device back to a clean record at revision 0, so the second row
        // does not build on the first.
        loadRecord(Json::array());
        sync();
        EXPECT_EQ(archive->status(), QStringLiteral("已与网站同步"));
        EXPECT_EQ(archive->activeId(), row.active);
        EXPECT_TRUE(archive->prompts().contains(core::toUtf8(row.active)));
        EXPECT_EQ(archive->data()["activePersonaId"], core::toUtf8(row.active));
        EXPECT_EQ(archive->revision(), 9);
        // The repair stays on the device. Writing it back would raise the revision although the
        // user changed nothing.
        EXPECT_EQ(site.metadataRevision(kAccount), 9) << "nothing is written back";
    }
}

TEST_F(RoomArchiveSyncTest, AChangeDuringTheWaitEndsTheSynchronisation)
{
    site.putDiary(kAccount, "old", syncedEntry("old", 1));
    loadRecord(Json::array());
    // The answer is held back to leave a gap in which the device can change while the diary is
    // being read.
    site.respond("GET", "/api/room/diary",
                 FakeSite::ok(Json{{"userId", 42}, {"entries", site.diaryRows(kAccount)}}).headDelay(100));
    QCoro::Task<void> running = archive->sync();
    // This append finishes while the run still waits for the site, so the answer that arrives
    // belongs to an older state of the archive.
    test_support::waitFor(archive->append(syncedEntry("written-meanwhile", 2)));
    test_support::waitFor(std::move(running));

    EXPECT_EQ(archive->status(), QStringLiteral("存档或账号已变更，请再次同步；本机存档已保留"));
    // The fetched entry "old" is not merged in, and the run stops before any batch or metadata
    // request.
    EXPECT_EQ(syncedDiaryIds(archive->entries()), QStringList{"written-meanwhile"});
    EXPECT_TRUE(batches().isEmpty());
    EXPECT_TRUE(site.requests("/api/room/diary/metadata").isEmpty());
}

TEST_F(RoomArchiveSyncTest, FailuresEndAsStatusAndApplyNothing)
{
    struct Row
    {
        const char *name;
        QByteArray method;
        QByteArray path;
        test_support::ScriptedResponse answer;
        QString status;
    };
    // The rows fail at different stages: reading the diary, reading the metadata, and writing it.
    // A message from the site is shown as it is, while a revision given as text instead of a
    // number ends in the general failure text.
    const Row rows[] = {
        {"diary of another account", "GET", "/api/room/diary",
         FakeSite::ok(Json{{"userId", 7}, {"entries", Json::array({{{"diaryId", "x"}, {"entry", syncedEntry("x", 1)}}})}}),
         QStringLiteral("云端账号不一致；本机存档已保留")},
        {"metadata of another account", "GET", "/api/room/diary/metadata",
         FakeSite::ok(Json{{"userId", "7"}, {"revision", 1}, {"metadata", {{"slotId", 3}}}}),
         QStringLiteral("云端人设账号不一致；本机存档已保留")},
        {"metadata stored without a revision", "PUT", "/api/room/diary/metadata", FakeSite::ok(Json{{"revision", "7"}}),
         QStringLiteral("同步失败；本机存档已保留")},
        {"metadata refused", "PUT", "/api/room/diary/metadata", FakeSite::failure(409, QStringLiteral("人设已在其他设备更新")),
         QStringLiteral("人设已在其他设备更新；本机存档已保留")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own site and client, so a scripted answer cannot carry over to the
        // next row.
        FakeSite failing;
        failing.addAccount(Json{{"id", 42}, {"username", "user42"}}, QStringLiteral("pw42"));
        failing.respond(row.method, row.path, row.answer);
        core::SiteClient siteClient;
        siteClient.setSessionCookie(failing.origin(), failing.openSession(kAccount));
        RoomArchive::Callbacks callbacks{
            [] { return true; },
            [] { return kAccount; },
            [this] { return scope; },
            [&failing] { return failing.origin(); },
        };
        // Declared last and so destroyed first: it uses the client and, through a callback, the
        // site, and both must still exist while it does.
        RoomArchive room(storage, &siteClient, std::move(callbacks), clock);
        test_support::waitFor(storage.saveDraft(scope + ".room-archive",
                                                core::jsonDumpText(Json{{"archive", {{"data", {{"diary", Json::array({syncedEntry("mine", 1)})}}}}},
                                                                        {"dirty", true}})));
        test_support::waitFor(room.load());
        // Taken after loading, so the comparison below covers what the synchronisation did and not
        // what load() normalised.
        const Json before = room.document();

        test_support::waitFor(room.sync());
        EXPECT_EQ(room.status(), row.status);
        EXPECT_EQ(room.document(), before);
        // The record stays dirty, so the unsent change is still known to a later run.
        EXPECT_TRUE(room.isDirty());
        EXPECT_FALSE(room.syncing());
    }
}

TEST_F(RoomArchiveSyncTest, CursorsAreSentQueryEncoded)
{
    // Five entries in pages of two need three reads, of 2, 2 and 1 entries.
    site.setDiaryPageSize(2);
    for (int i = 0; i < 5; ++i)
        site.putDiary(kAccount, QStringLiteral("e%1").arg(i), syncedEntry("e" + std::to_string(i), i));
    loadRecord(Json::array());

    sync();
    QList<QByteArray> targets;
    for (const RecordedRequest &request : site.requests("/api/room/diary")) {
        // Requests to the sync and metadata paths are returned by the same lookup and have to be
        // left out of the page count.
        if (request.method == "GET" && request.path() == "/api/room/diary")
            targets.append(request.target);
    }
    ASSERT_EQ(targets.size(), 3);
    // The cursor contains a space, a slash, &, =, +, ?, # and a non-ASCII letter. Unencoded, the &
    // would start another parameter and the # would cut off the rest, so the site would not get
    // its own cursor back.
    EXPECT_EQ(targets[1], "/api/room/diary?cursor=page%202%2F%26%3D%2B%3F%23%C3%A9");
    EXPECT_EQ(syncedDiaryIds(archive->entries()), (QStringList{"e0", "e1", "e2", "e3", "e4"}));
    EXPECT_TRUE(batches().isEmpty());
}

} // namespace
