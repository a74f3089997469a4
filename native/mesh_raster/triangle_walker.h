#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace mesh_raster {

struct Point
{
    float x = 0;
    float y = 0;
};

// Pixels x0 <= x < x1, y0 <= y < y1.
struct ClipRect
{
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
};

// A value that varies linearly over a triangle: value(x, y) = dx * x + dy * y + at0, with x and
// y in pixels (a pixel's centre is at its index + 0.5).
struct Gradient
{
    double dx = 0;
    double dy = 0;
    double at0 = 0;

    double at(double x, double y) const { return dx * x + dy * y + at0; }
};

namespace detail {

// Vertices are snapped to 1/256 pixel. Coordinates are kept within +-2^20 pixels (clipping
// against a guard band beyond that), so every edge product fits in 64 bits.
constexpr std::int64_t kSubpixels = 256;
constexpr double kGuard = 1 << 20;

inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) // b > 0
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

struct FixedPoint
{
    std::int64_t x;
    std::int64_t y;
};

inline FixedPoint snap(const Point &p)
{
    return {std::llround(double(p.x) * kSubpixels), std::llround(double(p.y) * kSubpixels)};
}

// Calls span(y, xBegin, xEnd) for every row of pixel centres inside the triangle, within clip.
// A centre exactly on an edge belongs to the triangle only when that edge is a top or a left
// edge, so triangles that share an edge neither leave a gap nor both cover a pixel.
template<typename Span>
void walkSnapped(FixedPoint a, FixedPoint b, FixedPoint c, const ClipRect &clip, Span &span)
{
    std::int64_t area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0)
        return;
    if (area < 0)
        std::swap(b, c); // one winding for both; nothing is culled
    const FixedPoint from[3] = {a, b, c};
    const FixedPoint to[3] = {b, c, a};
    std::int64_t dxs[3], dys[3], biases[3];
    for (int e = 0; e < 3; ++e) {
        dxs[e] = to[e].x - from[e].x;
        dys[e] = to[e].y - from[e].y;
        const bool topLeft = dys[e] < 0 || (dys[e] == 0 && dxs[e] > 0);
        biases[e] = topLeft ? 0 : -1;
    }
    const std::int64_t minY = std::min({a.y, b.y, c.y});
    const std::int64_t maxY = std::max({a.y, b.y, c.y});
    const std::int64_t half = kSubpixels / 2;
    // Rows whose centre y * 256 + 128 lies within [minY, maxY].
    const std::int64_t firstRow = std::max<std::int64_t>(clip.y0, -floorDiv(-(minY - half), kSubpixels));
    const std::int64_t lastRow = std::min<std::int64_t>(clip.y1 - 1, floorDiv(maxY - half, kSubpixels));
    if (firstRow > lastRow)
        return;
    // Each edge's bound on x moves by a fixed rational step from row to row: kept as a quotient and
    // remainder, it is stepped exactly without dividing again.
    struct EdgeWalk
    {
        std::int64_t slope; // edge(x) grows by slope from one pixel to the next
        std::int64_t constant, constantStep;
        std::int64_t quotient, remainder, quotientStep, remainderStep; // of constant by |slope|
    } walks[3];
    for (int e = 0; e < 3; ++e) {
        // edge(x) = dx * (centreY - fromY) - dy * (x * 256 + 128 - fromX) + bias >= 0
        EdgeWalk &w = walks[e];
        w.slope = -dys[e] * kSubpixels;
        w.constant = dxs[e] * (firstRow * kSubpixels + half - from[e].y) - dys[e] * (half - from[e].x) + biases[e];
        w.constantStep = dxs[e] * kSubpixels;
        if (w.slope == 0)
            continue;
        const std::int64_t divisor = w.slope > 0 ? w.slope : -w.slope;
        w.quotient = floorDiv(w.constant, divisor);
        w.remainder = w.constant - w.quotient * divisor;
        w.quotientStep = floorDiv(w.constantStep, divisor);
        w.remainderStep = w.constantStep - w.quotientStep * divisor;
    }
    for (std::int64_t row = firstRow; row <= lastRow; ++row) {
        std::int64_t lo = clip.x0;
        std::int64_t hi = clip.x1 - 1;
        for (EdgeWalk &w : walks) {
            // The first x with edge(x) >= 0 for a rising edge, the last for a falling one.
            if (w.slope > 0)
                lo = std::max(lo, -w.quotient);
            else if (w.slope < 0)
                hi = std::min(hi, w.quotient);
            else if (w.constant < 0)
                hi = lo - 1;
            w.constant += w.constantStep;
            if (w.slope != 0) {
                const std::int64_t divisor = w.slope > 0 ? w.slope : -w.slope;
                w.quotient += w.quotientStep;
                w.remainder += w.remainderStep;
                if (w.remainder >= divisor) {
                    w.remainder -= divisor;
                    ++w.quotient;
                }
            }
        }
        if (lo <= hi)
            span(int(row), int(lo), int(hi + 1));
    }
}

