#pragma once

#include <QImage>
#include <QSet>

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

} // namespace test_support
