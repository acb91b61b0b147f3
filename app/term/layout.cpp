#include "app/term/layout.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::term {

std::vector<uint16_t> split_sizes(uint16_t total, const std::vector<Constraint>& parts) {
    std::vector<int> want(parts.size(), 0);
    // Percentages: boundaries of the running sum rounded to whole cells, so
    // 10/80/10 shares the side without a gap.
    double running = 0;
    int fixed = 0, min_parts = 0, min_floor = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Constraint& c = parts[i];
        switch (c.kind) {
            case Constraint::Kind::Length: want[i] = c.value; break;
            case Constraint::Kind::Percentage: {
                double before = running;
                running += double(total) * c.value / 100.0;
                want[i] = int(std::lround(running)) - int(std::lround(before));
                break;
            }
            case Constraint::Kind::Min:
                want[i] = c.value;
                ++min_parts;
                min_floor += c.value;
                break;
        }
        if (c.kind != Constraint::Kind::Min) fixed += want[i];
    }
    // What fixed parts and the minimums leave is shared by the Min parts.
    int spare = std::max(0, int(total) - fixed - min_floor);
    if (min_parts > 0) {
        int share = spare / min_parts, odd = spare % min_parts;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].kind != Constraint::Kind::Min) continue;
            want[i] += share + (odd > 0 ? 1 : 0);
            if (odd > 0) --odd;
        }
    }
    // Cut in order when the side is too short.
    std::vector<uint16_t> sizes(parts.size(), 0);
    int left = total;
    for (size_t i = 0; i < parts.size(); ++i) {
        int n = std::clamp(want[i], 0, left);
        sizes[i] = uint16_t(n);
        left -= n;
    }
    return sizes;
}

namespace {

// The parts one after another along one side of `area`: `pos` and `len` name
// that side's coordinate and extent, the other side stays whole.
std::vector<Rect> split_along(Rect area, const std::vector<Constraint>& parts, uint16_t Rect::*pos,
                              uint16_t Rect::*len) {
    std::vector<Rect> out;
    out.reserve(parts.size());
    Rect part = area;
    for (uint16_t n : split_sizes(area.*len, parts)) {
        part.*len = n;
        out.push_back(part);
        part.*pos = uint16_t(part.*pos + n);
    }
    return out;
}

}  // namespace

std::vector<Rect> split_vertical(Rect area, const std::vector<Constraint>& parts) {
    return split_along(area, parts, &Rect::y, &Rect::height);
}

std::vector<Rect> split_horizontal(Rect area, const std::vector<Constraint>& parts) {
    return split_along(area, parts, &Rect::x, &Rect::width);
}

}  // namespace orvane::term
