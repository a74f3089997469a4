#pragma once

#include "preferences_service.h"

#include <QString>

namespace platform {

// Preferences in SqlitePreferencesStore, opened on first use; a failed open is tried again by
// the next call.
class SqlitePreferencesService final : public PreferencesService
{
public:
    // An empty path means the default file, decided when the store is first opened.
    explicit SqlitePreferencesService(QString filePath = {});
    QCoro::Task<std::shared_ptr<PreferencesStore>> open() override;

private:
    QString m_filePath;
    std::shared_ptr<PreferencesStore> m_store;
};

} // namespace platform
