#pragma once

#include "preferences_store.h"

#include <memory>

namespace platform {

// Opens the application's key-value preferences. Every open gives the same store.
class PreferencesService
{
public:
    virtual ~PreferencesService() = default;
    // Throws PlatformError when the storage cannot be opened.
    virtual QCoro::Task<std::shared_ptr<PreferencesStore>> open() = 0;
};

} // namespace platform
