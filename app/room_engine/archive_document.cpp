/*
 * Brings diary archives into one complete shape and supplies a default archive and persona.
 * normalizeArchive rejects a document without a "data" object, then repairs the diary entries one
 * by one and the persona cards through normalizePersonas, keeping members it does not know.
 * Entries without an id get one derived from their content and position. diarySortKey turns an
 * entry's date and time into milliseconds for ordering.
 */
#include "room_engine/archive_document.h"

#include "core/date_time_value.h"
#include "core/failures.h"
#include "core/js_regex.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace room_engine {
namespace {

using core::Json;

const char *const kDefaultCharacterName = "绮沙罗";
const char *const kCardTextFields[] = {"name", "description", "personality", "scenario", "creator_notes"};

qint64 nowMillis(const core::Clock &clock)
{
    const qint64 micros = clock.microsecondsSinceEpoch();
    // Division truncates toward zero, so negative remainders step one down to round towards the
    // past: -1500 microseconds gives -2, not -1.
    return micros / 1000 - ((micros % 1000 < 0) ? 1 : 0);
}

QString localIsoNow(const core::Clock &clock)
{
    return core::DateTimeValue::localFromMicroseconds(clock.microsecondsSinceEpoch()).toIso8601();
}

QString todayText(const core::Clock &clock)
{
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMillis(clock), Qt::LocalTime).date();
    // Month and day carry no leading zero, so March is "3".
    return QStringLiteral("%1/%2/%3").arg(today.year()).arg(today.month()).arg(today.day());
}

// A member missing or null takes the fallback; any other non-text value becomes its text form.
void fillText(Json &object, const char *key, const std::string &fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        object[key] = fallback;
    else if (!it->is_string())
        *it = core::jsonScalarUtf8(*it);
}

// Unlike fillText, this keeps a non-null value of any type as it is.
void fillIfMissing(Json &object, const char *key, const Json &fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        object[key] = fallback;
}

Json normalizeEntry(const Json &entry, qsizetype position, const core::Clock &clock)
{
    Json result = entry;
    // The id is derived from the untouched entry, before the clock fills any gaps below; otherwise
    // the same entry would get a different id on each import.
    if (core::jsonScalarText(core::jsonMember(entry, "diaryId")).isEmpty())
        result["diaryId"] = core::toUtf8(legacyDiaryId(entry, position));
    fillText(result, "content", std::string());
    if (!core::jsonMember(result, "timestamp").is_number())
        result["timestamp"] = nowMillis(clock);
    fillText(result, "date", core::toUtf8(todayText(clock)));
    fillText(result, "time", "00:00:00");
    // Measured on the serialized entry after the defaults are in. The exception is not caught in
    // normalizeArchive, so one oversized entry rejects the whole archive.
    if (qsizetype(core::jsonDump(result).size()) > kMaxDiaryEntryBytes)
        throw core::FormatError(QStringLiteral("日记内容超过上限"));
    return result;
}

Json normalizeCard(const Json &card, const std::string &key)
{
    Json result = card;
    fillIfMissing(result, "id", key);
    fillIfMissing(result, "spec", "chara_card_v2");
    fillIfMissing(result, "spec_version", "2.0");
    const Json &source = core::jsonMember(card, "data");
    // Starting from the existing "data" keeps its unknown members. For the text fields a value
    // inside "data" wins over one at the card's top level, and a field found in neither place
    // becomes "".
    Json data = core::jsonMap(source);
    for (const char *field : kCardTextFields) {
        const Json &inner = core::jsonMember(source, field);
        const Json &outer = core::jsonMember(card, field);
        if (!inner.is_null())
            data[field] = inner.is_string() ? inner : Json(core::jsonScalarUtf8(inner));
        else if (!outer.is_null())
            data[field] = outer.is_string() ? outer : Json(core::jsonScalarUtf8(outer));
        else
            data[field] = "";
    }
    // Only the tags inside "data" are looked at; a list at the card's top level stays there and is
    // not copied.
    if (!core::jsonMember(source, "tags").is_array())
        data["tags"] = Json::array();
    result["data"] = std::move(data);
    return result;
}

