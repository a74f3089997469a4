/*
 * Holds the hub's rules as free functions without state of their own: which articles to show,
 * where an article leads, and which measures fit a width or window. HubPageState passes the result
 * of featuredArticle() to recentArticles(), so the featured story isn't listed twice. The width
 * limits are strict: a width exactly on one gets the narrower form.
 */
#include "site_pages/hub_rules.h"

#include "core/appearance/site_catalogue.h"
#include "core/uri_components.h"
#include "site_shell/site_json.h"

#include <algorithm>
#include <cmath>

namespace site_pages {

core::Json featuredArticle(const core::Json &preview, const core::Json &latest)
{
    const core::Json &article = core::jsonMember(preview, "article");
    if (article.is_object() && !article.empty())
        return article;
    // Only the first row is tried; if it isn't an object, later rows are not searched.
    if (latest.is_array() && !latest.empty() && latest[0].is_object())
        return latest[0];
    return core::Json::object();
}

core::Json recentArticles(const core::Json &latest, const core::Json &featured)
{
    core::Json recent = core::Json::array();
    if (!latest.is_array())
        return recent;
    const core::Json &featuredId = core::jsonMember(featured, "id");
    // With 42 featured and rows 42, 7, 9, 11 the result is 7 and 9, in the order of the list. A
    // row with a null id is skipped only when the featured id is null too.
    for (const core::Json &row : latest) {
        const core::Json &id = core::jsonMember(row, "id");
        // 42 and "42" name the same article.
        const bool same = id.is_null() ? featuredId.is_null()
                                       : !featuredId.is_null() && core::jsonScalarText(id) == core::jsonScalarText(featuredId);
        if (same)
            continue;
        recent.push_back(row);
        if (recent.size() == 2)
            break;
    }
    return recent;
}

QString articlePath(const core::Json &article)
{
    if (core::jsonMember(article, "id").is_null())
        return QStringLiteral("/stage");
    // An empty slug adds no trailing slash: id 42 alone gives "/articles/42".
    const QString slug = site_shell::textOf(article, "slug");
    return QStringLiteral("/articles/") + core::uriComponent(site_shell::textOf(article, "id"))
           + (slug.isEmpty() ? QString() : u'/' + core::uriComponent(slug));
}

int hubSideMargin(int windowWidth)
{
    return windowWidth > 600 ? 48 : 20;
}

int hubPlaceColumns(double width)
{
    return width > 900 ? 4 : 2;
}

double hubTileWidth(double width, int columns)
{
    // Gaps of 12 lie between the tiles only, so 4 columns in 1000 lose 36 and each tile gets 241.
    // columns must be at least 1; a width smaller than the gaps gives 0.
    return std::max(0.0, (width - (columns * 12 - 12)) / columns);
}

bool hubStoriesSideBySide(double width)
{
    return width > 720;
}

HubHeroLayout hubHeroLayout(QSize window)
{
    HubHeroLayout layout;
    const int w = window.width();
    layout.compact = w <= 600;
    layout.headerHeight = w > 860 ? 76 : 58;
    // A window 1000 wide and 800 high gives 752, less the header's 76 is 676; a compact one gets
    // 780 - 58 = 722 whatever its height.
    const double tall = layout.compact ? 780.0 : std::clamp(0.94 * window.height(), 700.0, 850.0);
    layout.minHeight = int(std::lround(tall)) - layout.headerHeight;
    layout.sideMargin = layout.compact ? 20 : std::max(32, int(std::lround(0.041 * w)));
    // At a width of 1000 this is 48; the lower bound holds up to about 958 and the upper from
    // 1500.
    layout.titleSize = layout.compact ? 42 : int(std::lround(std::clamp(0.048 * w, 46.0, 72.0)));
    layout.openerCount = layout.compact ? 2 : 3;
    return layout;
}

QString hubSeasonLabel(core::SiteSeason season, const QString &language)
{
    switch (season) {
    case core::SiteSeason::Spring:
        return core::siteMessage(language, QStringLiteral("hub.seasonSpring"));
    case core::SiteSeason::Summer:
        return core::siteMessage(language, QStringLiteral("hub.seasonSummer"));
    case core::SiteSeason::Autumn:
        return core::siteMessage(language, QStringLiteral("hub.seasonAutumn"));
    case core::SiteSeason::Winter:
        return core::siteMessage(language, QStringLiteral("hub.seasonWinter"));
    }
    // Reached only by a value outside the four seasons.
    return {};
}

} // namespace site_pages
