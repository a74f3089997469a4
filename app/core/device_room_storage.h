#pragma once

#include "core/chat_turn.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {
class PreferencesStore;
class SecureStore;
}

namespace core {

// The one device store: settings, chat history per scope and feature drafts in the preferences,
// secrets in the keychain. Corrupt stored data is never repaired here: its decoding failure
// reaches the caller, who may set the value aside; nothing is deleted.
class DeviceRoomStorage
{
public:
    // Both services must outlive the store.
    DeviceRoomStorage(platform::PreferencesStore &preferences, platform::SecureStore &secureStore);

    // Runs the first-run step while "room-first-v6" is missing, then reads settings and secrets.
    // Throws core::FormatError or core::TypeError for stored settings that cannot be read.
    QCoro::Task<RoomSettings> settings();
    // Writes the three secrets, then the JSON. Throws ApiFailure "设置保存失败".
    QCoro::Task<void> saveSettings(RoomSettings settings);

    // Throws core::FormatError or core::TypeError for a stored history that cannot be read.
    QCoro::Task<QList<ChatTurn>> history(QString scope);
    // Throws ApiFailure "本地会话保存失败".
    QCoro::Task<void> saveHistory(QString scope, QList<ChatTurn> turns);

    QCoro::Task<QString> draft(QString key);
    // draft(), but a value of another kind than text under the key is a damaged draft: throws
    // core::TypeError rather than read it as "".
    QCoro::Task<QString> checkedDraft(QString key);
    // Throws ApiFailure "草稿保存失败".
    QCoro::Task<void> saveDraft(QString key, QString text);
    // The keys of the drafts that begin with prefix (empty drafts included), as draft() takes them.
    QStringList draftKeys(const QString &prefix) const;

    // Move a damaged value out of the way: it is kept, as it was, under its key with
    // ".damaged-<UTC time>" added, and its own key is free for a fresh value. The key it is kept
    // under, or "" when there was none. Throws ApiFailure "损坏的本地数据另存失败", leaving the
    // value where it was, when the copy is not stored.
    QCoro::Task<QString> setAsideSettings();
    QCoro::Task<QString> setAsideHistory(QString scope);
    QCoro::Task<QString> setAsideDraft(QString key);

    // Keychain item "orvessa." + key; nothing when there is no such item.
    QCoro::Task<std::optional<QString>> readSecret(QString key);
    // None or "" deletes the item.
    QCoro::Task<void> writeSecret(QString key, std::optional<QString> value);

    platform::PreferencesStore &preferences() const { return m_preferences; }

private:
    QCoro::Task<QString> setAside(QString key);
    // The text stored under key; throws TypeError naming what when a value of another kind is there.
    std::optional<QString> storedText(const QString &key, const char *what) const;

    platform::PreferencesStore &m_preferences;
    platform::SecureStore &m_secureStore;
};

} // namespace core
