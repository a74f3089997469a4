#pragma once

#include "account/account_pages.h"
#include "account/qq_auth_grant.h"

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

namespace core {
class Session;
}

namespace account {

// Sign-in or binding through provider ("qq" or "github") in the in-app authorisation browser:
// a grant, or none when the user closed it or the calling screen went. Throws ApiFailure, also
// before anything is sent when the web engine cannot start here.
QCoro::Task<std::optional<QQAuthGrant>> showQQAuthorization(QWidget *context, core::Session &controller,
                                                            QString redirect = QStringLiteral("/hub"),
                                                            bool bindCurrentAccount = false,
                                                            QString provider = QStringLiteral("qq"));
QCoro::Task<std::optional<QQAuthGrant>> showGitHubAuthorization(QWidget *context,
                                                                core::Session &controller,
                                                                QString redirect = QStringLiteral("/hub"),
                                                                bool bindCurrentAccount = false);

// Binds a GitHub account to the signed-in user and adopts the session the binding produced.
// False when the user closed the browser.
QCoro::Task<bool> showNativeGitHubBinding(QWidget *context, core::Session &controller);

// The sign-in page in a dialog that starts binding QQ at once: true when a sign-in completed
// inside it, false when it was closed. authorisers: this build's when none are given.
QCoro::Task<bool> showNativeQQBinding(QWidget *context, core::Session &controller,
                                      std::optional<Authorisers> authorisers = std::nullopt);

} // namespace account
