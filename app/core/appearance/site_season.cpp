/*
 * Works out a season and a day or night state from a local date and time, and turns a season into
 * the paths of its pictures. The words from seasonName are also parts of those paths, so renaming
 * one breaks picture lookup as well as the names seasonFromName accepts. Spring takes its pictures
 * from the sakura folder, except for the room; each other season has a versioned folder of its
 * own. The paths are only composed here, not checked for existence.
 */
#include "core/appearance/site_season.h"

#include <array>

namespace core {

namespace {

// In year order, because calendarSeason indexes this array and moves two places on for the south.
// seasonFromName and allPaths walk it too, so a season left out would be neither recognised nor
// listed.
constexpr std::array kSeasons{SiteSeason::Spring, SiteSeason::Summer, SiteSeason::Autumn, SiteSeason::Winter};

QString sakura(const char *name)
{
    return QStringLiteral("assets/images/sakura/") + QLatin1String(name) + QStringLiteral(".webp");
}

// target on local's own day (or a later one), in local's own time zone.
QDateTime sameZone(const QDateTime &local, QDate date, QTime time)
{
    QDateTime result = local;
    result.setDate(date);
    result.setTime(time);
    return result;
}

} // namespace

QString seasonName(SiteSeason season)
{
    switch (season) {
    case SiteSeason::Spring:
        return QStringLiteral("spring");
    case SiteSeason::Summer:
        return QStringLiteral("summer");
    case SiteSeason::Autumn:
        return QStringLiteral("autumn");
    case SiteSeason::Winter:
        return QStringLiteral("winter");
    }
    // Reached only by a value outside the enum, which then reads as spring.
    return QStringLiteral("spring");
}

std::optional<SiteSeason> seasonFromName(const QString &name)
{
    for (SiteSeason season : kSeasons) {
        if (seasonName(season) == name)
            return season;
    }
    return std::nullopt;
}

SiteSeason calendarSeason(const QDateTime &local, bool southern)
{
    const int month = local.date().month();
    // An invalid date has month 0 and falls through to 3, winter. In the south January goes from 3
    // to (3 + 2) % 4 = 1, summer.
    int index = month >= 3 && month <= 5 ? 0 : month >= 6 && month <= 8 ? 1 : month >= 9 && month <= 11 ? 2 : 3;
    if (southern)
        index = (index + 2) % 4;
    return kSeasons[index];
}

bool roomDaytime(const QDateTime &local)
{
    const int hour = local.time().hour();
    return hour >= 6 && hour <= 17;
}

std::chrono::milliseconds nextRoomLightingDelay(const QDateTime &local)
{
    // Both comparisons are strict, so a call exactly on a change aims at the one after it: 18:00
    // leads to 06:00 the next day, not to a delay of zero.
    const int hour = local.time().hour();
    QDateTime next;
    if (hour < 6)
        next = sameZone(local, local.date(), QTime(6, 0));
    else if (hour < 18)
        next = sameZone(local, local.date(), QTime(18, 0));
    else
        next = sameZone(local, local.date().addDays(1), QTime(6, 0));
    return std::chrono::milliseconds(local.msecsTo(next));
}

QString SeasonalArt::folder() const
{
    const QString version = m_season == SiteSeason::Autumn ? QStringLiteral("v2") : QStringLiteral("v1");
    return QStringLiteral("assets/images/seasons/") + seasonName(m_season) + QLatin1Char('-') + version;
}

QString SeasonalArt::background(bool dark) const
{
    if (m_season == SiteSeason::Spring)
        return sakura(dark ? "moonlit-shrine" : "moonwhite-lake");
    return folder() + (dark ? QStringLiteral("/background-dark.webp") : QStringLiteral("/background-light.webp"));
}

QString SeasonalArt::hero() const
{
    if (m_season == SiteSeason::Spring)
        return sakura("venloe-lake");
    return folder() + QStringLiteral("/hero-scene.webp");
}

QString SeasonalArt::article() const
{
    if (m_season == SiteSeason::Spring)
        return sakura("moonlit-shrine");
    const QString cover = m_season == SiteSeason::Summer ? QStringLiteral("sparkler-cover") : QStringLiteral("article-cover");
    return folder() + QLatin1Char('/') + cover + QStringLiteral(".webp");
}

QString SeasonalArt::gallery() const
{
    if (m_season == SiteSeason::Spring)
        return sakura("venloe-portrait");
    return background(false);
}

QString SeasonalArt::pixel() const
{
    if (m_season == SiteSeason::Spring)
        return sakura("sakura-station");
    return folder() + QStringLiteral("/pixel-workshop.webp");
}

QString SeasonalArt::room(bool daytime) const
{
    return QStringLiteral("assets/images/room/lakeside-v1/") + seasonName(m_season)
           + (daytime ? QStringLiteral("-day.webp") : QStringLiteral("-night.webp"));
}

QStringList SeasonalArt::allPaths()
{
    QStringList paths;
    for (SiteSeason season : kSeasons) {
        const SeasonalArt art(season);
        for (const QString &path : {art.background(false), art.background(true), art.hero(), art.article(),
                                    art.gallery(), art.pixel(), art.room(true), art.room(false)}) {
            // Some pictures serve twice: spring's article is its dark background, and the other
            // seasons' gallery is their light background. The eight calls per season therefore
            // leave seven paths, 28 in all.
            if (!paths.contains(path))
                paths.append(path);
        }
    }
    return paths;
}

} // namespace core
