#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace core {

// A link resolved against the site: its absolute address and, when it lies on the site's own
// origin and has a native screen, the accepted native path.
struct SiteTarget
{
    QUrl uri;
    std::optional<QString> route;

    bool operator==(const SiteTarget &) const = default;
};

// The one accepted form of a site path that has a native screen (path, then "?query" and
// "#fragment" when not empty), or none: aliases and the legacy article form are rewritten,
// trailing "/" dropped. An address with a scheme or an authority has none.
std::optional<QString> nativeSitePath(const QUrl &address);

// link (relative, an absolute path or an absolute address) resolved against siteUrl. Throws
// FormatError: endpointUri's for a bad site address, "暂不支持打开此链接" unless the result is an
// http or https address with a host and without user information.
SiteTarget resolveSiteTarget(const QString &siteUrl, const QString &link);

// A route name or link parsed as an address; invalid when the parser refuses it.
QUrl parseSiteAddress(const QString &text);

} // namespace core
