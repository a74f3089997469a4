/*
 * Checks how guest room memories are prepared for import: timestamps and scores are normalised, a
 * record is checked and rewritten with fixed fields, and the results are grouped into batches
 * limited by count and by JSON size. A separate fingerprint shows whether a set of records has
 * changed. The pieces build on each other: batches hold converted records, whose times have the
 * form the timestamp test pins. The record and batch tests use a clock fixed at kNow, because
 * future times are judged against it, and apiFailureOf turns a refusal into a string that tables
 * can compare.
 */
#include "room_engine/room_memory_import.h"

#include "core/failures.h"
#include "fake_clock.h"
#include "printers.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using core::Json;
using room_engine::guestRoomMemoryFingerprint;
using room_engine::roomMemoryImportBatches;
using room_engine::roomMemoryImportRecord;
using room_engine::roomMemoryScoreValue;
using room_engine::roomMemoryTimestamp;

namespace {

qint64 utcMicros(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch() * 1000;
}

const qint64 kNow = utcMicros(2025, 6, 1, 12, 0, 0);

QString isoUtc(qint64 micros)
{
    return roomMemoryTimestamp(core::DateTimeValue::utcFromMicroseconds(micros));
}

// Catches only ApiFailure, so any other exception still fails the test. The marker "<no failure>"
// lets a table use one column for accepted and refused input, and a refusal here must carry no
// status code.
template<typename Call>
QString apiFailureOf(Call call)
{
    try {
        call();
    } catch (const core::ApiFailure &failure) {
        EXPECT_FALSE(failure.statusCode().has_value());
        return failure.message();
    }
    return QStringLiteral("<no failure>");
}

// A record that passes the import checks, used as the base that tests then break field by field.
// It includes sourceTurnId and manuallyEdited, which the import drops, and an integer confidence,
// which comes out as 1.0.
Json validRecord()
{
    return Json::parse(R"({
        "id": "app-1-aa", "sourceTurnId": "t1", "type": "preference", "summary": "喜欢猫",
        "content": "用户说自己喜欢猫", "importance": 0.7, "confidence": 1, "tags": ["猫", "pet"],
        "createdAt": "2025-01-02T03:04:05.678Z", "updatedAt": "2025-01-03T00:00:00Z",
        "manuallyEdited": true
    })");
}

// Takes the record by value, so the caller's copy stays unchanged and calls can be nested to
// change two fields.
Json withField(Json record, const char *key, Json value)
{
    record[key] = std::move(value);
    return record;
}

std::string repeated(const char *unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

} // namespace

TEST(RoomMemoryTimestamp, CutsToMillisecondsInUtc)
{
    const qint64 micros = utcMicros(2025, 1, 2, 3, 4, 0) + 123'456;
    EXPECT_EQ(isoUtc(micros), QStringLiteral("2025-01-02T03:04:00.123Z"));
    // The moment, not its wall-clock reading, decides: a local value comes out in UTC.
    EXPECT_EQ(roomMemoryTimestamp(core::DateTimeValue::localFromMicroseconds(micros)),
              QStringLiteral("2025-01-02T03:04:00.123Z"));
    EXPECT_EQ(isoUtc(utcMicros(2025, 1, 2)), QStringLiteral("2025-01-02T00:00:00.000Z"));
    // Toward the past, also before the epoch.
    EXPECT_EQ(isoUtc(-1), QStringLiteral("1969-12-31T23:59:59.999Z"));
}

TEST(RoomMemoryScoreValue, AcceptsOnlyFiniteNumbersFromZeroToOne)
{
    EXPECT_EQ(roomMemoryScoreValue(Json(), QStringLiteral("importance"), 0.5), 0.5);
    EXPECT_EQ(roomMemoryScoreValue(Json(0), QStringLiteral("importance"), 0.5), 0.0);
    EXPECT_EQ(roomMemoryScoreValue(Json(1), QStringLiteral("importance"), 0.5), 1.0);
    EXPECT_EQ(roomMemoryScoreValue(Json(0.25), QStringLiteral("importance"), 0.5), 0.25);

    // Strings and booleans are refused by type, so neither "0.5" nor true is converted to a
    // number.
    const Json refused[] = {
        Json(-0.01), Json(1.01), Json(std::numeric_limits<double>::infinity()),
        Json(std::numeric_limits<double>::quiet_NaN()), Json("0.5"), Json(true), Json::array(),
    };
    for (const Json &value : refused) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(apiFailureOf([&] { roomMemoryScoreValue(value, QStringLiteral("confidence"), 0.8); }),
                  QStringLiteral("confidence 必须是 0 到 1 之间的数字"));
    }
}

