/*
 * Supplies the interface colours for a season in light or dark form and blends one set into
 * another. A palette is stored as a property on an object; of() finds the nearest one by walking
 * up the parents, then tries the application, then falls back to spring. A colour request takes a
 * valid override first and the table after that.
 */
#include "core/appearance/site_palette.h"

#include "core/dynamic_property.h"

#include <QGuiApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace core {

namespace {

using Column = std::array<QRgb, SitePalette::kSlotCount>;

// Rows: background, surface, low, soft, ink, muted, line, accent, selected, cyan, primary,
// primaryHover. Index: season, then light (0) or dark (1).
constexpr std::array<std::array<Column, 2>, 4> kTable{{
    {{
        {0xF7F9FC, 0xFFFFFF, 0xF8F9FC, 0xEEF2F8, 0x202B46, 0x626E84, 0xDFE6F0, 0xAC4D6D, 0xF4E6EC, 0x386C85, 0xAC4D6D, 0x923D5B},
        {0x151923, 0x222836, 0x1B202C, 0x2C3342, 0xEDF0F7, 0xB5BCCB, 0x394153, 0xE5A4BC, 0x3A2B39, 0xA9CADC, 0xAC4D6D, 0x923D5B},
    }},
    {{
        {0xF3F8FA, 0xFCFEFF, 0xF4F8FB, 0xE7F0F5, 0x203443, 0x526B7A, 0xD4E2E9, 0x28647D, 0xE0EDF4, 0x377781, 0x28647D, 0x1B4B61},
        {0x111C25, 0x1C2B36, 0x16242E, 0x263946, 0xE5F1F7, 0xABC1CE, 0x3A5263, 0x8BC0D5, 0x263F50, 0x9AD4D9, 0x316B86, 0x255B75},
    }},
    {{
        {0xFBF7F1, 0xFFFDF9, 0xFAF6EF, 0xF3EADE, 0x43332A, 0x706051, 0xE8DCCC, 0x97562B, 0xF5E7D8, 0x627258, 0x97562B, 0x78421E},
        {0x211B17, 0x302721, 0x27201B, 0x40342A, 0xF6EBDC, 0xCFBCA5, 0x594839, 0xD89C72, 0x493425, 0xB7C8A8, 0x9D602F, 0x885025},
    }},
    {{
        {0xF5F8FC, 0xFDFEFF, 0xF2F6FB, 0xE8EDF6, 0x2A3550, 0x586A84, 0xD8E1EE, 0x46628D, 0xE5ECF8, 0x487487, 0x46628D, 0x354F78},
        {0x151C2C, 0x222C40, 0x1B2435, 0x2D3950, 0xEAF0FF, 0xB2BFD8, 0x41516D, 0xB4C9F4, 0x2C3C59, 0xA6CEDE, 0x4F6897, 0x405784},
    }},
}};

const char kPaletteProperty[] = "_orvessa_site_palette";

QColor tableColor(SiteSeason season, bool dark, int index)
{
    // The season's number is used as the table index, so the table's blocks must stay in the
    // enum's order. Entries carry no alpha, and the mask makes them opaque.
    return QColor::fromRgb(kTable[int(season)][dark ? 1 : 0][index] | 0xFF000000u);
}

int lerpChannel(int a, int b, double t)
{
    // From 100 to 200, t = 0.25 gives 125. A t outside 0..1 overshoots, and the clamp holds the
    // channel in range: t = 2 would be 300 and becomes 255.
    return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255);
}

} // namespace

QColor SitePalette::seasonal(QColor spring, int index) const
{
    if (m_overrides && index >= 0 && index < kSlotCount && (*m_overrides)[index].isValid())
        return (*m_overrides)[index];
    // The spring colour is returned as passed in, so the caller must already have chosen it for
    // light or dark.
    if (m_season == SiteSeason::Spring)
        return spring;
    return tableColor(m_season, m_dark, index);
}

QColor SitePalette::slot(Slot slot) const
{
    return seasonal(tableColor(SiteSeason::Spring, m_dark, slot), slot);
}

SitePalette SitePalette::of(const QObject *context)
{
    for (const QObject *object = context; object; object = object->parent()) {
        const QVariant value = dynamicProperty(object, kPaletteProperty);
        if (value.canConvert<SitePalette>())
            return value.value<SitePalette>();
    }
    if (qApp) {
        const QVariant value = qApp->property(kPaletteProperty);
        if (value.canConvert<SitePalette>())
            return value.value<SitePalette>();
    }
    // A null or non-widget context casts to nullptr, and isDarkTheme() then judges by the
    // application's palette.
    return SitePalette(SiteSeason::Spring, isDarkTheme(qobject_cast<const QWidget *>(context)));
}

bool isDarkTheme(const QWidget *widget)
{
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < 128;
}

SiteSeasonColors SiteSeasonColors::lerp(const SiteSeasonColors *other, double t) const
{
    if (!other)
        return *this;
    // A blend position that is not a number lands on the target's colours.
    const double position = std::isnan(t) ? 1.0 : t;
    SitePalette::Overrides blended;
    for (int index = 0; index < SitePalette::kSlotCount; ++index) {
        const auto slot = SitePalette::Slot(index);
        // Every slot receives a valid override, so slot() on the blended palette does not reach
        // the table, whatever its season.
        blended[index] = lerpColor(palette.slot(slot), other->palette.slot(slot), position);
    }
    // Darkness cannot be blended, so it switches halfway: t = 0.4 keeps this side's flag and 0.5
    // takes the target's. The season is the target's from the start.
    const bool dark = std::isnan(t) || t >= 0.5 ? other->palette.dark() : palette.dark();
    return {SitePalette(other->palette.season(), dark, blended)};
}

QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

void applySitePalette(QObject *host, const SitePalette &palette)
{
    // Descendants without a palette of their own pick this one up at their next of() call.
    if (host)
        host->setProperty(kPaletteProperty, QVariant::fromValue(palette));
}

} // namespace core
