#pragma once

#include "core/appearance/site_palette.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace core {

// The colour roles of the application theme, each taken from the palette.
struct SiteColorScheme
{
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor surface;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor error;
    QColor onErrorContainer;
    QColor errorContainer;

    bool operator==(const SiteColorScheme &) const = default;
};

// The application theme of one palette: colour roles, fonts, the widget palette and the style
// sheet that draws fields, buttons, cards, menus and chips.
//
// Widgets pick their look with the dynamic property "siteVariant" on QPushButton ("outlined",
// "text" or "chip"; none is the filled button) or on QToolButton ("icon": the 44 x 44 icon
// button), and "siteRole" on QFrame ("card") or on a QToolBar/QWidget ("appBar"); "siteError"
// = true marks a text field in error.
struct SiteTheme
{
    SiteColorScheme colorScheme;
    QColor pageBackground;
    QColor divider;
    QColor disabled;
    QStringList fontFamilies;
    SiteSeasonColors extension;

    QPalette palette() const;
    QString styleSheet() const;
    QFont font() const;
};

SiteTheme siteTheme(bool dark, SiteSeason season);
SiteTheme siteTheme(const SitePalette &palette);

// Font families in order of preference; Noto Sans CJK SC is the one Debian ships.
const QStringList &siteFontFamilies();

// The colour at opacity (0..1) with its own alpha scaled.
QColor withOpacity(QColor color, double opacity);
// top at its own alpha laid over an opaque bottom.
QColor composite(const QColor &top, const QColor &bottom);

// What of a theme to put into effect. A style sheet change re-polishes every widget (well over a
// frame over the full shell), so the frames of a transition set colours only and its last one
// brings the sheet and font along.
enum class SiteThemeScope { Colours, Whole };

// Puts theme into effect for the whole application (palette, style sheet, font and the
// palette for SitePalette::of), so every widget repaints in it.
void applySiteTheme(const SiteTheme &theme, SiteThemeScope scope = SiteThemeScope::Whole);

} // namespace core
