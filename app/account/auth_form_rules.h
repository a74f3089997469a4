#pragma once

#include <QString>

#include <optional>

class QUrlQuery;

namespace account {

// The four forms of the sign-in page without a provider grant.
enum class AuthMode { Password, Code, Register, Reset };

// What a route text asks of the sign-in page: its form, and the error to show on arrival
// ("" for none).
struct AuthRouteState
{
    AuthMode mode = AuthMode::Password;
    QString error;
};
AuthRouteState readAuthRoute(const QString &route);

// A query parameter of a route text, "+" read as a blank; none when absent.
std::optional<QString> routeQueryValue(const QString &route, const QString &key);

// The message for a provider's "oauth_error" value; fallback for values outside the table.
QString oauthErrorMessage(const QString &value,
                          const QString &fallback = QStringLiteral("QQ 登录失败，请重新授权"));

// An invitation code as the device stores it (ten of 0-9 and A-F after trimming and upper-casing),
// or none.
std::optional<QString> normalisedInvite(const QString &text);
bool isStoredInvite(const QString &text);

// A real address: it has the form of one and is not in the placeholder domain of accounts made
// for a sign-in through another service.
bool isValidEmail(const QString &text, const QString &placeholderDomain);

// Validation messages ("" when the value passes).
QString requiredError(const QString &text);
QString emailError(const QString &text, const QString &placeholderDomain);
QString userNameError(const QString &text);
QString codeError(const QString &text);
// newPassword: the field sets a password; upperBound: it also refuses more than 128 characters.
QString passwordError(const QString &text, bool newPassword, bool upperBound);
QString confirmationError(const QString &password, const QString &confirmation);

// path with "redirect" (and "invite", unchanged, when the route carries one) as its query.
QString authPath(const QString &path, const QString &redirect, const std::optional<QString> &invite);

} // namespace account
