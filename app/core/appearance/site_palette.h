#pragma once

#include "core/appearance/site_season.h"

#include <QColor>
#include <QMetaType>

#include <array>
#include <optional>

class QObject;
class QWidget;

namespace core {

// The twelve named colours of a season in light or dark appearance. A palette in the middle
// of a theme change carries overrides: blended colours that replace the table's.
class SitePalette
{
public:
    enum Slot {
        Background,
        Surface,
        Low,
        Soft,
        Ink,
        Muted,
        Line,
        Accent,
        Selected,
        Cyan,
        Primary,
        PrimaryHover,
    };
    static constexpr int kSlotCount = 12;
    // An invalid QColor is an empty entry.
    using Overrides = std::array<QColor, kSlotCount>;

    SitePalette() = default;
    SitePalette(SiteSeason season, bool dark, std::optional<Overrides> overrides = std::nullopt)
        : m_season(season), m_dark(dark), m_overrides(std::move(overrides)) {}

    SiteSeason season() const { return m_season; }
    bool dark() const { return m_dark; }
    const std::optional<Overrides> &overrides() const { return m_overrides; }

    QColor background() const { return slot(Background); }
    QColor surface() const { return slot(Surface); }
    QColor low() const { return slot(Low); }
    QColor soft() const { return slot(Soft); }
    QColor ink() const { return slot(Ink); }
    QColor muted() const { return slot(Muted); }
    QColor line() const { return slot(Line); }
    QColor accent() const { return slot(Accent); }
    QColor selected() const { return slot(Selected); }
    QColor cyan() const { return slot(Cyan); }
    QColor primary() const { return slot(Primary); }
    QColor primaryHover() const { return slot(PrimaryHover); }

    // The colour of slot index: a non-empty override, else spring (for spring), else the
    // table's colour for the season and brightness.
    QColor seasonal(QColor spring, int index) const;
    QColor slot(Slot slot) const;

    // The palette of the nearest theme above context (see applySitePalette); without one,
    // spring in the brightness of context's QPalette.
    static SitePalette of(const QObject *context);

    bool operator==(const SitePalette &) const = default;

private:
    SiteSeason m_season = SiteSeason::Spring;
    bool m_dark = false;
    std::optional<Overrides> m_overrides;
};

// The palette carried by a theme, and its blend for theme changes.
struct SiteSeasonColors
{
    SitePalette palette;

    // other missing: this unchanged. Else other's season, other's brightness from t = 0.5
    // (or when t is not a number), and every slot blended channel by channel from this
    // palette's colour to other's.
    SiteSeasonColors lerp(const SiteSeasonColors *other, double t) const;

    bool operator==(const SiteSeasonColors &) const = default;
};

// Hangs palette on host (a widget or the application) for SitePalette::of below it.
void applySitePalette(QObject *host, const SitePalette &palette);

// The theme's brightness as a widget (or, without one, the application) shows it: a dark window
// colour means dark.
bool isDarkTheme(const QWidget *widget);

// Each channel (alpha included) moved from a to b by t.
QColor lerpColor(const QColor &a, const QColor &b, double t);

} // namespace core

Q_DECLARE_METATYPE(core::SitePalette)
