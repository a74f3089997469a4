#pragma once

#include "account/qq_oauth_http.h"
#include "account/qq_oauth_target.h"

#include <QString>

#include <memory>

namespace account {

// What an authorisation through another service hands back. With a ticket (48 lower-case hex
// digits) the outside account awaits linking to a site account through the client; without one
// the client holds the site session to adopt. Whoever holds the grant disposes of its client.
struct QQAuthGrant
{
    QQOAuthTarget target;
    std::shared_ptr<QQOAuthHttp> http;
    QString ticket;
    QString redirect;
};

} // namespace account
