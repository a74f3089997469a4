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
// reaches the caller, and nothing is deleted.
class DeviceRoomStorage
{
public:
    // Both services must outlive the store.
    DeviceRoomStorage(platform::PreferencesStore &preferences, platform::SecureStore &secureStore);

    // Runs the first-run step while "room-first-v6" is missing, then reads settings and secrets.
    QCoro::Task<RoomSettings> settings();
    // Writes the three secrets, then the JSON. Throws ApiFailure "设置保存失败".
    QCoro::Task<void> saveSettings(RoomSettings settings);

    QCoro::Task<QList<ChatTurn>> history(QString scope);
    // Throws ApiFailure "本地会话保存失败".
    QCoro::Task<void> saveHistory(QString scope, QList<ChatTurn> turns);

    QCoro::Task<QString> draft(QString key);
    // Throws ApiFailure "草稿保存失败".
    QCoro::Task<void> saveDraft(QString key, QString text);
    // The keys of the drafts that begin with prefix (empty drafts included), as draft() takes them.
    QStringList draftKeys(const QString &prefix) const;

    // Keychain item "orvessa." + key; nothing when there is no such item.
    QCoro::Task<std::optional<QString>> readSecret(QString key);
    // None or "" deletes the item.
    QCoro::Task<void> writeSecret(QString key, std::optional<QString> value);

    platform::PreferencesStore &preferences() const { return m_preferences; }

private:
    platform::PreferencesStore &m_preferences;
    platform::SecureStore &m_secureStore;
};

} // namespace core
