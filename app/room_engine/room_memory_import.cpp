/*
 * Checks memory records and rewrites them for the import, groups them into bounded batches, and
 * fingerprints a set of records. On the import path roomMemoryImportBatches passes each record to
 * roomMemoryImportRecord, which checks it field by field and builds a new object, with helpers for
 * the stamps and scores. The first refused record throws out of the whole call, so the caller gets
 * either every batch or none. The fingerprint stands apart from this path and applies none of its
 * checks, so records that the import refuses can still be fingerprinted.
 */
#include "room_engine/room_memory_import.h"

#include "core/date_time_value.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/text_measure.h"

#include <QCryptographicHash>
#include <QDate>

#include <algorithm>
#include <cmath>
#include <vector>

namespace room_engine {
namespace {

using core::ApiFailure;
using core::Json;

constexpr qsizetype kMaxIdLength = 256;
constexpr qsizetype kMaxSummaryLength = 800;
constexpr qsizetype kMaxTags = 12;
constexpr qsizetype kMaxTagLength = 80;
constexpr qint64 kFutureSlackMicros = 300'000'000;
const char *const kEpochStamp = "1970-01-01T00:00:00.000Z";

// The id is added separately. Adding or removing a name here changes the fingerprint of records
// that have the field, so fingerprints kept from before would no longer match.
const char *const kFingerprintFields[] = {
    "type", "summary", "content", "importance", "confidence", "tags", "createdAt", "updatedAt",
};

bool isBlank(const QString &text)
{
    return core::trimmedWhiteSpace(text).isEmpty();
}

bool isMemoryType(const QString &type)
{
    static const QStringList types = {
        QStringLiteral("profile"),  QStringLiteral("preference"), QStringLiteral("project"),
        QStringLiteral("episodic"), QStringLiteral("semantic"),   QStringLiteral("conversation"),
    };
    return types.contains(type);
}

// A stamp of a record to import, rewritten in the one form the site stores; fallback when the
// field is empty. Impossible calendar dates (2023-02-29, month 13) are refused rather than
// rolled over into the next month.
QString validatedTime(const Json &record, const char *field, const QString &fallback, const core::Clock &clock)
{
    const Json &value = core::jsonMember(record, field);
    const QString text = core::jsonScalarText(value);
    if (text.isEmpty())
        return fallback;
    const auto invalid = [field] { return ApiFailure(QString::fromUtf8(field) + QStringLiteral(" 时间无效")); };

    static const core::JsRegExp shape(QString::fromUtf8(kRoomMemoryTimePattern));
    if (!shape.test(text))
        throw invalid();
    // The pattern has already fixed the first ten characters as yyyy-mm-dd, so the split yields
    // three plain numbers for QDate to check against the calendar.
    const QStringList dateParts = text.left(10).split(u'-');
    if (dateParts.size() != 3 || !QDate(dateParts[0].toInt(), dateParts[1].toInt(), dateParts[2].toInt()).isValid())
        throw invalid();
    const std::optional<core::DateTimeValue> parsed = core::DateTimeValue::parseIso8601(text);
    if (!parsed)
        throw invalid();
    const qint64 micros = parsed->microsecondsSinceEpoch();
    // Stamps before 1970 are refused. A stamp exactly 300,000,000 microseconds ahead of the clock
    // still passes; one microsecond more fails.
    if (micros < 0 || micros - clock.microsecondsSinceEpoch() > kFutureSlackMicros)
        throw invalid();
    return roomMemoryTimestamp(*parsed);
}

} // namespace

QString roomMemoryTimestamp(const core::DateTimeValue &time)
{
    // Plain division would round times before 1970 toward the future: -1 microsecond would become
    // 0, while floor division gives -1 millisecond.
    const qint64 wholeMillis = core::floorDiv(time.microsecondsSinceEpoch(), 1000);
    return core::DateTimeValue::utcFromMicroseconds(wholeMillis * 1000).toIso8601();
}

double roomMemoryScoreValue(const Json &value, const QString &field, double fallback)
{
    if (value.is_null())
        return fallback;
    // Text such as "0.5" is refused, not converted; null alone takes the fallback.
    if (value.is_number()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && number >= 0 && number <= 1)
            return number;
    }
    throw ApiFailure(field + QStringLiteral(" 必须是 0 到 1 之间的数字"));
}

QString guestRoomMemoryFingerprint(const Json &records)
{
    if (!records.is_array() || records.empty())
        return {};
    // text is the dump of object, made once so that the sort need not serialize at every
    // comparison.
    struct Keyed
    {
        QString id;
        std::string text;
        Json object;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    for (const Json &record : records) {
        Json object = Json::object();
        const QString id = core::jsonScalarText(core::jsonMember(record, "id"));
        object["id"] = core::toUtf8(id);
        // A record that is not an object still counts, but contributes only its id entry.
        if (record.is_object()) {
            for (const char *field : kFingerprintFields) {
                const auto it = record.find(field);
                // Absent fields are left out, not written as null, so a missing field and an
                // explicit null give different fingerprints.
                if (it != record.end())
                    object[field] = *it;
            }
        }
        std::string text = core::jsonDump(object);
        keyed.push_back({id, std::move(text), std::move(object)});
    }
    // Equal ids are ordered by their content so that the order of the input never matters.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.id != b.id)
            return a.id < b.id;
        return a.text < b.text;
    });
    Json sorted = Json::array();
    for (Keyed &item : keyed)
        sorted.push_back(std::move(item.object));
    const std::string compact = core::jsonDump(sorted);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(compact), QCryptographicHash::Sha256).toHex());
}

