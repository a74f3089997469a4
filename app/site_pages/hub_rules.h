#pragma once

#include "core/appearance/site_season.h"
#include "core/json.h"
#include "site_pages/site_pages_common.h"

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

// The hub's fixed texts by language.
namespace hub_text {
inline constexpr Phrase kTitleFallback{"每一个故事，都值得被看见。", "Every story deserves a little light.", "すべての物語に光を。"};
inline constexpr Phrase kCategoryFallback{"汐珀手记", "Journal", "手記"};
inline constexpr Phrase kRecentHeading{"最近写下", "Recent stories", "最近の記事"};
inline constexpr Phrase kNoRecent{"去主舞台发现更多故事", "Discover more stories", "もっと読む"};
inline constexpr Phrase kNoMessage{"安静的广场，等你留下第一句问候。", "A quiet plaza, waiting for your first hello.",
                                   "静かな広場は、あなたの挨拶を待っています。"};
inline constexpr Phrase kLetterEyebrow{"写给远方的某个人", "A LETTER TO SOMEONE, SOMEWHERE", "遠くの誰かへの手紙"};
inline constexpr Phrase kLetterTitle{"把心事，交给星海。", "Let a little thought drift away.", "思いを星の海へ。"};
inline constexpr Phrase kLetterLine{"写一封信，让月光带它去遇见一个陌生人。", "Write a letter. Let the moon find someone to read it.",
                                    "手紙を月明かりに託そう。"};
} // namespace hub_text

} // namespace site_pages
