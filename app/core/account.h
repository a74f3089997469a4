#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace core {

// The signed-in site user.
struct Account
{
    QString id;
    QString username;
    QString role = QStringLiteral("user");
    // "admin" for an administrator session, else "user".
    QString scope = QStringLiteral("user");
    QString nickname;
    QString avatar;

    // The nickname as stored when it is not blank, else the username.
    QString displayName() const;
    bool isAdministrator() const { return role == u"admin" || role == u"super_admin"; }

    bool operator==(const Account &) const = default;
};

// The shown name of a user in a site payload: "nickname" then "username" (or, with a prefix,
// "<prefix>_nickname", "<prefix>_username" and "<prefix>"), else the fallback.
QString userDisplayName(const Json &user, const QString &prefix = {},
                        const QString &fallback = QStringLiteral("访客"));

// Why a chosen nickname is refused, or nothing when it is acceptable.
std::optional<QString> nicknameError(const QString &nickname);

} // namespace core
