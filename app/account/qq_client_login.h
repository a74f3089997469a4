#pragma once

#include "account/auth_build_settings.h"

#include <QUrl>

#include <optional>

namespace account {

class QQOAuthTarget;

// The QQ desktop application's login hand-off that a QQ sign-in page asked for, when it may be
// opened: only from QQ's own https pages, and only the client's "ptlogin/qlogin" link with a query.
std::optional<QUrl> qqClientLoginUri(const QQOAuthTarget &target, const std::optional<QUrl> &page, const QUrl &link,
                                     const AuthBuildSettings &settings = authBuildSettings());

// The schemes of that hand-off.
bool isQQClientScheme(const QString &scheme);

} // namespace account
