#pragma once

#include "core/build_settings.h"
#include "core/update/app_update_release.h"
#include "core/update/app_version.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace core {

// The application as installed on this machine.
struct InstalledApp
{
    AppVersion version;
    // As the platform reports it.
    QString buildNumber;
    UpdatePlatform platform = kAppUpdatePlatform;

    // What the platform reports about the installed package.
    struct PackageInfo
    {
        QString version;
        QString buildNumber;
    };
    using PackageInfoSource = std::function<QCoro::Task<PackageInfo>()>;

    // Reads the installed version (by default the application's version text, with no build
    // number). Fails with UpdateFailure "metadata" when it is not a version. The platform
    // reports no pre-release part, so a version with the base of this build's own full version
    // is taken to be that full version.
    static QCoro::Task<InstalledApp> load(PackageInfoSource source = {}, BuildSettings settings = buildSettings());
};

} // namespace core
