#pragma once

#include "asset_library/native_asset_service.h"

namespace asset_library {

// The scope of repository, "" while its site address is not a valid one.
QString repositoryScope(const core::SiteRepository &repository);

// One request through the site client that refuses an answer arriving after a scope change.
QCoro::Task<core::Json> scopedSiteRequest(core::Session &controller,
                                          std::shared_ptr<core::SiteRepository> repository, QString method,
                                          QString path, std::optional<core::Json> body);

// What one upload works with; copied so that the upload outlives the service that started it.
struct AssetUploadRun
{
    core::Session &controller;
    std::shared_ptr<core::SiteRepository> repository;
    AssetUploadTimings timings;
    const core::Clock &clock;
    AssetUploadCancellation cancellation;
    AssetUploadProgress onProgress;
    QString scope;

    // Throws the pause failure once cancelled, then 409 when the scope moved on.
    void check() const;
    void report(std::optional<double> fraction, const QString &text) const;
    qint64 nowMs() const;
};

QCoro::Task<core::Json> runAssetUpload(std::shared_ptr<AssetUploadRun> run, AssetUploadFile file, QString storage);

// Sends one part as a raw PUT to path under the site's upload paths; one try.
QCoro::Task<void> sendAssetPart(std::shared_ptr<AssetUploadRun> run, QString path, QByteArray bytes, QString hash);

} // namespace asset_library
