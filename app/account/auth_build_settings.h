#pragma once

#include <QString>

namespace account {

// Compiled-in hosts of the sign-in through other services. Tests point them at loopback.
struct AuthBuildSettings
{
    // The web domain of QQ's sign-in pages (its subdomains included) and GitHub's web host: the
    // only foreign pages the in-app authorisation browser may show.
    QString qqWebDomain = QStringLiteral("qq.com");
    QString githubWebHost = QStringLiteral("github.com");
    // The placeholder e-mail domain of accounts that the site made for a sign-in through another
    // service: such an address cannot receive mail and is never accepted as the user's own.
    QString providerAccountEmailDomain = QStringLiteral("oauth.orvessa.invalid");
    // Tests only: the providers' pages may come over plain http from a loopback host, where the
    // fakes of those pages listen. Never set in the application.
    bool loopbackProviderHttp = false;
};

// This build's settings; tests replace them for the run.
const AuthBuildSettings &authBuildSettings();
void setAuthBuildSettings(const AuthBuildSettings &settings);

} // namespace account
