/*
 * Turns a site path into the values the community page works with, and builds paths back from
 * them. SitePageLocation::of() settles the path and its fragment first; the title, the article id
 * and the query members are then read from that result. SiteRouteQuery::of() maps the query to
 * filters with defaults and limits, and stageReturnPath() writes the same members again. The
 * functions hold no state and answer bad input with a default.
 */
#include "community/site/site_page_route.h"

#include "core/site_target.h"
#include "core/uri_components.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace community {

namespace {

// Reads "q=a+b%2Bc" as "a b+c". The blanks are replaced before decoding, because afterwards a
// decoded plus would look the same as a blank. The first of several equal keys counts.
QString queryMember(const QString &query, const QString &key)
{
    // Form encoding: "+" is a blank, "%2B" a plus.
    QString raw = query;
    raw.replace(u'+', QStringLiteral("%20"));
    return QUrlQuery(raw).queryItemValue(key, QUrl::FullyDecoded);
}

QString pathOf(const QString &pagePath)
{
    const QUrl url = core::parseSiteAddress(pagePath);
    // Text that is no valid address is cut by hand: "/x?y#z" gives "/x".
    return url.isValid() ? url.path() : pagePath.section(u'?', 0, 0).section(u'#', 0, 0);
}

} // namespace

QString idSegment(const QString &id)
{
    // Just these two whole ids are handled here, ".." becoming "%2E%2E"; an id such as "a.b" goes
    // through uriComponent().
    if (id == u"." || id == u"..")
        return QString(id).replace(u'.', QStringLiteral("%2E"));
    return core::uriComponent(id);
}

std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    // " 12 " gives 12 and "-3" gives -3, so callers check the range. Empty text, "1.5" and numbers
    // beyond 64 bits give none.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok)
        return value;
    return std::nullopt;
}

SitePageLocation SitePageLocation::of(const QString &path, const std::optional<QString> &anchorFragment)
{
    SitePageLocation location;
    const QUrl url = core::parseSiteAddress(path);
    const std::optional<QString> accepted = url.isValid() ? core::nativeSitePath(url) : std::nullopt;
    location.accepted = accepted.has_value();
    location.pagePath = accepted.value_or(path);
    // Must follow the assignment of pagePath, which withFragment() reads. A pagePath of "/plaza#a"
    // with the anchor "b" becomes "/plaza#b"; an anchor that is set but empty drops the fragment.
    if (anchorFragment)
        location.pagePath = location.withFragment(*anchorFragment);
    location.route = pathOf(location.pagePath);
    const qsizetype hash = location.pagePath.indexOf(u'#');
    location.fragment = hash < 0 ? QString() : location.pagePath.mid(hash + 1);
    return location;
}

bool SitePageLocation::article() const
{
    return accepted && route.startsWith(QLatin1String("/articles/"));
}

