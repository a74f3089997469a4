#pragma once

#include "account/auth_build_settings.h"
#include "core/json.h"

#include <QString>
#include <QUrl>

namespace account {

// Where an authorisation through another service starts, for which site, and which pages the
// authorisation browser may show on the way.
class QQOAuthTarget
{
public:
    QQOAuthTarget(QString provider, QUrl startUri, QUrl site);

    // The target of provider ("qq" or "github") from the "data" object of the site's public
    // settings, carrying the return path and, with bind, the binding request. Throws ApiFailure
    // (and endpointUri's FormatError for a bad site address).
    static QQOAuthTarget fromSettings(const QString &siteUrl, const core::Json &settings, const QString &redirect,
                                      bool bind, const QString &provider);
    // The site's own Google start address (no query).
    static QQOAuthTarget google(const QString &siteUrl);

    const QString &provider() const { return m_provider; }
    const QUrl &startUri() const { return m_startUri; }
    const QUrl &site() const { return m_site; }
    // Scheme, host and port of the start address.
    QString origin() const;

    // Whether page may load in the authorisation browser.
    bool permits(const QUrl &page, const AuthBuildSettings &settings = authBuildSettings()) const;

private:
    QString m_provider;
    QUrl m_startUri;
    QUrl m_site;
};

} // namespace account
