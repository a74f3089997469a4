#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace asset_library {

struct GalleryDownloadLimits
{
    // The longest wait for an answer to begin, and for the next piece of its body.
    std::chrono::milliseconds head{30000};
    std::chrono::milliseconds idle{30000};
};

// The bytes of a gallery asset's full picture, following at most five redirects by hand (the
// cookie goes only to the site's own origin) and at most 104,857,600 bytes. isCurrent is asked
// before every request and every piece; once false the download ends with 409. The manager
// belongs to the caller: deleting it ends the transfer.
QCoro::Task<QByteArray> downloadGalleryBytes(core::Json asset, QString siteUrl, std::optional<QString> cookie,
                                             QNetworkAccessManager &manager, std::function<bool()> isCurrent,
                                             GalleryDownloadLimits limits = {});

} // namespace asset_library
