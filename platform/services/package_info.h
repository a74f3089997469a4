#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace platform {

struct PackageDetails
{
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;

    bool operator==(const PackageDetails &) const = default;
};

// The installed application's name and version.
class PackageInfo
{
public:
    virtual ~PackageInfo() = default;
    virtual QCoro::Task<PackageDetails> details() = 0;
};

// The build's own version and build number, as compiled into the platform library.
QString buildVersion();
QString buildNumber();

} // namespace platform
