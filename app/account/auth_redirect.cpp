/*
 * Reduces a requested return path to one within the site, or gives the fallback. The text is
 * checked raw first, then resolved against a placeholder host, and the result is rebuilt from the
 * resolved parts instead of the input.
 */
#include "account/auth_redirect.h"

#include <QUrl>

namespace account {

namespace {

// A reserved host no site can have: a reference that leaves it was not site-relative.
const QString kPlaceholderHost = QStringLiteral("app.invalid");

} // namespace

QString sanitizeAuthRedirect(const std::optional<QString> &text, const QString &fallback)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    // "//host/x" also starts with a slash but names another host.
    if (!trimmed.startsWith(u'/') || trimmed.startsWith(QStringLiteral("//")) || trimmed.contains(u'\r')
        || trimmed.contains(u'\n') || trimmed.contains(u'\\'))
        return fallback;
    const QUrl reference(trimmed, QUrl::StrictMode);
    if (!reference.isValid())
        return fallback;
    // Resolving also removes dot segments, so "/a/../login" is compared as "/login" below.
    const QUrl resolved = QUrl(QStringLiteral("https://") + kPlaceholderHost + u'/').resolved(reference);
    if (!resolved.isValid() || resolved.host() != kPlaceholderHost)
        return fallback;
    const QString path = resolved.path(QUrl::FullyEncoded);
    QString bare = path;
    // "/login/" must count as "/login". The root loses its only slash and becomes the empty
    // string, which is why the refused list contains one.
    while (bare.endsWith(u'/'))
        bare.chop(1);
    static const QStringList refused = {QString(), QStringLiteral("/access"), QStringLiteral("/login"),
                                        QStringLiteral("/register")};
    if (refused.contains(bare))
        return fallback;
    QString result = path;
    if (resolved.hasQuery())
        result += u'?' + resolved.query(QUrl::FullyEncoded);
    if (resolved.hasFragment())
        result += u'#' + resolved.fragment(QUrl::FullyEncoded);
    return result;
}

} // namespace account
