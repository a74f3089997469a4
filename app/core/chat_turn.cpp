/*
 * Holds one exchange in a shared, constant record and converts it to and from JSON. fromJson() and
 * synced() both end in the constructor, which normalises the fields, so toJson() and operator==
 * can rely on them. Reading is strict about the four required texts and localMemoryKey but lenient
 * about the other members, which fall back to defaults.
 */
#include "core/chat_turn.h"

#include "core/failures.h"

namespace core {
namespace {

const QString kLocal = QStringLiteral("local");
const QString kCloud = QStringLiteral("cloud");

QString requiredText(const Json &object, const char *key)
{
    const Json &value = jsonMember(object, key);
    if (!value.is_string())
        throw TypeError(QStringLiteral("ChatTurn.%1 must be text").arg(QLatin1String(key)));
    return fromUtf8(value.get_ref<const std::string &>());
}

} // namespace

ChatTurn::ChatTurn(Fields fields)
{
    // Other text, such as "Local", becomes "cloud".
    if (fields.memorySource != kLocal)
        fields.memorySource = kCloud;
    if (fields.image && !fields.image->is_object())
        fields.image.reset();
    if (fields.deepseek && !fields.deepseek->is_object())
        fields.deepseek.reset();
    m_data = std::make_shared<const Fields>(std::move(fields));
}

ChatTurn ChatTurn::synced() const
{
    // The copy gets a record of its own, so sameRecord() is false against the original even if
    // that was not pending.
    Fields copy = *m_data;
    copy.pending = false;
    return ChatTurn(std::move(copy));
}

Json ChatTurn::toJson() const
{
    const Fields &f = *m_data;
    Json object = Json::object();
    object["id"] = toUtf8(f.id);
    object["user"] = toUtf8(f.user);
    object["assistant"] = toUtf8(f.assistant);
    object["createdAt"] = toUtf8(f.createdAt.toIso8601());
    object["pending"] = f.pending;
    // A missing image is written as null, while a missing deepseek or localMemoryKey leaves its
    // key out.
    object["image"] = f.image ? *f.image : Json(nullptr);
    if (f.deepseek)
        object["deepseek"] = *f.deepseek;
    object["memoryEnabled"] = f.memoryEnabled;
    // The cloud source is left out; fromJson() reads anything but "local" as cloud.
    if (f.memorySource == kLocal)
        object["memorySource"] = "local";
    if (f.localMemoryKey)
        object["localMemoryKey"] = toUtf8(*f.localMemoryKey);
    return object;
}

ChatTurn ChatTurn::fromJson(const Json &object)
{
    Fields f;
    f.id = requiredText(object, "id");
    f.user = requiredText(object, "user");
    f.assistant = requiredText(object, "assistant");
    const QString created = requiredText(object, "createdAt");
    const std::optional<DateTimeValue> createdAt = DateTimeValue::parseIso8601(created);
    if (!createdAt)
        throw FormatError(QStringLiteral("Invalid date format"));
    f.createdAt = *createdAt;
    // Only a JSON true counts here, whereas memoryEnabled below is off only for a JSON false.
    f.pending = jsonMember(object, "pending") == Json(true);
    if (const Json &image = jsonMember(object, "image"); image.is_object())
        f.image = image;
    if (const Json &deepseek = jsonMember(object, "deepseek"); deepseek.is_object())
        f.deepseek = deepseek;
    f.memoryEnabled = jsonMember(object, "memoryEnabled") != Json(false);
    f.memorySource = jsonMember(object, "memorySource") == Json("local") ? kLocal : kCloud;
    // A null leaves the key unset, but a number or an object is refused rather than ignored.
    const Json &key = jsonMember(object, "localMemoryKey");
    if (key.is_string())
        f.localMemoryKey = fromUtf8(key.get_ref<const std::string &>());
    else if (!key.is_null())
        throw TypeError(QStringLiteral("ChatTurn.localMemoryKey must be text"));
    return ChatTurn(std::move(f));
}

bool ChatTurn::operator==(const ChatTurn &other) const
{
    if (m_data == other.m_data)
        return true;
    const Fields &a = *m_data;
    const Fields &b = *other.m_data;
    // The JSON members come last, so a difference in a plain field spares comparing them.
    return a.id == b.id && a.user == b.user && a.assistant == b.assistant && a.createdAt == b.createdAt
        && a.pending == b.pending && a.memoryEnabled == b.memoryEnabled && a.memorySource == b.memorySource
        && a.localMemoryKey == b.localMemoryKey && a.image == b.image && a.deepseek == b.deepseek;
}

} // namespace core