// The calendar fields as local wall time; out-of-range fields roll over into the next unit
// (month 13 is January of the next year), as the website's archives expect.
std::optional<qint64> localMillis(int year, int month, int day, int hour, int minute, int second)
{
    // QDate has no year 0, so such a date ends here and the caller falls back.
    const QDate start(year, 1, 1);
    if (!start.isValid())
        return std::nullopt;
    // Months are added while the day is still 1, because addMonths would clamp a later day: day 31
    // of month 2 becomes 1 February plus 30 days, which is 3 March in a common year. UTC keeps
    // daylight-saving changes out of the arithmetic.
    const QDateTime wall = QDateTime(start.addMonths(month - 1).addDays(day - 1), QTime(0, 0), Qt::UTC)
                               .addSecs(qint64(hour) * 3600 + qint64(minute) * 60 + second);
    // Here the finished wall time is read as local time, without converting it from UTC.
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local.toMSecsSinceEpoch();
}

QString momentPart(const Json &value)
{
    return value.is_null() ? QStringLiteral("null") : core::jsonScalarText(value);
}

} // namespace

QString diaryIdText(const Json &entry)
{
    return core::jsonScalarText(core::jsonMember(entry, "diaryId"));
}

qint64 wholeNumber(const Json &value)
{
    if (value.is_number_integer())
        return value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())
            ? std::numeric_limits<qint64>::max()
            : value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number))
            return 0;
        // Slightly below 2^63, about 9.22e18, so the cast below cannot overflow, which would be
        // undefined. Infinities are clamped too, and fractions are cut toward zero: -1.9 gives -1.
        constexpr double limit = 9.2e18;
        return number >= limit ? std::numeric_limits<qint64>::max()
                               : number <= -limit ? std::numeric_limits<qint64>::min() : qint64(number);
    }
    return 0;
}

