/*
 * Drives RoomArchive against in-memory stores and a fixed clock, checking what a call changes in
 * memory, what record it leaves in preferences and what it announces through the changed signal. A
 * typical test calls a coroutine method, blocks on it with waitFor, then compares the archive's
 * getters with the JSON stored under the key of the current scope. The scope and the ability to
 * sync are fixture fields read through callbacks, so a test steers the archive by assigning them
 * between calls. Malformed records and failing writes are arranged directly on the preferences
 * store.
 */
#include "room_engine/room_archive.h"

#include "core/device_room_storage.h"
#include "core/failures.h"
#include "fake_clock.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "printers.h"
#include "room_engine/archive_document.h"
#include "wait_for.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using core::Json;
using room_engine::RoomArchive;

namespace {

// 2025-03-04T05:06:07.089Z
constexpr qint64 kArchiveNowMicros = 1'741'064'767'089'000;
// The same instant as above, divided by 1000. The fake clock runs on microseconds while exported
// documents are stamped in milliseconds, so the two constants must change together.
constexpr qint64 kNowMillis = 1'741'064'767'089;

// The time is fixed at noon, so entries of different days sort by date alone. The timestamp is 1
// for all of them, so an order that follows the dates cannot have come from the timestamps.
Json entry(const char *id, const char *date, const char *content)
{
    Json e = Json::object();
    e["diaryId"] = id;
    e["date"] = date;
    e["time"] = "12:00:00";
    e["timestamp"] = 1;
    e["content"] = content;
    return e;
}

// Keeps the array's order, so comparing the result with a list checks order and membership at
// once.
QStringList diaryIdsOf(const Json &entries)
{
    QStringList ids;
    for (const Json &e : entries)
        ids.append(core::jsonScalarText(e["diaryId"]));
    return ids;
}

// The stores belong to the fixture rather than to an archive, so a second archive from makeArchive
// can read back what the first one stored. GoogleTest builds a new fixture for each test, so no
// record or scope carries over.
class RoomArchiveTest : public ::testing::Test
{
protected:
    // Tests also reach past the archive into this store: writes logs what was written, and
    // failWrites makes later writes fail.
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    test_support::FakeClock clock{kArchiveNowMicros};
    // Part of the record's key. Assigning another value redirects the next load or write without
    // rebuilding the archive.
    QString scope = QStringLiteral("https://orvessa.example:42");
    bool canSync = false;
    // Must stay below the other fields. Its initialiser runs makeArchive, which uses storage and
    // clock, and C++ constructs members in declaration order and destroys them in reverse.
    std::unique_ptr<RoomArchive> archive = makeArchive();

    // Two of the callbacks capture this and read canSync and scope when called, not when the
    // archive is built. An archive made here must therefore not outlive the fixture.
    std::unique_ptr<RoomArchive> makeArchive()
    {
        RoomArchive::Callbacks callbacks{
            [this] { return canSync; },
            [] { return QStringLiteral("42"); },
            [this] { return scope; },
            [] { return QStringLiteral("https://orvessa.example"); },
        };
        return std::make_unique<RoomArchive>(storage, nullptr, std::move(callbacks), clock);
    }

    QString recordKey(const QString &ofScope) const { return QStringLiteral("draft.") + ofScope + QStringLiteral(".room-archive"); }

    // Reads the record straight from preferences, so it shows what was really written and not what
    // the archive holds in memory. Without a record the result is a null Json.
    Json storedRecord(const QString &ofScope)
    {
        const std::optional<QString> text = preferences.text(recordKey(ofScope));
        return text ? Json::parse(core::toUtf8(*text)) : Json();
    }

    // Plants raw text under the record key without going through the archive, which lets a test
    // store what the archive itself would not write, such as broken JSON.
    void store(const QString &ofScope, const std::string &text)
    {
        test_support::waitFor(preferences.setValue(recordKey(ofScope), core::fromUtf8(text)));
    }