TEST(GuestRoomMemoryFingerprint, HashesTheIdentifyingFieldsSortedById)
{
    EXPECT_EQ(guestRoomMemoryFingerprint(Json::array()), QString());

    // The first record's sourceTurnId, manuallyEdited and extra must vanish, and the number 10
    // must become the text "10" before sorting and writing.
    const Json records = Json::parse(R"([
        {"summary": "b", "id": "m2", "sourceTurnId": "t", "manuallyEdited": true, "extra": 1},
        {"id": 10, "type": null, "tags": ["x"], "importance": 0.5}
    ])");
    // Sorted by the id's text form ("10" < "m2"), "id" first, then the listed fields in their own
    // order, null kept, everything else left out.
    const QByteArray expected = QByteArrayLiteral(
        R"([{"id":"10","type":null,"importance":0.5,"tags":["x"]},{"id":"m2","summary":"b"}])");
    // The hash covers these exact compact bytes, so a change in field order, spacing or number
    // form would change the fingerprint of unchanged records.
    EXPECT_EQ(guestRoomMemoryFingerprint(records),
              QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));
}

TEST(GuestRoomMemoryFingerprint, ChangesOnlyWithWhatTheUserWrote)
{
    Json first = validRecord();
    Json second = withField(validRecord(), "id", "app-2-bb");
    second["summary"] = "另一条";
    const QString base = guestRoomMemoryFingerprint(Json::array({first, second}));
    ASSERT_EQ(base.size(), 64);

    EXPECT_EQ(guestRoomMemoryFingerprint(Json::array({second, first})), base);
    // sourceTurnId and manuallyEdited are outside the hashed fields, so changing them keeps the
    // fingerprint, while a new summary or a missing record changes it.
    EXPECT_EQ(guestRoomMemoryFingerprint(
                  Json::array({withField(first, "sourceTurnId", "other"), withField(second, "manuallyEdited", false)})),
              base);
    EXPECT_NE(guestRoomMemoryFingerprint(Json::array({withField(first, "summary", "喜欢狗"), second})), base);
    EXPECT_NE(guestRoomMemoryFingerprint(Json::array({first})), base);

    // Records sharing an id still give one fingerprint whatever their order.
    const Json twin = withField(first, "content", "别的内容");
    EXPECT_EQ(guestRoomMemoryFingerprint(Json::array({first, twin})),
              guestRoomMemoryFingerprint(Json::array({twin, first})));
}

// Fixture for conversion: convert returns the import record, refusal the message of its ApiFailure
// or "<no failure>". The clock stands still at kNow, so the limit for future times falls on an
// exact moment. 12,000 is the default content limit, which a test may replace.
class RoomMemoryImportRecordTest : public ::testing::Test
{
protected:
    test_support::FakeClock clock{kNow};

