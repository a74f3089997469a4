/*
 * Holds the rules of the sign-in forms as plain functions without widgets or network. Route texts
 * are read into a form and an arrival error, field texts are turned into a message or an empty
 * string, and links between the forms are put together. The functions share no changing state, so
 * they can be called in any order.
 */
#include "account/auth_form_rules.h"

#include "core/uri_components.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace account {

namespace {

// Works on the still encoded query, because only there can a "+" that means a blank be told from
// an escaped plus sign: "1%2B2+3" becomes "1%2B2%203" and then "1+2 3". A key that is present
// without a value gives an empty string, not none.
std::optional<QString> queryValue(const QUrl &url, const QString &key)
{
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    if (!query.hasQueryItem(key))
        return std::nullopt;
    // Form-encoded values write a blank as "+".
    QString raw = query.queryItemValue(key, QUrl::FullyEncoded);
    raw.replace(u'+', QStringLiteral("%20"));
    return QUrl::fromPercentEncoding(raw.toUtf8());
}

} // namespace

std::optional<QString> routeQueryValue(const QString &route, const QString &key)
{
    return queryValue(QUrl(route), key);
}

// The path decides first: "/register" stays the registration form even with "mode=reset" in its
// query. A route that matches neither keeps the password form.
AuthRouteState readAuthRoute(const QString &route)
{
    const QUrl url(route);
    AuthRouteState state;
    if (url.path() == u"/register")
        state.mode = AuthMode::Register;
    else if (queryValue(url, QStringLiteral("mode")) == QStringLiteral("reset")
             || queryValue(url, QStringLiteral("forgot")) == QStringLiteral("1"))
        state.mode = AuthMode::Reset;
    if (const auto error = queryValue(url, QStringLiteral("oauth_error")))
        state.error = oauthErrorMessage(*error);
    // Comes after the oauth_error step so that its message replaces the other when a route carries
    // both. The parameter's presence is enough, even with an empty value.
    if (queryValue(url, QStringLiteral("ticket")))
        state.error = QStringLiteral("请在此应用内重新进行 QQ 授权；外部浏览器的授权绑定不能转移到应用。");
    return state;
}

QString oauthErrorMessage(const QString &value, const QString &fallback)
{
    static const QHash<QString, QString> messages = {
        {QStringLiteral("github_not_configured"), QStringLiteral("GitHub 登录暂未配置，请稍后再试")},
        {QStringLiteral("github_start_failed"), QStringLiteral("GitHub 登录启动失败，请重试")},
        {QStringLiteral("github_denied"), QStringLiteral("GitHub 授权已取消")},
        {QStringLiteral("github_missing_code"), QStringLiteral("GitHub 回调缺少授权码，请重试")},
        {QStringLiteral("github_invalid_state"), QStringLiteral("GitHub 登录状态已过期，请重新授权")},
        {QStringLiteral("github_callback_failed"), QStringLiteral("GitHub 回调处理失败，请重试")},
        {QStringLiteral("github_login_required"), QStringLiteral("请先登录当前账号")},
        {QStringLiteral("github_account_unavailable"), QStringLiteral("当前账号不可用")},
        {QStringLiteral("github_already_bound"), QStringLiteral("该 GitHub 已绑定其他账号")},
        {QStringLiteral("qq_not_configured"), QStringLiteral("QQ 登录暂未配置，请稍后再试")},
        {QStringLiteral("qq_start_failed"), QStringLiteral("QQ 登录启动失败，请稍后再试")},
        {QStringLiteral("qq_denied"), QStringLiteral("QQ 授权已取消")},
        {QStringLiteral("qq_missing_code"), QStringLiteral("QQ 回调缺少授权码，请重新登录")},
        {QStringLiteral("qq_invalid_state"), QStringLiteral("QQ 登录状态已过期，请重新授权")},
        {QStringLiteral("qq_callback_failed"), QStringLiteral("QQ 回调处理失败，请稍后再试")},
    };
    return messages.value(value, fallback);
}

bool isStoredInvite(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-F]{10}$"));
    return pattern.match(text).hasMatch();
}

std::optional<QString> normalisedInvite(const QString &text)
{
    // Typed codes may have blanks around them and small letters: " ab12cd34ef " is accepted as
    // "AB12CD34EF". isStoredInvite itself does neither step, so it refuses that text.
    const QString code = text.trimmed().toUpper();
    if (!isStoredInvite(code))
        return std::nullopt;
    return code;
}

bool isValidEmail(const QString &text, const QString &placeholderDomain)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return false;
    // The "@" in front makes the whole domain count, so a longer domain name that merely ends in
    // the same letters is not refused. An empty placeholder domain switches the check off.
    return placeholderDomain.isEmpty() || !trimmed.toLower().endsWith(u'@' + placeholderDomain.toLower());
}

QString requiredError(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("请填写此项") : QString();
}

QString emailError(const QString &text, const QString &placeholderDomain)
{
    return isValidEmail(text, placeholderDomain) ? QString() : QStringLiteral("请输入真实且有效的邮箱");
}

QString userNameError(const QString &text)
{
    // The length is measured after trimming, but the characters are checked in the untrimmed text,
    // so a tab at the end is refused. An empty name passes here; requiredError covers that case.
    static const QRegularExpression forbidden(QStringLiteral("[\\x{0000}-\\x{001F}\\x{007F}<>/\\\\]"));
    if (text.trimmed().size() > 32 || forbidden.match(text).hasMatch())
        return QStringLiteral("用户名格式无效或超过 32 位");
    return QString();
}

QString codeError(const QString &text)
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    return sixDigits.match(text.trimmed()).hasMatch() ? QString() : QStringLiteral("请输入 6 位邮箱验证码");
}

QString passwordError(const QString &text, bool newPassword, bool upperBound)
{
    // The length limits hold only where a password is being set. An existing password just has to
    // be non-empty, so that signing in does not refuse one made under other rules.
    if (newPassword && text.size() < 8)
        return QStringLiteral("密码至少需要 8 位");
    if (newPassword && upperBound && text.size() > 128)
        return QStringLiteral("密码需为 8-128 位");
    return text.isEmpty() ? QStringLiteral("请输入密码") : QString();
}

QString confirmationError(const QString &password, const QString &confirmation)
{
    // Two empty fields are equal, so emptiness needs its own test.
    return confirmation.isEmpty() || confirmation != password ? QStringLiteral("两次输入的密码不一致") : QString();
}

QString authPath(const QString &path, const QString &redirect, const std::optional<QString> &invite)
{
    // The redirect may have a query of its own, and an unescaped "&" in it would end the value
    // early. path must not contain a query yet, since "?" is added here.
    QString result = path + QStringLiteral("?redirect=") + core::queryComponent(redirect);
    if (invite)
        result += QStringLiteral("&invite=") + core::queryComponent(*invite);
    return result;
}

} // namespace account
