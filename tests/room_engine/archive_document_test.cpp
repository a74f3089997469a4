/*
 * Fixes what normalizeArchive makes of an imported diary document: which documents it refuses,
 * which defaults it fills in, and what it leaves alone. The fixture supplies a fake clock, so
 * filled-in dates and timestamps are predictable. Many checks compare dumped JSON text, which
 * makes key order and number type part of the expected result. Separate tests cover the hash
 * behind generated diary ids and diarySortKey, which turns an entry into the milliseconds it is
 * ordered by.
 */
#include "room_engine/archive_document.h"

#include "core/date_time_value.h"
#include "core/failures.h"
#include "fake_clock.h"
#include "printers.h"

#include <QDateTime>

#include <gtest/gtest.h>

using core::Json;
using room_engine::diarySortKey;
using room_engine::normalizeArchive;

namespace {

// 2025-03-04T05:06:07.089Z
constexpr qint64 kDocumentNowMicros = 1'741'064'767'089'000;

// Reads the parts as wall-clock time in the machine's own zone, as entries carry no zone, so the
// expected keys hold wherever the tests run.
qint64 localMillis(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

// Gives a marker text when nothing is thrown, so one comparison can check both accepted and
// refused documents. Failures of other types escape and fail the test.
QString formatErrorOf(const Json &value, const core::Clock &clock)
{
    try {
        normalizeArchive(value, clock);
    } catch (const core::FormatError &failure) {
        return failure.message();
    }
    return QStringLiteral("<no failure>");
}

// The clock stands still, so two normalisations of the same text can be compared for equality.
class ArchiveDocumentTest : public ::testing::Test
{
protected:
    test_support::FakeClock clock{kDocumentNowMicros};

    Json normalize(const char *text) { return normalizeArchive(Json::parse(text), clock); }
    // Wraps a bare entry list in the smallest accepted document and returns the list after
    // normalisation.
    Json diaryOf(const char *entriesJson)
    {
        return normalizeArchive(Json::parse(std::string(R"({"data": {"diary": )") + entriesJson + "}}"), clock)["data"]["diary"];
    }
};

} // namespace

TEST_F(ArchiveDocumentTest, RefusesDocumentsWithoutDataObject)
{
    // The data member must itself be an object: null, an array and even a string holding "{}" are
    // refused, as is a diary placed at the top level.
    const char *refused[] = {R"([])", R"("x")", R"({})", R"({"data": null})", R"({"data": []})",
                             R"({"data": "{}"})", R"({"diary": []})"};
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(formatErrorOf(Json::parse(text), clock), QStringLiteral("请选择包含 data 的网站日记 JSON 存档"));
    }
}

TEST_F(ArchiveDocumentTest, DefaultDocumentAndPersona)
{
    const Json document = room_engine::defaultArchive(clock);
    // The export date is written in local time, so it is computed here rather than spelled out in
    // the expected JSON; the timestamp is the clock's value divided by 1000.
    const QString exportDate = core::DateTimeValue::localFromMicroseconds(kDocumentNowMicros).toIso8601();
    Json expected = Json::parse(R"({
        "version": "1.0.0", "timestamp": 1741064767089, "exportDate": "",
        "slotId": 1,
        "data": {
            "diary": [],
            "prompts": {"venloe-default": {}},
            "activePersonaId": "venloe-default",
            "gameData": {"characterStats": {"affection": 0, "trust": 0},
                         "characterSystemData": {"character": {"name": "绮沙罗"}}},
            "settings": {}, "other": {}
        }
    })");
    expected["exportDate"] = core::toUtf8(exportDate);
    expected["data"]["prompts"]["venloe-default"] = room_engine::defaultPersona();
    // Comparing dumps also pins the order of the keys, which comparing single fields would not.
    EXPECT_EQ(core::jsonDump(document), core::jsonDump(expected));
    EXPECT_FALSE(exportDate.endsWith(u'Z'));

    EXPECT_EQ(core::jsonDump(room_engine::defaultPersona()),
              R"({"id":"venloe-default","spec":"chara_card_v2","spec_version":"2.0","data":{"name":"绮沙罗",)"
              R"("description":"霁岚绮沙罗，虚拟空间“汐澜珀”的管理员、导航者、AI 主播与舞台象征。表面轻飘飘、可爱、爱开玩笑，内里敏锐温柔。",)"
              R"("personality":"元气、温柔、敏锐。能察觉孤独、不安与没说出口的心意，先看见具体情绪，再轻轻给出一个很小的下一步。",)"
              R"("scenario":"你在汐珀空间的自室里陪伴来访者，用舞台、月光、旋律与回忆的意象回应对方。",)"
              R"("creator_notes":"","tags":["绮沙罗","陪伴","日常"]}})");
    // The default document is already normal.
    EXPECT_EQ(normalizeArchive(document, clock), document);
}

