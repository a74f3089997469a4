/*
 * Builds the InstalledApp record from a package info source, or from the Qt application's version
 * text when none is given.
 */
#include "core/update/installed_app.h"

#include "core/update/update_failure.h"

#include <QCoreApplication>

namespace core {
namespace {

QCoro::Task<InstalledApp::PackageInfo> applicationPackageInfo()
{
    co_return InstalledApp::PackageInfo{QCoreApplication::applicationVersion(), QString()};
}

} // namespace

QCoro::Task<InstalledApp> InstalledApp::load(PackageInfoSource source, BuildSettings settings)
{
    // A named task, not a conditional inside co_await (docs/coroutines.md).
    QCoro::Task<PackageInfo> reading = source ? source() : applicationPackageInfo();
    const PackageInfo info = co_await reading;
    std::optional<AppVersion> version = AppVersion::parse(info.version);
    if (!version)
        throw UpdateFailure(QStringLiteral("metadata"));
    const std::optional<AppVersion> full = AppVersion::parse(settings.fullVersion);
    // A reported "1.4.0" becomes "1.4.0-beta.2" if that is the full version. If the bases differ
    // or the full version does not parse, the reported one stays.
    if (full && full->base() == version->base())
        version = full;
    co_return InstalledApp{*version, info.buildNumber, kAppUpdatePlatform};
}

} // namespace core
