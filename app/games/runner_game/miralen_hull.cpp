/*
 * Builds convex outlines and cuts them into pieces small enough for a physics engine. A caller
 * runs convexHull first, since convexPieces relies on a convex polygon, and can then use
 * polygonArea to filter out slivers.
 */
#include "games/runner_game/miralen_hull.h"

#include <algorithm>

namespace games {

namespace {

// Positive when origin, a, b turn left, zero when they lie on one line.
double cross(const MiralenPoint &origin, const MiralenPoint &a, const MiralenPoint &b)
{
    return (a.x - origin.x) * (b.y - origin.y) - (a.y - origin.y) * (b.x - origin.x);
}

} // namespace

std::vector<MiralenPoint> convexHull(const std::vector<MiralenPoint> &points, double weldDistance)
{
    std::vector<MiralenPoint> unique;
    const double weldSquared = weldDistance * weldDistance;
    for (const MiralenPoint &point : points) {
        // Compares with kept points only, so the first of a cluster in input order survives.
        const bool welded = std::any_of(unique.begin(), unique.end(), [&](const MiralenPoint &kept) {
            const double dx = point.x - kept.x;
            const double dy = point.y - kept.y;
            return dx * dx + dy * dy < weldSquared;
        });
        if (!welded)
            unique.push_back(point);
    }
    if (unique.size() < 3)
        return unique;
    std::sort(unique.begin(), unique.end(),
              [](const MiralenPoint &a, const MiralenPoint &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Monotone chain; a turn that is not strictly to the left drops the middle point.
    std::vector<MiralenPoint> hull(2 * unique.size());
    size_t count = 0;
    for (const MiralenPoint &point : unique) {
        while (count >= 2 && cross(hull[count - 2], hull[count - 1], point) <= 0)
            --count;
        hull[count++] = point;
    }
    // The return chain may not pop the end of the lower chain.
    const size_t lowerCount = count + 1;
    for (auto it = unique.rbegin() + 1; it != unique.rend(); ++it) {
        while (count >= lowerCount && cross(hull[count - 2], hull[count - 1], *it) <= 0)
            --count;
        hull[count++] = *it;
    }
    // The walk ends on its starting point, so the repeat is cut off. Points on one line leave just
    // two.
    hull.resize(count - 1);
    return hull;
}

std::vector<std::vector<MiralenPoint>> convexPieces(const std::vector<MiralenPoint> &polygon, int maxVertices)
{
    std::vector<std::vector<MiralenPoint>> pieces;
    const int count = int(polygon.size());
    if (count < 3)
        return pieces;
    // Each piece is the first vertex plus a run of consecutive ones; neighbours share the
    // diagonal from the first vertex.
    for (int start = 1; start < count - 1;) {
        // Ten vertices with a maximum of 8 give 0 to 7, then 0, 7, 8, 9. maxVertices must be at
        // least 3, or start would not advance.
        const int end = std::min(start + maxVertices - 2, count - 1);
        std::vector<MiralenPoint> piece{polygon[0]};
        piece.insert(piece.end(), polygon.begin() + start, polygon.begin() + end + 1);
        pieces.push_back(std::move(piece));
        start = end;
    }
    return pieces;
}

double polygonArea(const std::vector<MiralenPoint> &polygon)
{
    double twice = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const MiralenPoint &a = polygon[i];
        const MiralenPoint &b = polygon[(i + 1) % polygon.size()];
        // Shoelace sum; the modulo above closes the last edge.
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

} // namespace games