QString SitePageLocation::articleId() const
{
    // The leading slash makes section 0 empty, so "/articles/42" has "articles" as section 1 and
    // "42" as section 2.
    const QString segment = route.section(u'/', 2, 2);
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

bool SitePageLocation::privatePage() const
{
    return route == u"/growth" || route == u"/conversations" || route == u"/notifications";
}

QString SitePageLocation::title() const
{
    if (article())
        return QStringLiteral("文章阅读");
    if (route == u"/stage")
        return QStringLiteral("主舞台");
    if (route == u"/plaza")
        return QStringLiteral("汐珀广场");
    if (route == u"/growth")
        return QStringLiteral("zu成长");
    if (route == u"/conversations")
        return QStringLiteral("会话与记忆");
    if (route == u"/notifications")
        return QStringLiteral("站内信");
    return QStringLiteral("汐珀空间");
}

QString SitePageLocation::query(const QString &key) const
{
    // The fragment goes first, so that a "?" inside it is not taken for the start of the query.
    const QString path = withoutFragment();
    const qsizetype mark = path.indexOf(u'?');
    return mark < 0 ? QString() : queryMember(path.mid(mark + 1), key);
}

QString SitePageLocation::withoutFragment() const
{
    return pagePath.section(u'#', 0, 0);
}

QString SitePageLocation::withFragment(const QString &fragment) const
{
    return fragment.isEmpty() ? withoutFragment() : withoutFragment() + u'#' + fragment;
}

SiteRouteQuery SiteRouteQuery::of(const SitePageLocation &location)
{
    SiteRouteQuery query;
    const QString topic = location.query(QStringLiteral("topic"));
    // On the plaza a topic takes precedence over "q": "?topic=cat" searches for "#cat".
    query.search = location.route == u"/plaza" && !topic.isEmpty() ? u'#' + topic : location.query(QStringLiteral("q"));
    query.diaryTab = location.query(QStringLiteral("tab")) == u"diary";
    if (location.route != u"/stage")
        return query;
    query.stage = true;
    const QString sort = location.query(QStringLiteral("sort"));
    // Any other value keeps the default "latest".
    if (sort == u"featured" || sort == u"daily")
        query.sort = sort;
    const QString category = location.query(QStringLiteral("category"));
    query.category = category == u"all" ? QString() : category;
    const std::optional<qint64> page = wholeNumber(location.query(QStringLiteral("page")));
    // A missing or unreadable page gives 1, "0" gives 1 and "200000" gives 99999. The clamp runs
    // on 64 bits, before the value is narrowed to int.
    query.page = int(std::clamp<qint64>(page.value_or(1), 1, 99999));
    return query;
}

QString stageReturnPath(const QString &sort, int loadedPage, const QString &category, const QString &search)
{
    QStringList members;
    // Defaults are left out: "featured", page 3, no category and " cat " give
    // "/stage?sort=featured&page=3&q=cat".
    if (sort != u"latest")
        members.append(QStringLiteral("sort=") + core::queryComponent(sort));
    if (loadedPage > 1)
        members.append(QStringLiteral("page=") + QString::number(loadedPage));
    if (!category.isEmpty())
        members.append(QStringLiteral("category=") + core::queryComponent(category));
    const QString query = search.trimmed();
    if (!query.isEmpty())
        members.append(QStringLiteral("q=") + core::queryComponent(query));
    return members.isEmpty() ? QStringLiteral("/stage") : QStringLiteral("/stage?") + members.join(u'&');
}

QString articleReturnPath(const SitePageLocation &article)
{
    const QString stage = QStringLiteral("/stage");
    const QString from = article.query(QStringLiteral("from"));
    const QUrl url(from, QUrl::StrictMode);
    if (from.isEmpty() || !url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty() || !from.startsWith(u'/')
        || url.path() != stage)
        return stage;
    // Kept encoded, so that an escaped "&" inside a value does not split it; queryMember() does
    // the decoding.
    const QString query = url.query(QUrl::FullyEncoded);
    QStringList members;
    const QString sort = queryMember(query, QStringLiteral("sort"));
    if (sort == u"latest" || sort == u"featured" || sort == u"daily")
        members.append(QStringLiteral("sort=") + sort);
    const std::optional<qint64> page = wholeNumber(queryMember(query, QStringLiteral("page")));
    if (page && *page > 1)
        members.append(QStringLiteral("page=") + QString::number(std::min<qint64>(*page, 99999)));
    const QString category = queryMember(query, QStringLiteral("category"));
    // The value is cut before it is encoded, so the cut cannot fall inside a percent escape.
    if (!category.isEmpty())
        members.append(QStringLiteral("category=") + core::queryComponent(category.left(40)));
    const QString search = queryMember(query, QStringLiteral("q"));
    if (!search.isEmpty())
        members.append(QStringLiteral("q=") + core::queryComponent(search.left(120)));
    return members.isEmpty() ? stage : stage + u'?' + members.join(u'&');
}

} // namespace community