    // The caller names the exception type and T is deduced from the task. Only that type is
    // caught: another exception leaves the function and fails the test, and a task that succeeds
    // yields a marker text that matches no expected message.
    template<typename Exception, typename T>
    QString failureOf(QCoro::Task<T> task)
    {
        try {
            test_support::waitFor(std::move(task));
        } catch (const Exception &failure) {
            return failure.message();
        }
        return QStringLiteral("<no failure>");
    }

    // Two entries and a second persona card "p2", stored; the built-in card stays active.
    void seed()
    {
        // Appending does not mark the archive dirty, but the persona selection that ends this
        // sequence does, so tests that call seed start from a dirty archive.
        test_support::waitFor(archive->append(entry("a", "2024/1/2", "first")));
        test_support::waitFor(archive->append(entry("b", "2024/1/3", "second")));
        test_support::waitFor(archive->importText(QStringLiteral(R"({"data": {"prompts": {"p2": {"data": {"name": "二号"}}}}})")));
        // Selecting explicitly pins the active card, whatever the import left active, so later
        // checks of activeId start from a known value.
        test_support::waitFor(archive->selectPersona(QStringLiteral("venloe-default")));
    }
};

} // namespace

// No load is run, so these are the values of a newly built archive. The document can be compared
// as a whole because the clock stands still and both sides take the same time from it.
TEST_F(RoomArchiveTest, StartsWithTheDefaultDocument)
{
    EXPECT_EQ(archive->status(), QStringLiteral("本机存档"));
    EXPECT_FALSE(archive->isDirty());
    EXPECT_FALSE(archive->isClearing());
    EXPECT_FALSE(archive->syncing());
    EXPECT_EQ(archive->revision(), 0);
    EXPECT_EQ(archive->document(), room_engine::defaultArchive(clock));
    EXPECT_EQ(archive->activeId(), QStringLiteral("venloe-default"));
    EXPECT_EQ(archive->persona(), room_engine::defaultPersona());
    EXPECT_EQ(archive->personaData()["name"], "绮沙罗");
}

// The status depends on canSync at the moment of the load, so flipping the flag changes nothing
// until load runs again. Each load emits changed once and raises the generation by one, and
// loading without a record writes nothing.
TEST_F(RoomArchiveTest, LoadSetsTheStatusFromTheRoom)
{
    QSignalSpy changed(archive.get(), &RoomArchive::changed);
    canSync = true;
    test_support::waitFor(archive->load());
    EXPECT_EQ(archive->status(), QStringLiteral("等待同步"));
    canSync = false;
    test_support::waitFor(archive->load());
    EXPECT_EQ(archive->status(), QStringLiteral("本机存档"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(archive->loadGeneration(), 2u);
    EXPECT_TRUE(preferences.writes.isEmpty());
}

TEST_F(RoomArchiveTest, DeviceRecordRoundTrips)
{
    seed();
    test_support::waitFor(archive->selectPersona(QStringLiteral("p2")));
    test_support::waitFor(archive->deleteEntry(QStringLiteral("a")));
    // Deleting an id that matches no entry is still remembered, so both ids must appear in the
    // record and in the reloaded archive.
    test_support::waitFor(archive->deleteEntry(QStringLiteral("never-existed")));

    const Json record = storedRecord(scope);
    ASSERT_TRUE(record.is_object());
    QStringList keys;
    for (const auto &item : record.items())
        keys.append(core::fromUtf8(item.key()));
    // The order of the keys is part of the check. It is not alphabetical, so it holds only while
    // Json keeps insertion order.
    EXPECT_EQ(keys, (QStringList{"archive", "deleted", "dirty", "clearing", "revision"}));
    EXPECT_EQ(record["deleted"], Json::parse(R"(["a", "never-existed"])"));
    EXPECT_EQ(record["dirty"], true);
    EXPECT_EQ(record["clearing"], false);
    EXPECT_EQ(record["revision"], 0);
    EXPECT_EQ(record["archive"], archive->document());

    // A second archive on the same storage and scope has nothing in memory from the first, so
    // whatever it reports after load came from the record.
    auto reloaded = makeArchive();
    test_support::waitFor(reloaded->load());
    EXPECT_EQ(reloaded->document(), archive->document());
    EXPECT_EQ(reloaded->deletedIds(), (QStringList{"a", "never-existed"}));
    EXPECT_TRUE(reloaded->isDirty());
    EXPECT_FALSE(reloaded->isClearing());
    EXPECT_EQ(reloaded->activeId(), QStringLiteral("p2"));
    EXPECT_EQ(diaryIdsOf(reloaded->entries()), QStringList{"b"});
}

TEST_F(RoomArchiveTest, LoadReadsAndNormalisesAStoredRecord)
{
    // The odd types are deliberate. The number 7 among the deleted ids becomes the text "7", "yes"
    // is not a JSON true and so leaves dirty false, and revision 12.9 is cut to 12. The entry has
    // no diaryId and the document names no active persona, so load must supply both.
    store(scope, R"({"archive": {"data": {"diary": [{"content": "old", "date": "2020/5/6", "time": "7:08"}],
                     "prompts": {"c": {"name": "C"}}}},
                     "deleted": ["x", 7], "dirty": "yes", "clearing": true, "revision": 12.9})");
    test_support::waitFor(archive->load());
    const Json entries = archive->entries();
    ASSERT_EQ(entries.size(), 1u);
    // An entry stored without an id receives a generated one with this prefix, which later lets it
    // be deleted or replaced by id like the others.
    EXPECT_TRUE(entries[0]["diaryId"].get<std::string>().starts_with("legacy-"));
    EXPECT_EQ(entries[0]["time"], "7:08");
    // The only card in the record becomes the active one. Its name sits directly on the card and
    // not under data, yet personaData finds it.
    EXPECT_EQ(archive->activeId(), QStringLiteral("c"));
    EXPECT_EQ(archive->personaData()["name"], "C");
    EXPECT_EQ(archive->deletedIds(), (QStringList{"x", "7"}));
    EXPECT_FALSE(archive->isDirty());
    EXPECT_TRUE(archive->isClearing());
    EXPECT_EQ(archive->revision(), 12);

    // A scope without a record starts over from the default document.
    scope = QStringLiteral("demo");
    test_support::waitFor(archive->load());
    EXPECT_EQ(archive->document(), room_engine::defaultArchive(clock));
    EXPECT_TRUE(archive->deletedIds().isEmpty());
    EXPECT_FALSE(archive->isClearing());
    EXPECT_EQ(archive->revision(), 0);
}

