// ui_fill.cpp -- the shape of a filled image (progress bars, countdown rings) as triangles in the
// unit square, so every renderer draws the same shape and tests can measure it headless.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/ui.h"

namespace br {
namespace {

void Quad(std::vector<Vector2>& out, Vector2 lo, Vector2 hi) {
    out.insert(out.end(), {lo, {lo.x, hi.y}, hi, lo, hi, {hi.x, lo.y}});
}

// Where a ray from the centre at `angle` (radians, 0 pointing right) leaves the unit square.
Vector2 EdgePoint(float angle) {
    const Vector2 d{std::cos(angle), std::sin(angle)};
    const float t = 0.5f / std::max(std::fabs(d.x), std::fabs(d.y));
    return Vector2(0.5f) + d * t;
}

}  // namespace

void UiFillTriangles(FillMethod method, int origin, float amount, bool clockwise, std::vector<Vector2>& out) {
    out.clear();
    const float a = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
    switch (method) {
        case FillMethod::Horizontal:
            if (a > 0.0f) origin == 1 ? Quad(out, {1.0f - a, 0.0f}, {1.0f, 1.0f}) : Quad(out, {0.0f, 0.0f}, {a, 1.0f});
            return;
        case FillMethod::Vertical:
            if (a > 0.0f) origin == 1 ? Quad(out, {0.0f, 1.0f - a}, {1.0f, 1.0f}) : Quad(out, {0.0f, 0.0f}, {1.0f, a});
            return;
        case FillMethod::Radial360: {
            if (a <= 0.0f) return;
            constexpr float pi = std::numbers::pi_v<float>;
            constexpr float quarter = pi / 2.0f;
            // Origins 0..3 are the bottom, right, top and left edges.
            static constexpr float kStart[4] = {-quarter, 0.0f, quarter, pi};
            const float start = kStart[origin >= 0 && origin < 4 ? origin : 0];
            const float dir = clockwise ? -1.0f : 1.0f;
            float remaining = a * 2.0f * pi;
            // Measured from the start, the square's corners lie 45 degrees off each edge middle,
            // then every 90 degrees; the sweep is cut at each so every piece is one exact triangle.
            float swept = 0.0f;
            float nextCorner = quarter / 2.0f;
            while (remaining > 1e-7f) {
                const float step = std::min(remaining, nextCorner - swept);
                const Vector2 p0 = EdgePoint(start + dir * swept);
                const Vector2 p1 = EdgePoint(start + dir * (swept + step));
                out.insert(out.end(), {Vector2(0.5f), p0, p1});
                swept += step;
                remaining -= step;
                if (swept >= nextCorner - 1e-7f) nextCorner += quarter;
            }
            return;
        }
        case FillMethod::None:
        default:
            Quad(out, {0.0f, 0.0f}, {1.0f, 1.0f});
            return;
    }
}

}  // namespace br