TEST_F(ArchiveDocumentTest, LegacyIdsAreStableAndPositional)
{
    // Empty text returns the FNV-1a starting value untouched, as no unit has been mixed in.
    EXPECT_EQ(room_engine::fnv1aHash32(QString()), 0x811c9dc5u);
    EXPECT_EQ(room_engine::fnv1aHash32(QStringLiteral("a")), 0xe40c292cu);
    EXPECT_EQ(room_engine::fnv1aHash32(QStringLiteral("foobar")), 0xbf9cf968u);
    // One step per UTF-16 unit, not per UTF-8 byte.
    EXPECT_EQ(room_engine::fnv1aHash32(QStringLiteral("汐")), 0xd5904d8fu);
    // This character is a surrogate pair in UTF-16, so it takes two hashing steps.
    EXPECT_EQ(room_engine::fnv1aHash32(QStringLiteral("😀")), 0xcb31c4b8u);

    // An absent, empty or null diaryId all lead to a generated id. The three "x" entries share one
    // hash and differ by their index. The last part matches a length in base 36 of date, time,
    // timestamp and content joined by three separators: 8+4+13+5+3 = 33 gives x, and 1+3 = 4 gives
    // 4.
    const char *entries = R"([
        {"date": "2024/1/2", "time": "3:04", "timestamp": 1700000000000, "content": "今天很开心"},
        {"content": "x"}, {"content": "x", "diaryId": ""}, {"content": "x", "diaryId": null},
        {"diaryId": 42, "content": "kept"}, {"diaryId": "d-1", "content": "kept"}
    ])";
    const Json diary = diaryOf(entries);
    EXPECT_EQ(diary[0]["diaryId"], "legacy-1m8px53-0-x");
    EXPECT_EQ(diary[1]["diaryId"], "legacy-1g7z4ah-1-4");
    EXPECT_EQ(diary[2]["diaryId"], "legacy-1g7z4ah-2-4");
    EXPECT_EQ(diary[3]["diaryId"], "legacy-1g7z4ah-3-4");
    // An id that is already there keeps its type: the number 42 is not turned into text.
    EXPECT_EQ(diary[4]["diaryId"], 42);
    EXPECT_EQ(diary[5]["diaryId"], "d-1");
    // Importing the same old file again gives the same ids, even though defaults were filled.
    EXPECT_EQ(diaryOf(entries), diary);
}