// Covers text that does not parse, an object without an archive, and JSON that is not an object.
// In these cases load succeeds with the default document and moves the original text to a key with
// a ".damaged-" suffix, so the user's data is not lost.
TEST_F(RoomArchiveTest, UnreadableRecordIsSetAsideForTheDefault)
{
    // Gives the archive entries and a second card first, so the default document seen after the
    // first load is a real reset and not the starting state.
    seed();
    const char *const cases[] = {"{not json", R"({"deleted": []})", R"(["archive"])"};
    for (const char *stored : cases) {
        SCOPED_TRACE(stored);
        store(scope, stored);
        // Created anew in each round, so the count below covers this load alone.
        QSignalSpy changed(archive.get(), &RoomArchive::changed);
        EXPECT_TRUE(test_support::waitFor(archive->load()));
        EXPECT_EQ(archive->document(), room_engine::defaultArchive(clock));
        EXPECT_TRUE(archive->deletedIds().isEmpty());
        EXPECT_FALSE(preferences.contains(recordKey(scope)));
        QStringList kept = preferences.keys().filter(recordKey(scope) + QStringLiteral(".damaged-"));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(preferences.text(kept.first()), core::fromUtf8(stored));
        // Removes the copy, or the next round would find two and fail the size check.
        EXPECT_TRUE(test_support::waitFor(preferences.remove(kept.first())));
        EXPECT_EQ(changed.count(), 1);
    }
    // A record that cannot be set aside stays where it was, and the load fails.
    store(scope, "{not json");
    // Has to follow the store call, which writes through the same preferences and would fail as
    // well.
    preferences.failWrites = true;
    EXPECT_EQ(failureOf<core::ApiFailure>(archive->load()), QStringLiteral("损坏的本地数据另存失败"));
    EXPECT_EQ(archive->document(), room_engine::defaultArchive(clock));
    EXPECT_EQ(preferences.text(recordKey(scope)), QStringLiteral("{not json"));
}

