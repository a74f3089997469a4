#pragma once

#include <QString>

namespace settings {

// Where a header link leads, as the settings page decides what to ask before following it.
enum class SettingsLink {
    // The resolver refuses it: nothing happens.
    Refused,
    // The room page.
    Room,
    // Another page of the application.
    AppPage,
    // Another site, opened in the browser.
    Outside,
};

// link resolved against the saved site address.
SettingsLink classifySettingsLink(const QString &siteUrl, const QString &link);

} // namespace settings
