#pragma once

#include "core/build_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;

namespace core {

// What a site call asks for beyond its method, path and body.
struct SiteRequestOptions
{
    // Sent as "X-Official-Expected-Account".
    std::optional<QString> account;
    // Addresses the official-services API under "/official-api/api/".
    bool official = false;
    // Addresses exactly "/en-translate-private".
    bool privateTranslation = false;
};

// Time limits of the site's exchanges; tests shorten them.
struct SiteLimits
{
    std::chrono::milliseconds request{25000};
    std::chrono::milliseconds musicRequest{15000};
    std::chrono::milliseconds eventHead{25000};
    std::chrono::milliseconds eventIdle{55000};
};

// Where an admitted call goes: the address after the English mirror, and the site origin it
// was admitted for.
struct SiteCallTarget
{
    QUrl url;
    QString origin;
    // The path of url, percent-encoded as sent.
    QString path;

    // Music calls carry the music cookie and have their own time limit.
    bool isMusic() const { return path.startsWith(u"/api/music/"); }
    // A music sign-in fails with 409 when the music session was replaced meanwhile.
    bool isMusicSignIn() const { return path.startsWith(u"/api/music/qr"); }
};

// The answer of one site exchange, read whole.
struct SiteReply
{
    int status = 0;
    // Every Set-Cookie value joined by ", ".
    QString setCookie;
    QByteArray contentType;
    QByteArray body;
};

// The site's HTTP transport: which paths may be called, the English content mirror, the
// request headers and one size- and time-limited exchange whose failures become ApiFailure.
// It knows no cookies; the caller hands it the Cookie header.
class SiteTransport
{
public:
    static constexpr qint64 kMaxResponseBytes = 12 * 1024 * 1024;

    // The network manager is a child of owner.
    SiteTransport(BuildSettings settings, QObject *owner);

    // Admits path for the site and applies the mirror. Throws ApiFailure "无效的站点接口地址"
    // for a path outside the API family that options select; nothing is sent then.
    SiteCallTarget target(const QString &siteUrl, const QString &method, const QString &path,
                      const SiteRequestOptions &options) const;
    // A JSON call's request, headers in the site's order; no Cookie header when cookies is empty.
    QNetworkRequest jsonRequest(const SiteCallTarget &target, const QByteArray &cookies,
                                const std::optional<QString> &account) const;
    QCoro::Task<SiteReply> exchange(QNetworkRequest request, QByteArray method, QByteArray body,
                                    std::chrono::milliseconds limit);
    std::chrono::milliseconds limitFor(const SiteCallTarget &target) const;
    // Tears down every exchange in flight; their callers see a transport failure.
    void abortAll();

    // Whether GET/HEAD content reads of this site go to the English mirror.
    bool translatesContent(const QString &siteUrl) const;
    bool isProductionHost(const QUrl &base) const;
    // Asked at each content read; none or unset means the mirror is allowed.
    void setEnglishContent(std::function<std::optional<bool>()> englishContent);

    const BuildSettings &settings() const { return m_settings; }
    const SiteLimits &limits() const { return m_limits; }
    void setLimits(SiteLimits limits) { m_limits = limits; }
    QNetworkAccessManager *network() const { return m_network; }

private:
    BuildSettings m_settings;
    SiteLimits m_limits;
    QNetworkAccessManager *m_network;
    std::function<std::optional<bool>()> m_englishContent;
};

} // namespace core