Json roomMemoryImportRecord(const Json &record, qint64 maxContentLength, const core::Clock &clock)
{
    const QString id = core::jsonScalarText(core::jsonMember(record, "id"));
    // Trimming serves only the blank test; the id enters the result with its surrounding white
    // space.
    if (isBlank(id) || core::utf16Length(id) > kMaxIdLength)
        throw ApiFailure(QStringLiteral("本地记忆的来源标识无效"));

    const Json &typeValue = core::jsonMember(record, "type");
    // Only null becomes "conversation". An empty or unknown type is refused, so a misspelt one is
    // not silently filed under the default.
    const QString type = typeValue.is_null() ? QStringLiteral("conversation") : core::jsonScalarText(typeValue);
    if (!isMemoryType(type))
        throw ApiFailure(QStringLiteral("本地记忆类型无效，请先编辑"));

    const QString summary = core::jsonScalarText(core::jsonMember(record, "summary"));
    const QString content = core::jsonScalarText(core::jsonMember(record, "content"));
    if (isBlank(summary) || isBlank(content))
        throw ApiFailure(QStringLiteral("本地记忆摘要和内容不能为空"));
    if (core::utf16Length(summary) > kMaxSummaryLength || core::utf16Length(content) > maxContentLength) {
        throw ApiFailure(QStringLiteral("本地记忆超出长度上限（摘要 800 字、内容 %1 字），请先编辑")
                             .arg(maxContentLength));
    }

    Json tags = Json::array();
    const Json &tagValue = core::jsonMember(record, "tags");
    // Tags that are not an array read as no tags, whereas one bad entry inside an array refuses
    // the whole record. Twelve tags pass, thirteen do not.
    if (tagValue.is_array()) {
        const auto badTags = [] { return ApiFailure(QStringLiteral("每条记忆最多 12 个标签，每个标签 1 到 80 字")); };
        if (qsizetype(tagValue.size()) > kMaxTags)
            throw badTags();
        for (const Json &tag : tagValue) {
            if (!tag.is_string())
                throw badTags();
            const QString text = core::fromUtf8(tag.get_ref<const std::string &>());
            if (isBlank(text) || core::utf16Length(text) > kMaxTagLength)
                throw badTags();
            tags.push_back(tag);
        }
    }

    // createdAt comes first because it is the fallback for updatedAt. A record with neither gets
    // the 1970 stamp for both.
    const QString createdAt = validatedTime(record, "createdAt", QString::fromLatin1(kEpochStamp), clock);
    const QString updatedAt = validatedTime(record, "updatedAt", createdAt, clock);
    // Comparing text works because both stamps have the same fixed-width UTC form, in which text
    // order is time order. The comparison sees whole milliseconds: a createdAt ending in .123900
    // and an updatedAt ending in .123100 both become .123 and pass.
    if (updatedAt < createdAt)
        throw ApiFailure(QStringLiteral("updatedAt 不能早于 createdAt"));

    const double importance =
        roomMemoryScoreValue(core::jsonMember(record, "importance"), QStringLiteral("importance"), 0.5);
    const double confidence =
        roomMemoryScoreValue(core::jsonMember(record, "confidence"), QStringLiteral("confidence"), 0.8);

    // Built from scratch, so fields of the input beyond these nine are dropped.
    Json result = Json::object();
    result["id"] = core::toUtf8(id);
    result["type"] = core::toUtf8(type);
    result["summary"] = core::toUtf8(summary);
    result["content"] = core::toUtf8(content);
    result["importance"] = importance;
    result["confidence"] = confidence;
    result["tags"] = std::move(tags);
    result["createdAt"] = core::toUtf8(createdAt);
    result["updatedAt"] = core::toUtf8(updatedAt);
    return result;
}

QList<Json> roomMemoryImportBatches(const Json &records, qint64 maxContentLength, const core::Clock &clock)
{
    QList<Json> batches;
    if (!records.is_array())
        return batches;
    Json current = Json::array();
    qsizetype currentBytes = 0;
    for (const Json &record : records) {
        Json converted = roomMemoryImportRecord(record, maxContentLength, clock);
        // Measured on the converted record, since that is what goes into the batch; the input may
        // hold other fields or longer stamps.
        const qsizetype bytes = qsizetype(core::jsonDump(converted).size());
        if (bytes > kImportBatchBytes)
            throw ApiFailure(QStringLiteral("单条本地记忆超过导入请求上限，请先编辑。原数据仍保留。"));
        // The batch is closed before the record that would break a limit is added. Records of
        // 300,000, 300,000 and 200,000 bytes give one batch of two and one of one, because the
        // third would bring the sum to 800,000.
        if (!current.empty()
            && (qsizetype(current.size()) >= kImportBatchRecords || currentBytes + bytes > kImportBatchBytes)) {
            batches.append(std::move(current));
            // The old value was moved from, so it is replaced by a fresh array before the next
            // push_back.
            current = Json::array();
            currentBytes = 0;
        }
        current.push_back(std::move(converted));
        currentBytes += bytes;
    }
    // The loop closes a batch only when another record follows, so the last one is still open
    // here. An empty input leaves nothing to append.
    if (!current.empty())
        batches.append(std::move(current));
    return batches;
}

} // namespace room_engine
