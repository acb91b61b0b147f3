#pragma once
// A rectangle of terminal cells, origin at the top left of the screen.

#include <algorithm>
#include <cstdint>

namespace orvane::term {

struct Rect {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    // One past the last column / line (computed in int, no overflow).
    constexpr int right() const { return int(x) + width; }
    constexpr int bottom() const { return int(y) + height; }
    constexpr bool empty() const { return width == 0 || height == 0; }
    constexpr int area() const { return int(width) * height; }
    constexpr bool contains(int col, int line) const {
        return col >= x && col < right() && line >= y && line < bottom();
    }

    // The part of both rectangles (empty, at this one's origin, when none).
    constexpr Rect intersection(const Rect& o) const {
        int l = std::max<int>(x, o.x), t = std::max<int>(y, o.y);
        int r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        if (r <= l || b <= t) return Rect{x, y, 0, 0};
        return Rect{uint16_t(l), uint16_t(t), uint16_t(r - l), uint16_t(b - t)};
    }

    // Shrunk by `margin` cells on every side (never below zero size).
    constexpr Rect inner(uint16_t margin = 1) const {
        int w = std::max(0, int(width) - 2 * margin), h = std::max(0, int(height) - 2 * margin);
        return Rect{uint16_t(std::min(int(x) + margin, 0xFFFF)),
                    uint16_t(std::min(int(y) + margin, 0xFFFF)), uint16_t(w), uint16_t(h)};
    }

    // The single line `i` (0-based) of this rectangle; empty when outside.
    constexpr Rect row(uint16_t i) const {
        if (i >= height) return Rect{x, y, width, 0};
        return Rect{x, uint16_t(y + i), width, 1};
    }

    constexpr bool operator==(const Rect&) const = default;
};

}  // namespace orvane::term