// Keeps the part of a convex polygon inside the guard band; the cut lies far outside any
// target, so it never changes which pixels are covered.
inline int clipToGuard(const std::array<Point, 3> &triangle, std::array<Point, 9> &out)
{
    std::array<Point, 9> buffer{};
    int count = 3;
    std::copy(triangle.begin(), triangle.end(), out.begin());
    for (int side = 0; side < 4 && count > 0; ++side) {
        auto distance = [side](const Point &p) {
            switch (side) {
            case 0: return kGuard + p.x;
            case 1: return kGuard - p.x;
            case 2: return kGuard + p.y;
            default: return kGuard - p.y;
            }
        };
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const Point &p = out[i];
            const Point &q = out[(i + 1) % count];
            const double dp = distance(p);
            const double dq = distance(q);
            if (dp >= 0)
                buffer[kept++] = p;
            if ((dp >= 0) != (dq >= 0)) {
                const double t = dp / (dp - dq);
                Point cut{float(double(p.x) + (double(q.x) - double(p.x)) * t),
                          float(double(p.y) + (double(q.y) - double(p.y)) * t)};
                // Put on the guard line itself: interpolating from a far-off point cancels badly.
                if (side < 2)
                    cut.x = float(side == 0 ? -kGuard : kGuard);
                else
                    cut.y = float(side == 2 ? -kGuard : kGuard);
                buffer[kept++] = cut;
            }
        }
        count = kept;
        std::copy(buffer.begin(), buffer.begin() + count, out.begin());
    }
    // Rounding may leave a point a hair outside; the edge products must fit in 64 bits.
    for (int i = 0; i < count; ++i) {
        out[i].x = std::clamp(out[i].x, float(-kGuard), float(kGuard));
        out[i].y = std::clamp(out[i].y, float(-kGuard), float(kGuard));
    }
    return count;
}

} // namespace detail

template<typename Span>
void walkTriangle(const Point &a, const Point &b, const Point &c, const ClipRect &clip, Span &&span)
{
    if (clip.isEmpty())
        return;
    for (const Point *p : {&a, &b, &c}) {
        if (!std::isfinite(p->x) || !std::isfinite(p->y))
            return;
    }
    const auto inside = [](const Point &p) {
        return std::fabs(p.x) <= detail::kGuard && std::fabs(p.y) <= detail::kGuard;
    };
    if (inside(a) && inside(b) && inside(c)) {
        detail::walkSnapped(detail::snap(a), detail::snap(b), detail::snap(c), clip, span);
        return;
    }
    std::array<Point, 9> polygon{};
    const int count = detail::clipToGuard({a, b, c}, polygon);
    for (int i = 1; i + 1 < count; ++i)
        detail::walkSnapped(detail::snap(polygon[0]), detail::snap(polygon[i]), detail::snap(polygon[i + 1]), clip,
                            span);
}

// The gradient of values given at the triangle's corners, or none for a triangle without area.
inline bool gradientOf(const Point &a, const Point &b, const Point &c, double va, double vb, double vc,
                       Gradient &out)
{
    const double e1x = double(b.x) - a.x, e1y = double(b.y) - a.y;
    const double e2x = double(c.x) - a.x, e2y = double(c.y) - a.y;
    const double det = e1x * e2y - e2x * e1y;
    if (det == 0 || !std::isfinite(det))
        return false;
    const double d1 = vb - va, d2 = vc - va;
    out.dx = (d1 * e2y - d2 * e1y) / det;
    out.dy = (e1x * d2 - e2x * d1) / det;
    out.at0 = va - out.dx * a.x - out.dy * a.y;
    return true;
}

} // namespace mesh_raster
