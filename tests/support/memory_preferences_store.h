#pragma once

#include <chrono>

#include "preferences_store.h"

#include <QHash>
#include <QStringList>

namespace test_support {

// Preferences in memory. failWrites makes every write report failure (the value still lands in
// the loaded copy, as with the real store); writes logs every key written, in order.
class MemoryPreferencesStore final : public platform::PreferencesStore
{
public:
    std::optional<platform::PreferenceValue> value(const QString &key) const override;
    QStringList keys() const override { return m_values.keys(); }
    QCoro::Task<bool> setValue(const QString &key, platform::PreferenceValue value) override;
    QCoro::Task<bool> remove(const QString &key) override;

    bool failWrites = false;
    // Writes of keys containing failingPart fail as with failWrites (a disk that refuses one file).
    QString failingPart;
    // Writes of keys starting with delayPrefix complete only after writeDelay (a slow disk).
    QString delayPrefix;
    std::chrono::milliseconds writeDelay{0};
    QStringList writes;

private:
    QHash<QString, platform::PreferenceValue> m_values;
};

} // namespace test_support
