#pragma once

#include "core/appearance/site_season.h"
#include "core/json.h"

#include <QSize>
#include <QString>

namespace site_pages {

// The article the hub features: the preview's "article" when it is a non-empty object, else the
// first latest article, else an empty map.
core::Json featuredArticle(const core::Json &preview, const core::Json &latest);
// At most two latest articles whose "id" differs from the featured one's.
core::Json recentArticles(const core::Json &latest, const core::Json &featured);
// "/articles/<id>[/<slug>]", each part URI-component encoded; "/stage" without an id.
QString articlePath(const core::Json &article);

// The hub's column: side margins by window width, and how the places and the stories sit in
// the width the column has.
int hubSideMargin(int windowWidth);
int hubPlaceColumns(double width);
double hubTileWidth(double width, int columns);
bool hubStoriesSideBySide(double width);

// The hero's measures for a window of the given size.
struct HubHeroLayout
{
    bool compact = false;
    // What the site header covers at the hero's top.
    int headerHeight = 0;
    int minHeight = 0;
    int sideMargin = 0;
    int titleSize = 0;
    int openerCount = 0;

    bool operator==(const HubHeroLayout &) const = default;
};
HubHeroLayout hubHeroLayout(QSize window);

// The season line's label: the season's name in capitals for English, a little phrase otherwise.
QString hubSeasonLabel(core::SiteSeason season, const QString &language);

} // namespace site_pages
