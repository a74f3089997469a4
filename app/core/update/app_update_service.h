#pragma once

#include "core/clock.h"
#include "core/update/app_update_release.h"
#include "core/update/distribution_update_transport.h"
#include "core/update/update_cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace core {

// Time limits of the update service; tests shorten them.
struct UpdateServiceLimits
{
    // Reading the release list or the checksum list before a check or a download.
    std::chrono::milliseconds metadataRead{20000};
    // A whole download, checksum list included.
    std::chrono::milliseconds download{1200000};
};

// Fetches the release list, downloads an installer into "<cache>/orvessa-updates" through a
// ".part" file that takes its final name only once its size and SHA-256 are proven, prunes
// stale update files and proves a downloaded installer again before it is opened. Every failure
// is an UpdateFailure (see the notes on download for the one exception).
class AppUpdateService
{
public:
    // The application's cache folder; throws when there is none.
    using CacheFolder = std::function<QString()>;
    // Bytes received, bytes expected, and whether the file is being proven.
    using Progress = std::function<void(qint64 received, qint64 total, bool verifying)>;

    static constexpr qint64 kReleaseListLimit = 1048576;
    static constexpr qint64 kFlushBytes = 1048576;
    static constexpr int kPruneEntryLimit = 64;
    static constexpr qint64 kPruneAgeSeconds = 604800;

    explicit AppUpdateService(DistributionUpdateTransport transport = DistributionUpdateTransport(),
                              CacheFolder cacheFolder = {}, UpdateServiceLimits limits = {},
                              const Clock *clock = nullptr);

    // The release to offer above installed, or none.
    QCoro::Task<std::optional<AppUpdateRelease>> check(AppVersion installed, bool previews,
                                                       std::shared_ptr<UpdateCancellation> cancellation) const;
    // The proven installer's path. Progress comes as (0, size, false), then per chunk, then
    // (size, size, true) while the file is proven; a reused file reports only (0, size, true).
    // An error of the cache folder function passes through as it is (the caller reports it as
    // "storage"); every other failure is an UpdateFailure.
    QCoro::Task<QString> download(AppUpdateRelease release, std::shared_ptr<UpdateCancellation> cancellation,
                                  Progress progress) const;
    // Fails with "integrity" unless file is the proven installer of release in the update folder.
    QCoro::Task<void> verify(QString file, AppUpdateRelease release,
                             std::shared_ptr<UpdateCancellation> cancellation) const;

    struct Context;

private:
    std::shared_ptr<const Context> m_context;
};

// SHA-256 of the file at path in lower-case hexadecimal, computed on a worker thread. Throws
// UpdateFailure "storage" when the file cannot be read.
QCoro::Task<QString> updateFileHash(QString path);

} // namespace core