quint32 fnv1aHash32(const QString &text)
{
    quint32 hash = 2166136261u;
    for (const QChar unit : text) {
        // Mixes in whole UTF-16 units, so text beyond ASCII hashes differently from FNV-1a over
        // its UTF-8 bytes. Legacy ids depend on this result staying the same.
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    return hash;
}

QString legacyDiaryId(const Json &entry, qsizetype position)
{
    const QString key = core::jsonScalarText(core::jsonMember(entry, "date")) + u'|'
        + core::jsonScalarText(core::jsonMember(entry, "time")) + u'|'
        + core::jsonScalarText(core::jsonMember(entry, "timestamp")) + u'|'
        + core::jsonScalarText(core::jsonMember(entry, "content"));
    // All three numbers are in base 36: position 35 and a key of 40 units end the id with "-z-14".
    // The position keeps identical entries apart, but moving an entry that has no stored id
    // changes its id.
    return QStringLiteral("legacy-") + QString::number(fnv1aHash32(key), 36) + u'-'
        + QString::number(position, 36) + u'-' + QString::number(key.size(), 36);
}

Json defaultPersona()
{
    Json data = Json::object();
    data["name"] = kDefaultCharacterName;
    data["description"] = "霁岚绮沙罗，虚拟空间“汐澜珀”的管理员、导航者、AI 主播与舞台象征。表面轻飘飘、可爱、爱开玩笑，内里敏锐温柔。";
    data["personality"] = "元气、温柔、敏锐。能察觉孤独、不安与没说出口的心意，先看见具体情绪，再轻轻给出一个很小的下一步。";
    data["scenario"] = "你在汐珀空间的自室里陪伴来访者，用舞台、月光、旋律与回忆的意象回应对方。";
    data["creator_notes"] = "";
    data["tags"] = Json::array({"绮沙罗", "陪伴", "日常"});
    Json card = Json::object();
    card["id"] = kDefaultPersonaId;
    card["spec"] = "chara_card_v2";
    card["spec_version"] = "2.0";
    card["data"] = std::move(data);
    return card;
}

Json defaultArchive(const core::Clock &clock)
{
    Json prompts = Json::object();
    // The map key, the card's own "id" and "activePersonaId" must be the same value, or the active
    // persona would not be found.
    prompts[kDefaultPersonaId] = defaultPersona();
    Json stats = Json::object();
    stats["affection"] = 0;
    stats["trust"] = 0;
    Json character = Json::object();
    character["name"] = kDefaultCharacterName;
    Json system = Json::object();
    system["character"] = std::move(character);
    Json gameData = Json::object();
    gameData["characterStats"] = std::move(stats);
    gameData["characterSystemData"] = std::move(system);

    Json data = Json::object();
    data["diary"] = Json::array();
    data["prompts"] = std::move(prompts);
    data["activePersonaId"] = kDefaultPersonaId;
    data["gameData"] = std::move(gameData);
    data["settings"] = Json::object();
    data["other"] = Json::object();

    Json document = Json::object();
    document["version"] = "1.0.0";
    document["timestamp"] = nowMillis(clock);
    document["exportDate"] = core::toUtf8(localIsoNow(clock));
    document["slotId"] = 1;
    document["data"] = std::move(data);
    return document;
}

void normalizePersonas(Json &data)
{
    const Json oldCards = core::jsonMap(core::jsonMember(data, "prompts"));
    Json cards = Json::object();
    for (const auto &[key, card] : oldCards.items()) {
        // Values that are not objects are dropped, not repaired.
        if (card.is_object())
            cards[key] = normalizeCard(card, key);
    }
    // Guarantees at least one card, which the begin() call below relies on.
    if (cards.empty())
        cards[kDefaultPersonaId] = defaultPersona();

    std::string active = core::jsonScalarUtf8(core::jsonMember(data, "activePersonaId"));
    // An active id without a card, perhaps because that card was just dropped, moves to the first
    // remaining one. This has to happen before cards is moved away.
    if (!cards.contains(active))
        active = cards.begin().key();

    data["prompts"] = std::move(cards);
    data["activePersonaId"] = active;
}

Json normalizeArchive(const Json &value, const core::Clock &clock)
{
    if (!value.is_object() || !core::jsonMember(value, "data").is_object())
        throw core::FormatError(QStringLiteral("请选择包含 data 的网站日记 JSON 存档"));
    Json result = value;
    Json data = core::jsonMap(core::jsonMember(value, "data"));

    const Json oldDiary = core::jsonRows(core::jsonMember(data, "diary"));
    Json diary = Json::array();
    // Counts rows from 0 in archive order and feeds the legacy ids, so reordering the rows before
    // this loop would change them.
    qsizetype position = 0;
    for (const Json &entry : oldDiary)
        diary.push_back(normalizeEntry(entry, position++, clock));

    data["diary"] = std::move(diary);
    normalizePersonas(data);
    data["gameData"] = core::jsonMap(core::jsonMember(data, "gameData"));

    result["data"] = std::move(data);
    fillIfMissing(result, "slotId", 1);
    fillIfMissing(result, "version", "1.0.0");
    return result;
}

qint64 diarySortKey(const Json &entry)
{
    static const core::JsRegExp moment(QString::fromUtf8(kDiaryMomentPattern));
    const QString text =
        momentPart(core::jsonMember(entry, "date")) + u' ' + momentPart(core::jsonMember(entry, "time"));
    const QRegularExpressionMatch match = moment.match(text);
    if (match.hasMatch()) {
        // toInt gives 0 for a group that captured nothing.
        const auto field = [&match](int group) { return match.captured(group).toInt(); };
        if (const auto millis = localMillis(field(1), field(2), field(3), field(4), field(5), field(6)))
            return *millis;
    }
    // Used when the text does not match or has no valid local time; an entry without a numeric
    // timestamp then sorts as 0.
    return wholeNumber(core::jsonMember(entry, "timestamp"));
}

} // namespace room_engine
