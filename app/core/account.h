#pragma once

#include <QString>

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

} // namespace core
