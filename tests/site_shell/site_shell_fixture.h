#pragma once

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/season_theme_controller.h"
#include "core/device_room_storage.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "printers.h"
#include "recording_url_launcher.h"
#include "wait_for.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace site_shell_test {

inline QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// The scopes a site view finds above it: language, season and platform services, over one
// device store in memory whose writes can be made to fail.
struct SiteScopes
{
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    core::LocaleController locale{storage};
    core::SeasonThemeController season{storage};
    std::shared_ptr<test_support::RecordingUrlLauncher> launcher = std::make_shared<test_support::RecordingUrlLauncher>();
    core::AppContext context;

    void installOn(QObject *host)
    {
        context.locale = &locale;
        context.season = &season;
        context.services.urlLauncher = launcher;
        core::AppContext::install(host, &context);
    }

    void setLanguage(const char *code)
    {
        ASSERT_TRUE(test_support::waitFor(locale.setLanguage(QString::fromLatin1(code))));
    }
};

} // namespace site_shell_test