// Ids are compared as text, so the number 5 and the string "5" name the same entry and the later
// append replaces the earlier one. Five appends of three distinct ids leave three entries but
// still count as five changes.
TEST_F(RoomArchiveTest, AppendReplacesAnEntryWithTheSameId)
{
    QSignalSpy changed(archive.get(), &RoomArchive::changed);
    test_support::waitFor(archive->append(entry("late", "2024/3/1", "c")));
    test_support::waitFor(archive->append(entry("early", "2024/1/1", "a")));
    EXPECT_EQ(diaryIdsOf(archive->entries()), (QStringList{"early", "late"}));

    Json numeric = entry("x", "2024/2/1", "numeric");
    // Overwrites the text id "x" from entry with a number, the form the next append has to match.
    numeric["diaryId"] = 5;
    test_support::waitFor(archive->append(numeric));
    test_support::waitFor(archive->append(entry("5", "2024/2/2", "replaced")));
    test_support::waitFor(archive->append(entry("early", "2024/1/1", "rewritten")));
    const Json entries = archive->entries();
    EXPECT_EQ(diaryIdsOf(entries), (QStringList{"early", "5", "late"}));
    EXPECT_EQ(entries[0]["content"], "rewritten");
    EXPECT_EQ(entries[1]["content"], "replaced");

    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(archive->changeCounter(), 5u);
    // Appending alone does not ask for a sync, unlike deleting an entry or editing a persona.
    EXPECT_FALSE(archive->isDirty());
    EXPECT_EQ(storedRecord(scope)["archive"]["data"]["diary"], archive->data()["diary"]);
}

// The sort key comes from date and time, whichever separator or zero padding they use: "2024-01-02
// 03:04:00" and "2024/1/2 3:04" give the same key. Entries with equal keys stay in the order they
// were appended, here hyphen before slash.
TEST_F(RoomArchiveTest, EntriesSortByTheirOwnMoment)
{
    Json hyphen = entry("hyphen", "2024-01-02", "x");
    hyphen["time"] = "03:04:00";
    Json slash = entry("slash", "2024/1/2", "x");
    slash["time"] = "3:04";
    Json noDate = entry("stamp", "someday", "x");
    // "someday" is no date, so the timestamp decides. It is built in local time as 3:03, one
    // minute before the two entries at 3:04, and so sorts first although it was appended last.
    noDate["timestamp"] = QDateTime(QDate(2024, 1, 2), QTime(3, 3), Qt::LocalTime).toMSecsSinceEpoch();
    test_support::waitFor(archive->append(hyphen));
    test_support::waitFor(archive->append(entry("later", "2024/1/2", "x")));
    test_support::waitFor(archive->append(slash));
    test_support::waitFor(archive->append(noDate));
    EXPECT_EQ(diaryIdsOf(archive->entries()), (QStringList{"stamp", "hyphen", "slash", "later"}));
    EXPECT_EQ(room_engine::diarySortKey(hyphen), room_engine::diarySortKey(slash));
}

// Deleting records the id even when no entry has it, and clearing adds the ids of the entries
// still present. After "nothing" and "b" are deleted, clear finds only "a", which gives the order
// nothing, b, a.
TEST_F(RoomArchiveTest, DeleteAndClearRememberIdsForTheSite)
{
    seed();
    test_support::waitFor(archive->deleteEntry(QStringLiteral("nothing")));
    EXPECT_EQ(diaryIdsOf(archive->entries()), (QStringList{"a", "b"}));
    EXPECT_EQ(archive->deletedIds(), QStringList{"nothing"});

    test_support::waitFor(archive->deleteEntry(QStringLiteral("b")));
    EXPECT_EQ(diaryIdsOf(archive->entries()), QStringList{"a"});
    // Deleting single entries does not set the clearing flag; clear does, and the flag is stored
    // with the record.
    EXPECT_FALSE(archive->isClearing());

    QSignalSpy changed(archive.get(), &RoomArchive::changed);
    // Taken before clear to show that it empties the diary alone and leaves the persona cards as
    // they were.
    const Json cards = archive->prompts();
    test_support::waitFor(archive->clear());
    EXPECT_TRUE(archive->entries().empty());
    EXPECT_EQ(archive->deletedIds(), (QStringList{"nothing", "b", "a"}));
    EXPECT_TRUE(archive->isClearing());
    EXPECT_EQ(archive->prompts(), cards);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(storedRecord(scope)["clearing"], true);
}

