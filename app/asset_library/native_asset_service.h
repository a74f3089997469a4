#pragma once

#include "asset_library/asset_upload_cancellation.h"
#include "asset_library/asset_upload_file.h"
#include "core/http_exchange.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace core {
class Clock;
class SiteRepository;
} // namespace core

namespace core {
class Session;
}

namespace asset_library {

// Progress of an upload: a fraction from 0 to 1 (none while it waits to retry) and a status text.
using AssetUploadProgress = std::function<void(std::optional<double> fraction, const QString &text)>;

struct AssetUploadOptions
{
    AssetUploadProgress onProgress;
    // The caller's storage choice: sent to the site as it is and part of the resume key.
    QString storage = QStringLiteral("auto");
};

// The clock, waits and time limits of uploads; tests shorten or drive them.
struct AssetUploadTimings
{
    const core::Clock *clock = nullptr; // the system clock when null
    std::chrono::milliseconds savePoll{3000};
    std::chrono::milliseconds saveDeadline{720000};
    // Retry waits double from the first to the cap: 1, 2, 4, 8, 16 s.
    std::chrono::milliseconds firstRetryWait{1000};
    std::chrono::milliseconds retryWaitCap{16000};
    // The longest silence while a part's answer arrives.
    std::chrono::milliseconds partAnswerIdle{180000};
    // Makes the network manager of each part's try; a plain one when empty.
    core::NetworkManagerFactory networkManagers;
};

// Account-scoped requests of the asset library and the resumable upload of one file. Every
// answer is checked against the scope (site origin and account) noted when the work began, so a
// reply meant for one account never reaches a page that has switched to another.
class NativeAssetService
{
public:
    // The size of every uploaded part, and the largest file the site takes.
    static constexpr qint64 kPartBytes = 4'194'304;
    static constexpr qint64 kMaxFileBytes = 104'857'600;

    // controller must outlive the service and every request or upload it started.
    explicit NativeAssetService(core::Session &controller, AssetUploadTimings timings = {});
    ~NativeAssetService();

    core::SiteRepository &repository() const { return *m_repository; }
    // The repository's scope; "" while the site address is not a valid one.
    QString scope() const;

    // One request to the current site; the whole reply envelope. Failures of the site pass on
    // unchanged; when the scope changed while it waited the answer is dropped with ApiFailure
    // "账号已切换，请重试" (409).
    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = {});

    // Whether the signed-in user may moderate assets; it only changes what pages offer, the site
    // decides every listing and deletion.
    QCoro::Task<bool> moderator();

    // Uploads file in parts, continuing the site's record of an earlier try of the same file in
    // this scope; the saved asset record. Fails with ApiFailure (the message to show) and leaves
    // what the site holds for a later try, except when the site refused the record.
    QCoro::Task<core::Json> upload(AssetUploadFile file, AssetUploadCancellation cancellation = {},
                                   AssetUploadOptions options = {});

private:
    core::Session &m_controller;
    // Shared with requests and uploads under way, which may outlive the service.
    std::shared_ptr<core::SiteRepository> m_repository;
    AssetUploadTimings m_timings;
};

} // namespace asset_library