    Json convert(const Json &record, qint64 maxContent = 12'000)
    {
        return roomMemoryImportRecord(record, maxContent, clock);
    }
    QString refusal(const Json &record, qint64 maxContent = 12'000)
    {
        return apiFailureOf([&] { convert(record, maxContent); });
    }
};

TEST_F(RoomMemoryImportRecordTest, WritesExactlyTheImportFields)
{
    // Comparing the dumped text, not the Json value, also pins the field order and that an integer
    // 1 is written as 1.0.
    EXPECT_EQ(core::jsonDump(convert(validRecord())),
              R"({"id":"app-1-aa","type":"preference","summary":"喜欢猫","content":"用户说自己喜欢猫",)"
              R"("importance":0.7,"confidence":1.0,"tags":["猫","pet"],)"
              R"("createdAt":"2025-01-02T03:04:05.678Z","updatedAt":"2025-01-03T00:00:00.000Z"})");

    const Json bare = Json::parse(R"({"id": 42, "summary": "s", "content": "c"})");
    EXPECT_EQ(core::jsonDump(convert(bare)),
              R"({"id":"42","type":"conversation","summary":"s","content":"c","importance":0.5,)"
              R"("confidence":0.8,"tags":[],"createdAt":"1970-01-01T00:00:00.000Z",)"
              R"("updatedAt":"1970-01-01T00:00:00.000Z"})");

    // An empty updatedAt counts as missing and takes createdAt's value. 07:08:09.5 at +02:00 is
    // 05:08:09.500 in UTC.
    Json onlyCreated = bare;
    onlyCreated["createdAt"] = "2024-05-06T07:08:09.5+02:00";
    onlyCreated["updatedAt"] = "";
    const Json converted = convert(onlyCreated);
    EXPECT_EQ(converted["createdAt"], "2024-05-06T05:08:09.500Z");
    EXPECT_EQ(converted["updatedAt"], "2024-05-06T05:08:09.500Z");
}

TEST_F(RoomMemoryImportRecordTest, RefusesEachBrokenFieldWithItsMessage)
{
    const QString badId = QStringLiteral("本地记忆的来源标识无效");
    const QString badType = QStringLiteral("本地记忆类型无效，请先编辑");
    const QString empty = QStringLiteral("本地记忆摘要和内容不能为空");
    const QString tooLong = QStringLiteral("本地记忆超出长度上限（摘要 800 字、内容 12000 字），请先编辑");
    const QString badTags = QStringLiteral("每条记忆最多 12 个标签，每个标签 1 到 80 字");
    const QString ok = QStringLiteral("<no failure>");

    Json twelveTags = Json::array();
    for (int i = 0; i < 12; ++i)
        twelveTags.push_back("t" + std::to_string(i));
    Json thirteenTags = twelveTags;
    thirteenTags.push_back("t12");

    // Rows sit on both sides of each limit, such as 256 and 257 for the id. Two rows break two
    // fields at once to fix the order of checks: type before texts, times before scores. A tags
    // value that is no list is accepted, while a list with a blank or numeric tag is refused.
    const struct
    {
        const char *name;
        Json record;
        QString message;
    } cases[] = {
        {"id of 256", withField(validRecord(), "id", std::string(256, 'i')), ok},
        {"id of 257", withField(validRecord(), "id", std::string(257, 'i')), badId},
        {"id blank", withField(validRecord(), "id", " \u3000"), badId},
        {"id null", withField(validRecord(), "id", nullptr), badId},
        {"unknown type", withField(validRecord(), "type", "note"), badType},
        {"numeric type", withField(validRecord(), "type", 3), badType},
        {"type checked before texts", withField(withField(validRecord(), "type", "x"), "summary", ""), badType},
        {"empty summary", withField(validRecord(), "summary", ""), empty},
        {"missing content", [] { Json r = validRecord(); r.erase("content"); return r; }(), empty},
        {"blank content", withField(validRecord(), "content", "\t\u3000\n"), empty},
        {"summary of 800", withField(validRecord(), "summary", repeated("摘", 800)), ok},
        {"summary of 801", withField(validRecord(), "summary", repeated("摘", 801)), tooLong},
        {"content at the limit", withField(validRecord(), "content", std::string(12'000, 'c')), ok},
        {"content over the limit", withField(validRecord(), "content", std::string(12'001, 'c')), tooLong},
        // UTF-16 units, not code points: 6,001 emoji are 12,002 units.
        {"content of surrogate pairs", withField(validRecord(), "content", repeated("😀", 6'001)), tooLong},
        {"tags not a list", withField(validRecord(), "tags", "猫"), ok},
        {"twelve tags", withField(validRecord(), "tags", twelveTags), ok},
        {"thirteen tags", withField(validRecord(), "tags", thirteenTags), badTags},
        {"tag of 80", withField(validRecord(), "tags", Json::array({repeated("标", 80)})), ok},
        {"tag of 81", withField(validRecord(), "tags", Json::array({repeated("标", 81)})), badTags},
        {"blank tag", withField(validRecord(), "tags", Json::array({" "})), badTags},
        {"numeric tag", withField(validRecord(), "tags", Json::array({"a", 7})), badTags},
        {"bad importance", withField(validRecord(), "importance", 2), QStringLiteral("importance 必须是 0 到 1 之间的数字")},
        {"bad confidence", withField(validRecord(), "confidence", "high"),
         QStringLiteral("confidence 必须是 0 到 1 之间的数字")},
        {"times checked before scores",
         withField(withField(validRecord(), "importance", 2), "createdAt", "yesterday"),
         QStringLiteral("createdAt 时间无效")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal(row.record), row.message);
    }
    // The message names the limit the caller passed, 4000, instead of the default.
    EXPECT_EQ(refusal(withField(validRecord(), "content", std::string(4'001, 'c')), 4'000),
              QStringLiteral("本地记忆超出长度上限（摘要 800 字、内容 4000 字），请先编辑"));
}

TEST_F(RoomMemoryImportRecordTest, AcceptsOnlyRealPastCalendarTimes)
{
    const QString ok = QStringLiteral("<no failure>");
    const QString created = QStringLiteral("createdAt 时间无效");
    // Turns a moment into the text form a record carries. The rows that use it show the limit for
    // future times: 300 seconds ahead of kNow is accepted, 301 is refused.
    const auto at = [](qint64 micros) { return core::toUtf8(isoUtc(micros)); };
    // Calendar errors such as 29 February 2023 are refused rather than rolled over to the next
    // day. "1970-01-01T08:00:00+08:01" is 08:00 minus 08:01, one minute before the epoch, so the
    // offset is applied before the range check.
    const struct
    {
        std::string text;
        QString message;
    } cases[] = {
        {"2024-02-29T10:00:00Z", ok},
        {"2023-02-29T10:00:00Z", created},
        {"2024-04-31T10:00:00Z", created},
        {"2024-13-01T10:00:00Z", created},
        {"2024-00-10T10:00:00Z", created},
        {"2024-01-01T10:60:00Z", created},
        {"2024-01-01 10:00:00", ok},
        {"2024-01-01T10:00:00.123456Z", ok},
        {"2024-01-01T10:00:00.1234567Z", created},
        {"2024-01-01T10:00Z", created},
        {"2024-01-01", created},
        {"2024-1-01T10:00:00Z", created},
        {"2024-01-01T10:00:00+0800", created},
        {" 2024-01-01T10:00:00Z", created},
        {"1970-01-01T00:00:00Z", ok},
        {"1969-12-31T23:59:59Z", created},
        {"1970-01-01T08:00:00+08:01", created},
        {at(kNow + 299'000'000), ok},
        {at(kNow + 300'000'000), ok},
        {at(kNow + 301'000'000), created},
        {at(kNow + 600'000'000), created},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        Json record = withField(validRecord(), "createdAt", row.text);
        // validRecord's updatedAt is 3 January 2025. An accepted createdAt near kNow, in June,
        // would be later than that and fail with another message, so the field is removed.
        record.erase("updatedAt");
        EXPECT_EQ(refusal(record), row.message);
    }
    EXPECT_EQ(refusal(withField(validRecord(), "createdAt", 20240101)), created);
    EXPECT_EQ(refusal(withField(validRecord(), "updatedAt", "2023-02-29T00:00:00Z")), QStringLiteral("updatedAt 时间无效"));
    // createdAt ends in .678, so .677 is one millisecond too early, while .678999 passes.
    EXPECT_EQ(refusal(withField(validRecord(), "updatedAt", "2025-01-02T03:04:05.677Z")),
              QStringLiteral("updatedAt 不能早于 createdAt"));
    EXPECT_EQ(refusal(withField(validRecord(), "updatedAt", "2025-01-02T03:04:05.678999Z")), ok);

    // Local wall time without an offset is read in the device's zone.
    Json local = withField(validRecord(), "createdAt", "2024-01-01 10:00:00");
    local.erase("updatedAt");
    // The expected moment is computed in the machine's own zone, so the check does not depend on
    // where it runs.
    const qint64 localMicros = QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(core::fromUtf8(convert(local)["createdAt"].get<std::string>()), isoUtc(localMicros));
}

class RoomMemoryImportBatchesTest : public RoomMemoryImportRecordTest
{
protected:
    // Has only the id and the two texts; the defaults that conversion adds make the encoded record
    // larger than this one. Single-digit indexes give ids of equal length, which the byte counts
    // rely on.
    static Json record(int index, const std::string &content)
    {
        Json r = Json::object();
        r["id"] = "m" + std::to_string(index);
        r["summary"] = "s";
        r["content"] = content;
        return r;
    }
    QList<qsizetype> batchSizes(const Json &records, qint64 maxContent = 12'000)
    {
        QList<qsizetype> sizes;
        for (const Json &batch : roomMemoryImportBatches(records, maxContent, clock))
            sizes.append(qsizetype(batch.size()));
        return sizes;
    }
    // Measures the converted record as JSON bytes, the same quantity the batch limit is about, so
    // tests can build a record of an exact size.
    qsizetype encodedSize(const Json &r, qint64 maxContent)
    {
        return qsizetype(core::jsonDump(roomMemoryImportRecord(r, maxContent, clock)).size());
    }
};

TEST_F(RoomMemoryImportBatchesTest, SplitsAtOneHundredRecords)
{
    EXPECT_TRUE(roomMemoryImportBatches(Json::array(), 12'000, clock).isEmpty());

    Json records = Json::array();
    // 201 records give batches of 100, 100 and 1, and the first id of each batch shows that the
    // input order is kept.
    for (int i = 0; i < 201; ++i)
        records.push_back(record(i, "c"));
    const QList<Json> batches = roomMemoryImportBatches(records, 12'000, clock);
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0].size(), 100u);
    EXPECT_EQ(batches[2].size(), 1u);
    EXPECT_EQ(batches[0][0]["id"], "m0");
    EXPECT_EQ(batches[1][0]["id"], "m100");
    EXPECT_EQ(batches[2][0]["id"], "m200");
    // The input had no type, so finding the default shows that batches hold converted records.
    EXPECT_EQ(batches[1][0]["type"], "conversation");
}

TEST_F(RoomMemoryImportBatchesTest, SplitsAtSevenHundredThousandBytes)
{
    // Raises the content limit above the texts used here, so only the byte limit decides.
    const qint64 wide = 1'000'000;
    // Two records of exactly 350,000 bytes fill one batch to the limit; one byte more splits it.
    const qsizetype overhead = encodedSize(record(0, "x"), wide) - 1;
    // The overhead is the encoded size of a record with one character of content, less that
    // character. It is not measured with empty content because conversion refuses that. Filling up
    // with 'x' works because each one stays a single byte in JSON.
    const std::string half(size_t(350'000 - overhead), 'x');
    ASSERT_EQ(encodedSize(record(1, half), wide), 350'000);
    // 350,000 + 350,000 = 700,000 still fits, so the brackets and the comma between records are
    // not counted toward the limit.
    EXPECT_EQ(batchSizes(Json::array({record(1, half), record(2, half)}), wide), (QList<qsizetype>{2}));
    EXPECT_EQ(batchSizes(Json::array({record(1, half), record(2, half + "x")}), wide), (QList<qsizetype>{1, 1}));

    // The escaped JSON text is measured, not the raw text: a control character takes six bytes.
    EXPECT_EQ(encodedSize(record(1, "\x01"), wide), overhead + 6);

    const std::string big(400'000, 'x');
    EXPECT_EQ(batchSizes(Json::array({record(1, big), record(2, big), record(3, big)}), wide),
              (QList<qsizetype>{1, 1, 1}));

    // A record that exceeds the limit alone makes the whole call fail, even with a good record
    // before it. At exactly 700,000 bytes it still gets a batch of its own.
    const std::string tooBig(size_t(700'001 - overhead), 'x');
    ASSERT_EQ(encodedSize(record(1, tooBig), wide), 700'001);
    EXPECT_EQ(apiFailureOf([&] { roomMemoryImportBatches(Json::array({record(0, "c"), record(1, tooBig)}), wide, clock); }),
              QStringLiteral("单条本地记忆超过导入请求上限，请先编辑。原数据仍保留。"));
    EXPECT_EQ(batchSizes(Json::array({record(1, std::string(size_t(700'000 - overhead), 'x'))}), wide),
              (QList<qsizetype>{1}));
}

TEST_F(RoomMemoryImportBatchesTest, OneBadRecordStopsTheWholeImport)
{
    Json records = Json::array();
    for (int i = 0; i < 150; ++i)
        records.push_back(record(i, "c"));
    // Index 140 would fall into the second batch, yet the call throws and returns nothing, so the
    // first hundred cannot be imported without the rest.
    records[140]["type"] = "bogus";
    EXPECT_EQ(apiFailureOf([&] { roomMemoryImportBatches(records, 12'000, clock); }),
              QStringLiteral("本地记忆类型无效，请先编辑"));
}