// The device starts with entries b and c, the deleted ids a and gone, and a renamed built-in card.
// The file then brings a newer b, the deleted a, an entry without an id and two cards, so each
// merge rule meets a case of its own.
TEST_F(RoomArchiveTest, ImportMergesByDiaryIdAndTakesTheFilesFields)
{
    seed();
    test_support::waitFor(archive->deleteEntry(QStringLiteral("a")));
    test_support::waitFor(archive->deleteEntry(QStringLiteral("gone")));
    test_support::waitFor(archive->append(entry("c", "2024/1/4", "third")));
    test_support::waitFor(archive->savePersona(Json::parse(R"({"name": "设备改名"})")));
    const quint64 counter = archive->changeCounter();
    QSignalSpy changed(archive.get(), &RoomArchive::changed);

    test_support::waitFor(archive->importText(QStringLiteral(R"({
        "version": "9.9", "slotId": 4, "site": "file",
        "data": {
            "diary": [{"diaryId": "b", "date": "2024/1/3", "time": "12:00:00", "timestamp": 1, "content": "from file"},
                      {"diaryId": "a", "date": "2023/1/1", "time": "12:00:00", "timestamp": 1, "content": "back"},
                      {"date": "2022/6/1", "content": "legacy"}],
            "prompts": {"p2": {"data": {"name": "文件二号"}}, "p3": {"data": {"name": "三号"}}},
            "activePersonaId": "p3",
            "gameData": {"characterStats": {"affection": 7, "trust": 2}},
            "other": {"from": "file"}
        }
    })")));

    const Json entries = archive->entries();
    ASSERT_EQ(entries.size(), 4u);
    // The sorted view puts the entry of 2022 first, then a (2023), b and c (2024). The entry
    // without an id comes back under a generated one, so it is checked by its prefix and skipped
    // here.
    EXPECT_EQ(diaryIdsOf(entries).mid(1), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(diaryIdsOf(entries)[0].startsWith(QStringLiteral("legacy-")));
    EXPECT_EQ(entries[2]["content"], "from file");
    // Merged in place: the device's order first, then new entries of the file.
    EXPECT_EQ(diaryIdsOf(archive->data()["diary"]).mid(0, 3), (QStringList{"b", "c", "a"}));

    const Json cards = archive->prompts();
    QStringList cardKeys;
    for (const auto &item : cards.items())
        cardKeys.append(core::fromUtf8(item.key()));
    EXPECT_EQ(cardKeys, (QStringList{"venloe-default", "p2", "p3"}));
    // The file has no card with this id, so the device's rename survives, while p2, present on
    // both sides, takes the file's name.
    EXPECT_EQ(cards["venloe-default"]["data"]["name"], "设备改名");
    EXPECT_EQ(cards["p2"]["data"]["name"], "文件二号");
    EXPECT_EQ(archive->activeId(), QStringLiteral("p3"));

    const Json document = archive->document();
    EXPECT_EQ(document["version"], "9.9");
    EXPECT_EQ(document["slotId"], 4);
    EXPECT_EQ(document["site"], "file");
    EXPECT_EQ(document["data"]["gameData"]["characterStats"]["affection"], 7);
    EXPECT_EQ(document["data"]["other"], Json::parse(R"({"from": "file"})"));
    // Outside the diary and the cards the file's data is taken as it stands: it has no settings,
    // so the result has none.
    EXPECT_FALSE(document["data"].contains("settings"));

    // Importing an entry revokes its earlier deletion, so a leaves the list. The id gone is not in
    // the file and stays remembered.
    EXPECT_EQ(archive->deletedIds(), QStringList{"gone"});
    EXPECT_TRUE(archive->isDirty());
    // However many entries and cards are merged, an import counts as one change with one signal.
    EXPECT_EQ(archive->changeCounter(), counter + 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(storedRecord(scope)["archive"], document);
}

// The file is checked before anything is touched, so a refusal leaves the document, the change
// counter and the stored record as they were and emits nothing.
TEST_F(RoomArchiveTest, RefusedImportChangesNothing)
{
    seed();
    const Json before = archive->document();
    const quint64 counter = archive->changeCounter();
    // Drops the writes made by seed, so the log must still be empty at the end.
    preferences.writes.clear();
    QSignalSpy changed(archive.get(), &RoomArchive::changed);

    // The content holds 262,144 characters, which is already too long for one entry although the
    // whole file is far below the size limit.
    const std::string hugeEntry = R"({"data": {"diary": [{"diaryId": "z", "content": ")" + std::string(262'144, 'x') + R"("}]}})";
    // The limit is 20 * 1024 * 1024 = 20,971,520 bytes, and a file of exactly that size is still
    // let through to the parser. The last row takes three UTF-8 bytes per character: 6,990,507 * 3
    // = 20,971,521, one byte too many.
    const struct
    {
        const char *name;
        QString text;
        QString message;
    } cases[] = {
        {"no data", QStringLiteral(R"({"diary": []})"), QStringLiteral("请选择包含 data 的网站日记 JSON 存档")},
        {"data not an object", QStringLiteral(R"({"data": [1]})"), QStringLiteral("请选择包含 data 的网站日记 JSON 存档")},
        {"not JSON", QStringLiteral("{\"data\": {"), QStringLiteral("存档不是有效的 JSON 文件")},
        {"entry too large", core::fromUtf8(hugeEntry), QStringLiteral("日记内容超过上限")},
        {"over 20 MB", QString(20'971'521, u'x'), QStringLiteral("存档不能超过 20 MB")},
        // 20 MB exactly passes the size check and fails only as JSON; in UTF-8 bytes, not units.
        {"exactly 20 MB", QString(20'971'520, u'x'), QStringLiteral("存档不是有效的 JSON 文件")},
        {"20 MB of UTF-8", QString(6'990'507, u'汐'), QStringLiteral("存档不能超过 20 MB")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf<core::FormatError>(archive->importText(row.text)), row.message);
    }
    EXPECT_EQ(archive->document(), before);
    EXPECT_EQ(archive->changeCounter(), counter);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(preferences.writes.isEmpty());
}

// Stamps go into the exported text only. The clock moves 60 seconds between the snapshot and the
// export, so the text must carry 05:07:07.089Z while the held document keeps its earlier values.
TEST_F(RoomArchiveTest, ExportStampsTheCopyWithTheCurrentMoment)
{
    test_support::waitFor(archive->append(entry("a", "2024/1/2", "first")));
    const Json held = archive->document();
    clock.advanceMilliseconds(60'000);
    const QString text = archive->exportText();
    const QString exportDate = core::DateTimeValue::localFromMicroseconds(kArchiveNowMicros + 60'000'000).toIso8601();
    // Matching the raw text, not parsed JSON, pins the two-space indent and the order of the keys
    // as well as the stamps.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\n  \"version\": \"1.0.0\",\n  \"timestamp\": %1,\n  \"exportDate\": \"%2\",\n  \"slotId\": 1,\n  \"data\": {\n    \"diary\": [\n      {\n        \"diaryId\": \"a\",")
                                    .arg(kNowMillis + 60'000)
                                    .arg(exportDate)))
        << text.left(300).toStdString();
    EXPECT_EQ(archive->document(), held);

    // The file imports back into a fresh archive unchanged but for its stamps.
    auto other = makeArchive();
    // The new archive asks for the scope when it writes, so its import is stored under "other" and
    // the first archive's record stays untouched.
    scope = QStringLiteral("other");
    test_support::waitFor(other->importText(text));
    EXPECT_EQ(other->entries(), archive->entries());
    EXPECT_EQ(other->prompts(), archive->prompts());
    // An import adopts the file's timestamp and does not stamp the document anew, although the
    // clock could supply one.
    EXPECT_EQ(other->document()["timestamp"], kNowMillis + 60'000);
}

// The given fields are laid over the active card's data: the description is set, the unknown field
// custom is kept, and the name that was not given survives. The other card must not change.
TEST_F(RoomArchiveTest, SavePersonaMergesIntoTheActiveCard)
{
    seed();
    test_support::waitFor(archive->selectPersona(QStringLiteral("p2")));
    QSignalSpy changed(archive.get(), &RoomArchive::changed);
    test_support::waitFor(archive->savePersona(Json::parse(R"({"description": "新的描述", "custom": 1})")));
    const Json saved = archive->prompts()["p2"];
    EXPECT_EQ(saved["data"]["name"], "二号");
    EXPECT_EQ(saved["data"]["description"], "新的描述");
    EXPECT_EQ(saved["data"]["custom"], 1);
    // The card was imported without an id, so this one was filled in from its key.
    EXPECT_EQ(saved["id"], "p2");
    EXPECT_EQ(archive->prompts()["venloe-default"], room_engine::defaultPersona());
    EXPECT_EQ(archive->personaData()["description"], "新的描述");
    EXPECT_TRUE(archive->isDirty());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(storedRecord(scope)["archive"]["data"]["prompts"]["p2"], saved);
}

// An unknown id is refused before any state changes, so the active card, counter, record and
// signal all stay still. The second half repeats the call with a known id to show the contrast.
TEST_F(RoomArchiveTest, SelectPersonaRefusesUnknownIds)
{
    seed();
    const quint64 counter = archive->changeCounter();
    preferences.writes.clear();
    QSignalSpy changed(archive.get(), &RoomArchive::changed);
    EXPECT_EQ(failureOf<core::ApiFailure>(archive->selectPersona(QStringLiteral("nobody"))), QStringLiteral("人设不存在"));
    EXPECT_EQ(archive->activeId(), QStringLiteral("venloe-default"));
    EXPECT_EQ(archive->changeCounter(), counter);
    EXPECT_TRUE(preferences.writes.isEmpty());
    EXPECT_EQ(changed.count(), 0);

    test_support::waitFor(archive->selectPersona(QStringLiteral("p2")));
    EXPECT_EQ(archive->activeId(), QStringLiteral("p2"));
    EXPECT_EQ(archive->personaData()["name"], "二号");
    EXPECT_TRUE(archive->isDirty());
    EXPECT_EQ(changed.count(), 1);
}

// The change is made in memory first, then stored, and announced only once stored. When the write
// fails the caller gets the exception and the entry stays in the archive, but listeners of changed
// hear nothing.
TEST_F(RoomArchiveTest, FailedStoreKeepsTheChangeButAnnouncesNothing)
{
    QSignalSpy changed(archive.get(), &RoomArchive::changed);
    preferences.failWrites = true;
    EXPECT_EQ(failureOf<core::ApiFailure>(archive->append(entry("a", "2024/1/1", "kept"))), QStringLiteral("草稿保存失败"));
    EXPECT_EQ(diaryIdsOf(archive->entries()), QStringList{"a"});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(failureOf<core::ApiFailure>(archive->selectPersona(QStringLiteral("venloe-default"))),
              QStringLiteral("草稿保存失败"));
    // Set by selectPersona before its write failed, since append does not mark the archive dirty.
    EXPECT_TRUE(archive->isDirty());
    EXPECT_EQ(changed.count(), 0);
}

// The archive looks up the scope at each write and does not reload when it changes. The entry
// added under the first scope is still in memory, so the second record holds both entries while
// the first keeps its one.
TEST_F(RoomArchiveTest, RecordGoesToTheScopeCurrentWhenWriting)
{
    test_support::waitFor(archive->append(entry("a", "2024/1/1", "x")));
    scope = QStringLiteral("https://orvessa.example:guest");
    test_support::waitFor(archive->append(entry("b", "2024/1/2", "y")));
    EXPECT_EQ(storedRecord(QStringLiteral("https://orvessa.example:42"))["archive"]["data"]["diary"].size(), 1u);
    EXPECT_EQ(storedRecord(scope)["archive"]["data"]["diary"].size(), 2u);
}