TEST_F(ArchiveDocumentTest, EntriesGetTheirDefaults)
{
    const Json diary = diaryOf(R"([
        {"diaryId": "a", "timestamp": 1700000000123, "mood": "晴"},
        {"diaryId": "b", "timestamp": "1700000000000", "date": 20240102, "time": null, "content": 7},
        {"diaryId": "c", "timestamp": 1.5e12, "date": "2024-01-02", "time": "08:00:00", "content": "x"},
        "not an entry", 5
    ])");
    // The string and the number in the list are dropped, so five items leave three entries.
    ASSERT_EQ(diary.size(), 3u);
    // The filled-in date is the clock's day in local time. That is 4 March in UTC but 3 March in a
    // zone eight hours behind, so it cannot be a literal.
    const QDate today = QDateTime::fromMSecsSinceEpoch(kDocumentNowMicros / 1000, Qt::LocalTime).date();
    const std::string todayText = QStringLiteral("%1/%2/%3").arg(today.year()).arg(today.month()).arg(today.day()).toStdString();
    // Fields the entry had keep their place, and the filled-in ones follow; the date has no
    // leading zeros.
    EXPECT_EQ(core::jsonDump(diary[0]), R"({"diaryId":"a","timestamp":1700000000123,"mood":"晴","content":"",)"
                                        R"("date":")" + todayText + R"(","time":"00:00:00"})");
    // A timestamp given as text does not count as one and is replaced by the clock's time, whereas
    // a numeric date or content is kept and turned into text.
    EXPECT_EQ(diary[1]["timestamp"], 1741064767089);
    EXPECT_EQ(diary[1]["date"], "20240102");
    EXPECT_EQ(diary[1]["time"], "00:00:00");
    EXPECT_EQ(diary[1]["content"], "7");
    // A fractional number type is still a number, so it is neither replaced nor converted to an
    // integer.
    EXPECT_TRUE(diary[2]["timestamp"].is_number_float());
    EXPECT_EQ(diary[2]["timestamp"], 1.5e12);
}

TEST_F(ArchiveDocumentTest, CapsEachEntryAt256KiB)
{
    // Each field that would otherwise get a default is given, so the size of the entry changes
    // with its content alone.
    const auto document = [](const std::string &content) {
        Json entry = Json::parse(R"({"diaryId": "a", "date": "d", "time": "t", "timestamp": 1})");
        entry["content"] = content;
        Json value = Json::object();
        value["data"]["diary"] = Json::array({entry});
        return value;
    };
    // Measures the dumped entry with empty content. Each x adds exactly one byte, as it needs no
    // escaping, so the remainder up to 262,144 lands on the limit.
    const qsizetype overhead = qsizetype(core::jsonDump(normalizeArchive(document(""), clock)["data"]["diary"][0]).size());
    const std::string fits(size_t(262'144 - overhead), 'x');
    EXPECT_EQ(formatErrorOf(document(fits), clock), QStringLiteral("<no failure>"));
    // The limit itself is allowed and one byte more is not. The last check trades three x for one
    // three-byte character and adds an x: again one byte over, though the text has one character
    // fewer than the one that fits.
    EXPECT_EQ(formatErrorOf(document(fits + "x"), clock), QStringLiteral("日记内容超过上限"));
    // Bytes of UTF-8, not characters.
    EXPECT_EQ(formatErrorOf(document(std::string(fits.size() - 3, 'x') + "汐x"), clock), QStringLiteral("日记内容超过上限"));
}

TEST_F(ArchiveDocumentTest, PersonaCardsAreCompletedAndTheActiveOneRepaired)
{
    // p1 lacks an id and takes its key. Its data block takes name and description from the top
    // level, with 5 becoming "5", while the outer description stays a number. Tags that are not a
    // list become an empty one, and the unknown mood is kept.
    const Json data = normalize(R"({"version": "2.1", "slotId": 3, "extra": [1], "data": {
        "prompts": {
            "p1": {"name": "顶层名", "description": 5, "data": {"personality": "温柔", "mood": "x", "tags": "t"}},
            "skip": "not a card",
            "p2": {"id": "custom", "spec": "other", "data": {"name": 12, "tags": ["a"]}, "keep": true}
        },
        "activePersonaId": "missing",
        "gameData": [],
        "settings": {"s": 1}
    }})")["data"];
    const Json &cards = data["prompts"];
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(core::jsonDump(cards["p1"]),
              R"({"name":"顶层名","description":5,"data":{"personality":"温柔","mood":"x","tags":[],"name":"顶层名",)"
              R"("description":"5","scenario":"","creator_notes":""},"id":"p1","spec":"chara_card_v2","spec_version":"2.0"})");
    // A card's own id stays even when it differs from the key it is stored under.
    EXPECT_EQ(cards["p2"]["id"], "custom");
    EXPECT_EQ(cards["p2"]["spec"], "other");
    EXPECT_EQ(cards["p2"]["keep"], true);
    EXPECT_EQ(cards["p2"]["data"]["name"], "12");
    EXPECT_EQ(cards["p2"]["data"]["tags"], Json::array({"a"}));
    // The active id names no card, so the first remaining card takes over.
    EXPECT_EQ(data["activePersonaId"], "p1");
    EXPECT_EQ(data["gameData"], Json::object());
    EXPECT_EQ(data["settings"], Json::parse(R"({"s": 1})"));
    EXPECT_EQ(data["diary"], Json::array());

    // The active id is matched by its text, so the number 7 finds the card "7" and is stored as a
    // string; otherwise card "a" would have become active.
    const Json numericActive = normalize(R"({"data": {"prompts": {"a": {}, "7": {}}, "activePersonaId": 7}})");
    EXPECT_EQ(numericActive["data"]["activePersonaId"], "7");
    EXPECT_EQ(numericActive["version"], "1.0.0");
    EXPECT_EQ(numericActive["slotId"], 1);
    // Version and slot get defaults, but an absent timestamp is not made up.
    EXPECT_FALSE(numericActive.contains("timestamp"));

    // With no usable card left, the default persona becomes the sole card and the active one.
    // Prompts given as a list count as none, even when an id inside matches the active one.
    for (const char *text : {R"({"data": {}})", R"({"data": {"prompts": {}}})", R"({"data": {"prompts": {"x": 1}}})",
                             R"({"data": {"prompts": [{"id": "a"}], "activePersonaId": "a"}})"}) {
        SCOPED_TRACE(text);
        const Json repaired = normalize(text)["data"];
        EXPECT_EQ(repaired["prompts"], Json({{"venloe-default", room_engine::defaultPersona()}}));
        EXPECT_EQ(repaired["activePersonaId"], "venloe-default");
    }
}

