#pragma once

#include "core/appearance/site_palette.h"

#include <QColor>

class QWidget;

namespace core {

// The handful of colours the room look is made of, read from the theme and season palette that
// reach a widget. Built afresh in every drawing pass and never kept, so a change of theme or
// season shows at the next repaint without a signal of its own.
class RoomStyle
{
public:
    explicit RoomStyle(const QWidget *widget);
    RoomStyle(bool dark, SitePalette palette) : m_dark(dark), m_palette(std::move(palette)) {}

    // The theme's brightness (the widget palette's window colour), which may differ from the
    // palette's own while a theme extension carries a palette of the other brightness.
    bool dark() const { return m_dark; }
    const SitePalette &palette() const { return m_palette; }

    QColor primary() const { return m_palette.primary(); }
    QColor accent() const { return m_palette.accent(); }
    QColor ink() const { return m_palette.ink(); }
    QColor line() const { return m_palette.line(); }
    QColor surface() const { return m_palette.surface(); }
    QColor soft() const { return m_palette.soft(); }
    QColor background() const { return m_palette.background(); }
    // The surface at alpha 0.92, for controls lying over the stage or the page background.
    QColor glass() const;

    // Status colours are fixed, chosen by the palette's brightness, not by dark().
    QColor success() const;
    QColor warning() const;
    QColor danger() const;

private:
    bool m_dark = false;
    SitePalette m_palette;
};

} // namespace core
