#pragma once

#include "preferences_store.h"

#include <QHash>

#include <memory>

namespace platform {

// Preferences in one SQLite file. Keys and values travel only as bound parameters, so any text
// (":", "/", "?", quotes, NUL, any Unicode) round-trips; each write is one transaction, so a
// crash mid-write leaves every earlier value intact.
class SqlitePreferencesStore final : public PreferencesStore
{
public:
    // Opens (creating when needed) the file and loads every preference. Throws PlatformError.
    static std::unique_ptr<SqlitePreferencesStore> open(const QString &filePath);
    // The file in the user's application data folder.
    static QString defaultFilePath();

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