TEST_F(ArchiveDocumentTest, UnknownFieldsPassThrough)
{
    const Json document = normalize(R"({"version": "2.1", "slotId": 3, "extra": [1],
        "data": {"other": {"o": true}, "custom": "c", "gameData": {"characterStats": {"affection": 9}}}})");
    EXPECT_EQ(document["version"], "2.1");
    EXPECT_EQ(document["slotId"], 3);
    EXPECT_EQ(document["extra"], Json::array({1}));
    EXPECT_EQ(document["data"]["custom"], "c");
    EXPECT_EQ(document["data"]["other"], Json::parse(R"({"o": true})"));
    // Existing statistics are not reset to the zeros of the default document.
    EXPECT_EQ(document["data"]["gameData"]["characterStats"]["affection"], 9);
}

TEST(DiarySortKey, ReadsTheEntrysOwnMomentElseItsTimestamp)
{
    // A readable date and time win over the timestamp, which is the fallback when either cannot be
    // used. Month 13 of 2024 rolls over to January 2025, and text after the time is ignored, so
    // the hour stays 3. A dotted date is not read, a date with no time of its own is not enough,
    // and a timestamp given as text counts as 0.
    const struct
    {
        const char *entry;
        qint64 key;
    } cases[] = {
        {R"({"date": "2024/1/2", "time": "3:04"})", localMillis(2024, 1, 2, 3, 4)},
        {R"({"date": "2024-01-02", "time": "03:04:00"})", localMillis(2024, 1, 2, 3, 4)},
        {R"({"date": "2024-01-02", "time": "03:04:05 下午", "timestamp": 5})", localMillis(2024, 1, 2, 3, 4, 5)},
        {R"({"date": "2024-01-02T03:04", "timestamp": 5})", localMillis(2024, 1, 2, 3, 4)},
        {R"({"date": "2024.01.02", "time": "03:04", "timestamp": 5})", 5},
        {R"({"date": "2024/13/1", "time": "0:00"})", localMillis(2025, 1, 1, 0, 0)},
        {R"({"date": "昨天", "time": "3:04", "timestamp": 1700000000000})", 1700000000000},
        {R"({"date": "2024/1/2", "timestamp": 1.5e12})", 1500000000000},
        {R"({"timestamp": "1700000000000"})", 0},
        {R"({})", 0},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.entry);
        EXPECT_EQ(diarySortKey(Json::parse(row.entry)), row.key);
    }
}
