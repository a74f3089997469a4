#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

namespace admin {

// Device paging and the texts of the management lists: pure functions over the site's rows.

constexpr int kRowsPerPage = 10;
constexpr int kMaxPages = 100000;

// One page of a list panel as shown.
struct ListPage
{
    core::Json rows = core::Json::array();
    int page = 1;
    int totalPages = 1;
    int total = 0;
};

// A whole list answered at once, paged here: its object rows, those whose members' text forms
// contain search (compared lower-cased; empty keeps all), then those whose "status" equals
// status unless it is "all"; page is clamped into the pages that exist.
ListPage pageList(const core::Json &list, const QString &search, const QString &status, int page);
// A page the site paged itself: the rows of "items" (else "assets") and its "pagination"; the
// page stays as asked.
ListPage pageObject(const core::Json &object, int page);

// The first non-blank trimmed "nickname" or "username", else "访客".
QString displayName(const core::Json &row);
// The heading of a row's card on panel.
QString rowTitle(const core::Json &row, const QString &panel);
// "#id · status · role · email · date", empty parts left out.
QString metaLine(const core::Json &row);
// What a deletion dialog names the row by: "title", "username", "name" or "id".
QString deletionName(const core::Json &row);
// The fixed label of a panel key, empty for an unknown one.
QString panelLabel(const QString &key);

// An id as one path segment: escaped as a URI component, and "." or ".." escaped whole so that
// no id walks out of its collection.
QString idSegment(const QString &id);

struct Metric
{
    QString key;
    QString label;
    QString value;
    bool operator==(const Metric &) const = default;
};
// The known counters object holds, in their fixed order; an object value counts its "all".
QList<Metric> metricsOf(const core::Json &object);

struct StatusFilter
{
    QString key;
    QString label;
};
// The status chips of panel (none for a panel without them).
QList<StatusFilter> statusFilters(const QString &panel);

// The keys of the site settings and of the object storage, in form order, with their labels
// and kinds.
struct SettingKey
{
    const char *key;
    const char *label;
    enum Kind { Text, Lines, Switch, Secret } kind;
};
const QList<SettingKey> &siteSettingKeys();
const QList<SettingKey> &storageSettingKeys();

} // namespace admin
