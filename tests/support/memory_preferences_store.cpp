/*
 * Keeps preferences in a hash and logs each write before deciding its result. A value is therefore
 * readable while its write is still delayed, and after it has failed.
 */
#include "memory_preferences_store.h"

#include "core/async.h"

namespace test_support {

std::optional<platform::PreferenceValue> MemoryPreferencesStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<bool> MemoryPreferencesStore::setValue(const QString &key, platform::PreferenceValue value)
{
    writes.append(key);
    m_values.insert(key, std::move(value));
    if (writeDelay.count() > 0 && key.startsWith(delayPrefix))
        co_await core::delay(writeDelay);
    // Every string contains the empty string, so an empty failingPart must be excluded.
    co_return !failWrites && !(!failingPart.isEmpty() && key.contains(failingPart));
}

QCoro::Task<bool> MemoryPreferencesStore::remove(const QString &key)
{
    writes.append(key);
    m_values.remove(key);
    co_return !failWrites;
}

} // namespace test_support
