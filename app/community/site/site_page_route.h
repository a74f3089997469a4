#pragma once

#include <QString>

#include <optional>

namespace community {

// Where the community page stands, read from its path: the accepted form with the fragment an
// anchor may have replaced, its path part, and what the page makes of them.
struct SitePageLocation
{
    // The accepted site path (or the path as given when it is not accepted), with its fragment
    // replaced by the anchor fragment when one is set.
    QString pagePath;
    QString route;
    QString fragment;
    bool accepted = false;

    static SitePageLocation of(const QString &path, const std::optional<QString> &anchorFragment = {});

    bool article() const;
    // The second path segment, percent-decoded; "" off an article.
    QString articleId() const;
    // "/growth", "/conversations" and "/notifications" need a signed-in account.
    bool privatePage() const;
    // The page title of the route.
    QString title() const;
    // A query member, "+" read as a blank; "" when missing.
    QString query(const QString &key) const;
    // pagePath without its fragment.
    QString withoutFragment() const;
    // pagePath with fragment as its fragment ("" drops it).
    QString withFragment(const QString &fragment) const;
};

// The filters a route's query sets: the search text everywhere, and on "/stage" the order, the
// category and the page (1..99999).
struct SiteRouteQuery
{
    QString search;
    QString sort = QStringLiteral("latest");
    QString category;
    int page = 1;
    bool diaryTab = false;
    // Whether sort, category and page were read (only "/stage" has them).
    bool stage = false;

    static SiteRouteQuery of(const SitePageLocation &location);
    bool operator==(const SiteRouteQuery &) const = default;
};

// The stage list as it is shown, as a site path to come back to.
QString stageReturnPath(const QString &sort, int loadedPage, const QString &category, const QString &search);

// The stage list an article was opened from (its "from" member), checked and trimmed; "/stage"
// when it names anything else.
QString articleReturnPath(const SitePageLocation &article);

// id as one percent-encoded path segment; "." and ".." are escaped too, so that no id can
// step out of the path it is put in.
QString idSegment(const QString &id);

// The text as a whole number when it reads as one, else none.
std::optional<qint64> wholeNumber(const QString &text);

} // namespace community
