#pragma once

#include "preferences_store.h"

#include <QDateTime>
#include <QHash>

#include <memory>

namespace platform {

// Preferences in one SQLite file. Keys and values travel only as bound parameters, so any text
// (":", "/", "?", quotes, NUL, any Unicode) round-trips; each write is one transaction, so a
// crash mid-write leaves every earlier value intact.
class SqlitePreferencesStore final : public PreferencesStore
{
public:
    // Opens (creating when needed) the file and loads every preference. Throws PlatformError;
    // DamagedStoreError, leaving the file as it was, when the file is not a readable store.
    static std::unique_ptr<SqlitePreferencesStore> open(const QString &filePath);
    // The file in the user's application data folder.
    static QString defaultFilePath();
    // Moves a damaged file, with the files SQLite keeps beside it, to the same names with
    // ".damaged-<UTC time of when>" added, so that the next open starts a fresh store; nothing
    // is deleted. Returns the file's new path. Throws PlatformError when a file cannot be moved.
    static QString setAside(const QString &filePath, const QDateTime &when);

    ~SqlitePreferencesStore() override;

    std::optional<PreferenceValue> value(const QString &key) const override;
    QStringList keys() const override;
    QCoro::Task<bool> setValue(const QString &key, PreferenceValue value) override;
    QCoro::Task<bool> remove(const QString &key) override;

private:
    explicit SqlitePreferencesStore(QString connectionName);
    bool write(const QString &key, const PreferenceValue &value);
    bool erase(const QString &key);

    QString m_connectionName;
    QHash<QString, PreferenceValue> m_values;
};

} // namespace platform
