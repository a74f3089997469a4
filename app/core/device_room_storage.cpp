/*
 * Maps the room's settings, chat histories and drafts to text values in the preferences, and its
 * secrets to items in the secure store. Settings and histories pass through JSON, while drafts are
 * stored as they are. Reads go through storedText where a value of the wrong kind must be
 * reported; the caller can then move the damaged value away with one of the setAside methods and
 * read again. Writes of these values turn a refused setValue into an ApiFailure.
 */
#include "core/device_room_storage.h"

#include "core/failures.h"
#include "core/json.h"

#include "preferences_store.h"
#include "secure_store.h"

#include <QDateTime>

namespace core {
namespace {

// These names, and the prefixes below, are part of the stored data: after a change, values already
// on a device would no longer be found.
const QString kSettingsKey = QStringLiteral("settings");
const QString kFirstRunKey = QStringLiteral("room-first-v6");
const QString kSecretPrefix = QStringLiteral("orvessa.");

QString historyKey(const QString &scope)
{
    return QStringLiteral("history.") + scope;
}

QString draftKey(const QString &key)
{
    return QStringLiteral("draft.") + key;
}

} // namespace

DeviceRoomStorage::DeviceRoomStorage(platform::PreferencesStore &preferences, platform::SecureStore &secureStore)
    : m_preferences(preferences)
    , m_secureStore(secureStore)
{
}

// Tells three cases apart: no key gives nothing, text gives the text, and a key whose value is not
// text throws. Asking contains() first is what separates a missing value from one of the wrong
// kind.
std::optional<QString> DeviceRoomStorage::storedText(const QString &key, const char *what) const
{
    if (!m_preferences.contains(key))
        return std::nullopt;
    std::optional<QString> text = m_preferences.text(key);
    if (!text)
        throw TypeError(QStringLiteral("stored %1 must be text").arg(QLatin1String(what)));
    return text;
}

QCoro::Task<RoomSettings> DeviceRoomStorage::settings()
{
    // Stays an empty object when nothing is stored, so a fresh device takes the same path as one
    // with settings. Damaged settings throw before the first-run step, so that step never
    // overwrites them.
    Json object = Json::object();
    if (const std::optional<QString> stored = storedText(kSettingsKey, "settings")) {
        object = parseJson(toUtf8(*stored), QStringLiteral("本地设置已损坏"));
        if (!object.is_object())
            throw TypeError(QStringLiteral("stored settings must be a JSON object"));
    }
    // The first run turns "demo" off even in settings that already exist and keeps their other
    // fields. The marker is written last, so a run interrupted between the two writes repeats the
    // step.
    if (!m_preferences.contains(kFirstRunKey)) {
        object["demo"] = false;
        co_await m_preferences.setValue(kSettingsKey, jsonDumpText(object));
        co_await m_preferences.setValue(kFirstRunKey, true);
    }
    const QString apiKey = (co_await readSecret(QStringLiteral("llmKey"))).value_or(QString());
    const QString ttsKey = (co_await readSecret(QStringLiteral("ttsKey"))).value_or(QString());
    const QString mcpKey = (co_await readSecret(QStringLiteral("mcpKey"))).value_or(QString());
    // The secrets are handed over beside the JSON object, with mcpKey before ttsKey, unlike the
    // order in which they were read.
    co_return RoomSettings::fromJson(object, apiKey, mcpKey, ttsKey);
}

// Results of co_await are bound to a local before they are tested (docs/coroutines.md).
QCoro::Task<void> DeviceRoomStorage::saveSettings(RoomSettings settings)
{
    // The secrets go first: if the secure store throws, the settings JSON has not been touched.
    co_await writeSecret(QStringLiteral("llmKey"), settings.apiKey);
    co_await writeSecret(QStringLiteral("ttsKey"), settings.ttsKey);
    co_await writeSecret(QStringLiteral("mcpKey"), settings.mcpKey);
    const bool stored = co_await m_preferences.setValue(kSettingsKey, jsonDumpText(settings.toJson()));
    if (!stored)
        throw ApiFailure(QStringLiteral("设置保存失败"));
}

// A scope without a stored value is an empty history. One item that is not an object fails the
// whole read, so a caller never gets a list with turns silently left out.
QCoro::Task<QList<ChatTurn>> DeviceRoomStorage::history(QString scope)
{
    QList<ChatTurn> turns;
    const std::optional<QString> stored = storedText(historyKey(scope), "history");
    if (!stored)
        co_return turns;
    const Json list = parseJson(toUtf8(*stored), QStringLiteral("本地会话已损坏"));
    if (!list.is_array())
        throw TypeError(QStringLiteral("stored history must be a JSON array"));
    turns.reserve(qsizetype(list.size()));
    for (const Json &item : list) {
        if (!item.is_object())
            throw TypeError(QStringLiteral("stored history must hold objects"));
        turns.append(ChatTurn::fromJson(item));
    }
    co_return turns;
}

QCoro::Task<void> DeviceRoomStorage::saveHistory(QString scope, QList<ChatTurn> turns)
{
    Json list = Json::array();
    for (const ChatTurn &turn : turns)
        list.push_back(turn.toJson());
    const bool stored = co_await m_preferences.setValue(historyKey(scope), jsonDumpText(list));
    if (!stored)
        throw ApiFailure(QStringLiteral("本地会话保存失败"));
}

QCoro::Task<QString> DeviceRoomStorage::draft(QString key)
{
    // A missing value and one that is not text both read as "" here; checkedDraft tells them
    // apart.
    co_return m_preferences.text(draftKey(key)).value_or(QString());
}

QCoro::Task<QString> DeviceRoomStorage::checkedDraft(QString key)
{
    co_return storedText(draftKey(key), "drafts").value_or(QString());
}

QCoro::Task<void> DeviceRoomStorage::saveDraft(QString key, QString text)
{
    const bool stored = co_await m_preferences.setValue(draftKey(key), text);
    if (!stored)
        throw ApiFailure(QStringLiteral("草稿保存失败"));
}

QStringList DeviceRoomStorage::draftKeys(const QString &prefix) const
{
    const QString stored = draftKey(prefix);
    // The length of "draft.", which is cut off again: for prefix "note" the stored key
    // "draft.note1" comes back as "note1", ready for draft().
    const qsizetype skip = draftKey(QString()).size();
    QStringList keys;
    for (const QString &key : m_preferences.keys()) {
        if (key.startsWith(stored))
            keys.append(key.mid(skip));
    }
    return keys;
}

// Copies first and removes second, so the value exists under at least one key at every moment. It
// reads value() rather than text(), because the damage may be that the value is not text.
QCoro::Task<QString> DeviceRoomStorage::setAside(QString key)
{
    const std::optional<platform::PreferenceValue> value = m_preferences.value(key);
    if (!value)
        co_return QString();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString keptAs = key + QStringLiteral(".damaged-") + stamp;
    // The stamp counts whole seconds, so a second copy of the same key within one second gets "-2"
    // added, the next "-3".
    for (int n = 2; m_preferences.contains(keptAs); ++n)
        keptAs = key + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(n);
    const bool kept = co_await m_preferences.setValue(keptAs, *value);
    if (!kept)
        throw ApiFailure(QStringLiteral("损坏的本地数据另存失败"));
    // A removal the disk refuses leaves the value to be set aside again at the next start.
    co_await m_preferences.remove(key);
    co_return keptAs;
}

QCoro::Task<QString> DeviceRoomStorage::setAsideSettings()
{
    // Not a coroutine itself: it passes on the task of setAside, which takes its key by value and
    // so keeps no reference to a temporary made here. The two methods below work the same way.
    return setAside(kSettingsKey);
}

QCoro::Task<QString> DeviceRoomStorage::setAsideHistory(QString scope)
{
    return setAside(historyKey(scope));
}

QCoro::Task<QString> DeviceRoomStorage::setAsideDraft(QString key)
{
    return setAside(draftKey(key));
}

QCoro::Task<std::optional<QString>> DeviceRoomStorage::readSecret(QString key)
{
    co_return co_await m_secureStore.read(kSecretPrefix + key);
}

QCoro::Task<void> DeviceRoomStorage::writeSecret(QString key, std::optional<QString> value)
{
    // settings() reads a missing item as "", so removing the item for an empty secret gives the
    // same value back.
    if (!value || value->isEmpty())
        co_await m_secureStore.remove(kSecretPrefix + key);
    else
        co_await m_secureStore.write(kSecretPrefix + key, *value);
}

} // namespace core
