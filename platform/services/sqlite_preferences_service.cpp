/*
 * Keeps one store and shares it with every caller; m_store is assigned only after a successful
 * open, so a throw leaves it empty for another try.
 */
#include "sqlite_preferences_service.h"

#include "sqlite_preferences_store.h"

namespace platform {

SqlitePreferencesService::SqlitePreferencesService(QString filePath) : m_filePath(std::move(filePath))
{
}

QCoro::Task<std::shared_ptr<PreferencesStore>> SqlitePreferencesService::open()
{
    if (!m_store)
        m_store = SqlitePreferencesStore::open(m_filePath.isEmpty() ? SqlitePreferencesStore::defaultFilePath() : m_filePath);
    // A copy, not the member (docs/coroutines.md).
    co_return std::shared_ptr<PreferencesStore>(m_store);
}

} // namespace platform
