#pragma once

#include "core/json.h"

#include <QColor>
#include <QList>
#include <QRgb>

namespace site_shell {

// A pixel artwork as the site sends it, read leniently into a bounded picture of palette indices:
// every field falls back on its own, nothing fails.
struct PixelArtData
{
    static constexpr int kMaxEdge = 512;
    static constexpr int kMaxPalette = 256;
    static constexpr int kMaxBase64 = 350000;

    int width = 96;
    int height = 54;
    QColor background;
    QList<QColor> palette;
    // Palette indices row by row; −1 (and any index outside the palette) is background.
    QList<int> pixels;

    static PixelArtData fromMap(const core::Json &artwork);
    static const QList<QColor> &defaultPalette();

    // width × height × 4 bytes of straight RGBA, transparent where no palette colour applies.
    QByteArray rgba() const;
};

// A colour text: an optional "#", then three, six or eight hex digits (RRGGBB or RRGGBBAA).
std::optional<QColor> pixelColour(const core::Json &value);

} // namespace site_shell
