#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace site_pages {

// What a wiki route names: the overview (with an optional anchor) or an entry page.
struct WikiRoute
{
    // The path has more than one segment ("/wiki/..."), so it is an entry page.
    bool isEntry = false;
    // "character" or "term" when the path has exactly three segments; "" otherwise.
    QString kind;
    QString slug;
    // The "#" fragment, decoded; "" for none.
    QString fragment;

    static WikiRoute parse(const QString &route);
    // The entry of the route in the archive, or null.
    const core::Json *entry() const;
};

// The first 7 quick entries for a blank query, else the first 5 whose label, meta and keywords
// (joined with spaces, lower case) contain the trimmed, lower-cased query. Points into entries.
std::vector<const core::Json *> wikiSearch(const core::Json &quickEntries, const QString &query);

// Card columns of the wiki grid at width: one per 330, 1 to 3.
int wikiGridColumns(double width);

// The term ids the world grid leaves out: the archive's song terms, which the music section shows.
const QStringList &wikiSongTermIds();

// The items of a list that are lists themselves; anything else gives none.
std::vector<const core::Json *> wikiPairs(const core::Json &value);

// The text of a pair's item (text as it is, others in their text form), "" past its end.
QString pairText(const core::Json &pair, std::size_t index);

} // namespace site_pages
