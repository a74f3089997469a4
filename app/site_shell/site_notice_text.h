#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace site_shell {

// Announcements longer than this are read and shown only up to it (UTF-16 code units).
constexpr qsizetype kNoticeTextLimit = 20000;

// The welcome line the site carries when nobody wrote an announcement.
QString defaultWelcomeLine();

// The announcement of the public settings: "siteAnnouncement", unless that is only the welcome
// line and "visitPopupContent" has a text; else "visitPopupContent" (each trimmed).
QString announcementContent(const core::Json &publicSettings);

// The first block of the Markdown announcement as one line of at most 50 code points.
QString noticeSummary(const QString &text);

// Where a link of a notice leads: inside the application, or to the system browser.
struct NoticeLink
{
    bool internal = false;
    QUrl uri;

    bool operator==(const NoticeLink &) const = default;
};

// The site's production domains without a "www." label.
QStringList noticeProductionDomains();

// The decision for link found in a notice shown for the site at siteUrl, or none when the link
// is refused (empty, scheme-relative, with a backslash or control character, not http(s), or
// carrying user information). Links to the site's origin are internal, and so are links
// between a production domain and its "www." twin when neither names a port.
std::optional<NoticeLink> safeNoticeLink(const QString &link, const QString &siteUrl,
                                         const QStringList &productionDomains = noticeProductionDomains());

// Whether link is a path of the site itself: it parses, has no scheme and no authority, begins
// with "/" but not "//", and holds no backslash.
bool isSitePathLink(const QString &link);

} // namespace site_shell
