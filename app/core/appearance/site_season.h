#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace core {

enum class SiteSeason { Spring, Summer, Autumn, Winter };

// "spring", "summer", "autumn", "winter".
QString seasonName(SiteSeason season);
std::optional<SiteSeason> seasonFromName(const QString &name);

// Months 3-5 spring, 6-8 summer, 9-11 autumn, 12-2 winter (of local's own date); the southern
// hemisphere is two seasons on.
SiteSeason calendarSeason(const QDateTime &local, bool southern);

// The room backdrop is in daylight from 06:00 to 17:59.
bool roomDaytime(const QDateTime &local);
// Time from local to the next change of roomDaytime (06:00 or 18:00, local time).
std::chrono::milliseconds nextRoomLightingDelay(const QDateTime &local);

// The seasonal pictures, as paths inside the application bundle ("assets/...").
class SeasonalArt
{
public:
    explicit SeasonalArt(SiteSeason season) : m_season(season) {}

    QString background(bool dark) const;
    QString hero() const;
    QString article() const;
    QString gallery() const;
    QString pixel() const;
    QString room(bool daytime) const;

    // Every path any season can give, for checks that the bundle ships them.
    static QStringList allPaths();

private:
    QString folder() const;

    SiteSeason m_season;
};

} // namespace core
