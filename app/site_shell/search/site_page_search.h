#pragma once

#include <QList>
#include <QString>

namespace site_shell {

// One page of the site the search can open.
struct SitePageMatch
{
    QString path;
    QString title;

    bool operator==(const SitePageMatch &) const = default;
};

// The pages of the title table whose path, title and keywords hold every word of query (any
// letter case), in table order. Administration pages are never listed; the pages of signed-in
// users only when signedIn. An empty query lists every page that passes.
QList<SitePageMatch> searchSitePages(const QString &query, bool signedIn);

} // namespace site_shell
