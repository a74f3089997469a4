#pragma once

#include "core/build_settings.h"
#include "core/update/update_cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace core {

// Time limits of one transfer; tests shorten them.
struct UpdateTransportLimits
{
    // Until the request is on the wire (connecting included).
    std::chrono::milliseconds open{15000};
    // From then until the status line and headers arrived.
    std::chrono::milliseconds head{15000};
    // Longest silence between two body chunks.
    std::chrono::milliseconds chunkGap{30000};
};

// Reads release files from the download host, and nothing else: every address, redirects
// included, must be HTTPS on port 443 of that host under "/releases". Each read uses a fresh
// client that the operation's cancellation can close at once.
class DistributionUpdateTransport
{
public:
    // Makes a fresh client that the read owns; it must follow no redirect and keep no cookie.
    using ClientFactory = std::function<QNetworkAccessManager *()>;

    static constexpr int kMaxRedirects = 5;

    explicit DistributionUpdateTransport(BuildSettings settings = buildSettings(), ClientFactory clientFactory = {},
                                         UpdateTransportLimits limits = {});

    const BuildSettings &settings() const { return m_settings; }

    bool trusted(const QUrl &address) const;

    // The body of address, chunk by chunk, after at most five redirects on the download host.
    // Fails with UpdateFailure: "untrusted", "rateLimit" (403, 429), "network" (other statuses
    // and transfer errors) or the cancellation's reason.
    QCoro::AsyncGenerator<QByteArray> read(QUrl address, std::shared_ptr<UpdateCancellation> cancellation) const;

private:
    BuildSettings m_settings;
    ClientFactory m_clientFactory;
    UpdateTransportLimits m_limits;
};

} // namespace core
