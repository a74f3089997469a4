/*
 * Takes the application's names and version from the Qt application object, falling back to the
 * compiled-in version when none is set; the build number is a compile-time constant.
 */
#include "qt_package_info.h"

#include <QGuiApplication>

namespace platform {

QString buildVersion()
{
    return QStringLiteral(ORVESSA_VERSION);
}

QString buildNumber()
{
    return QStringLiteral(ORVESSA_BUILD_NUMBER);
}

QCoro::Task<PackageDetails> QtPackageInfo::details()
{
    const QString version = QCoreApplication::applicationVersion();
    co_return PackageDetails{
        QGuiApplication::applicationDisplayName(),
        QCoreApplication::applicationName(),
        version.isEmpty() ? buildVersion() : version,
        buildNumber(),
    };
}

} // namespace platform
