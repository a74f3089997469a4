#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace test_support {

// Distinct colours among every third pixel of every third row: a grab that painted nothing has
// one or two.
inline int sampledColours(const QImage &shot)
{
    QSet<QRgb> seen;
    for (int y = 0; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3)
            seen.insert(shot.pixel(x, y));
    }
    return int(seen.size());
}

// How many sampled pixels of shot (every fourth of every fourth row) differ from its top-left one:
// a blank or unpainted window has none.
inline int pixelsOffBackground(const QImage &shot)
{
    const QRgb background = shot.pixel(0, 0);
    int count = 0;
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4)
            count += shot.pixel(x, y) != background;
    }
    return count;
}

// The contrast ratio of two opaque colours as the accessibility guidelines define it: 1 for the
// same colour up to 21 for black on white.
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ground of a picture (its most common colour) and the strongest contrast any pixel makes
// with it: the contrast of the words or lines drawn on it.
inline double strongestContrast(const QImage &shot, QColor *ground = nullptr)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000u];
    }
    QRgb common = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    double strongest = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, contrastRatio(QColor::fromRgb(common), QColor::fromRgb(it.key())));
    if (ground)
        *ground = QColor::fromRgb(common);
    return strongest;
}

} // namespace test_support
