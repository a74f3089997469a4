/*
 * Holds the checks and conversions of the consent flow as functions without state.
 * authorizationBody turns the page's address into the request, redirectAccepted judges the address
 * the site answers with, and confirmation turns the resulting callback into the chat command.
 * Doubtful input is refused as a whole, never repaired.
 */
#include "site_pages/pelluc_consent.h"

#include "core/js_regex.h"
#include "core/uri_components.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

namespace site_pages::pelluc {

namespace {

int pellucDefaultPort(const QString &scheme)
{
    return scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
}

} // namespace

std::optional<QString> confirmation(const QUrl &callback, const QString &siteOrigin)
{
    // Values are collected in lists so that a repeated key can be told from a single one; taking
    // the last value would hide the repetition.
    QHash<QString, QStringList> values;
    for (const auto &[key, value] : core::queryParameters(callback))
        values[key] << value;
    // The key alone decides, even with an empty value or next to a valid code.
    if (values.contains(QStringLiteral("error")))
        return std::nullopt;
    for (const char *key : {"code", "state", "iss"}) {
        if (values.value(QString::fromLatin1(key)).size() != 1)
            return std::nullopt;
    }
    const QString code = values.value(QStringLiteral("code")).constFirst();
    const QString state = values.value(QStringLiteral("state")).constFirst();
    const QString issuer = values.value(QStringLiteral("iss")).constFirst();
    static const core::JsRegExp token(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    // The issuer must equal the origin character for character, so an answer from another site
    // yields no command.
    if (issuer != siteOrigin || !token.test(code) || !token.test(state))
        return std::nullopt;
    core::Json payload = core::Json::object();
    payload["code"] = core::toUtf8(code);
    payload["state"] = core::toUtf8(state);
    payload["iss"] = core::toUtf8(issuer);
    const QByteArray compact = QByteArray::fromStdString(payload.dump());
    return QStringLiteral("/Pelluc确认 ")
        + QString::fromLatin1(compact.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

core::Json authorizationBody(const QUrl &address, bool approve)
{
    core::Json body = core::Json::object();
    for (const auto &[key, value] : core::queryParameters(address)) {
        // The address cannot supply the decision: its own "approve" is skipped, and the value set
        // below is a JSON boolean, unlike the copied strings.
        if (key != u"approve")
            body[core::toUtf8(key)] = core::toUtf8(value);
    }
    body["approve"] = approve;
    return body;
}

bool redirectAccepted(const QUrl &redirect, const QUrl &target)
{
    if (!redirect.isValid() || !target.isValid() || target.host().isEmpty())
        return false;
    if (redirect.scheme() != u"https" || !redirect.userInfo().isEmpty())
        return false;
    // A missing port counts as the scheme's default, so no port and 443 match under https, while
    // 8443 does not. The query is not compared, as it is where the callback's code, state and
    // issuer arrive.
    return redirect.scheme() == target.scheme() && redirect.host() == target.host()
        && redirect.port(pellucDefaultPort(redirect.scheme())) == target.port(pellucDefaultPort(target.scheme()))
        && redirect.path(QUrl::FullyEncoded) == target.path(QUrl::FullyEncoded);
}

QString clientName(const QString &clientId)
{
    return clientId == QLatin1String(kAstrBotClientId) ? QStringLiteral("AstrBot") : QStringLiteral("社区助手客户端");
}

} // namespace site_pages::pelluc
