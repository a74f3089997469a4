#pragma once

#include "package_info.h"

namespace platform {

// The application object's names and version, with the build number compiled in.
class QtPackageInfo final : public PackageInfo
{
public:
    QCoro::Task<PackageDetails> details() override;
};

} // namespace platform
