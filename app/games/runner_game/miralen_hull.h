#pragma once

#include "games/runner_game/miralen_geometry.h"

#include <vector>

namespace games {

// The convex hull of the points, counter-clockwise, after welding points closer than
// weldDistance to an earlier one and dropping collinear points. Fewer than three points when the
// points span no area.
std::vector<MiralenPoint> convexHull(const std::vector<MiralenPoint> &points, double weldDistance);

// A convex polygon cut into a fan of convex pieces of at most maxVertices vertices each, all
// sharing the polygon's first vertex; together they cover the polygon exactly.
std::vector<std::vector<MiralenPoint>> convexPieces(const std::vector<MiralenPoint> &polygon, int maxVertices);

// The polygon's area (positive when counter-clockwise).
double polygonArea(const std::vector<MiralenPoint> &polygon);

} // namespace games
