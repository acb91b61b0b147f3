#pragma once
// Splitting a rectangle into rows (vertical) or columns (horizontal).
//
//   auto rows = split_vertical(area, {Constraint::length(4), Constraint::min(0),
//                                     Constraint::length(1)});
//
// Rules: a `length(n)` part gets n cells; a `percentage(p)` part gets p % of
// the whole side, rounded so that consecutive percentages share the cells
// without gaps (10/80/10 of 24 lines gives 2/20/2); `min(n)` parts share
// what is left equally (the first ones get the odd cells), each at least n.
// When the fixed parts do not fit, the parts are cut in order: the later
// ones get less, down to zero. Parts are laid out without gaps from the
// start of the side; cells that no part takes stay unused at the end.

#include <cstdint>
#include <vector>

#include "app/term/rect.hpp"

namespace orvane::term {

struct Constraint {
    enum class Kind : uint8_t { Length, Percentage, Min };
    Kind kind = Kind::Min;
    uint16_t value = 0;

    static constexpr Constraint length(uint16_t n) { return {Kind::Length, n}; }
    static constexpr Constraint percentage(uint16_t p) { return {Kind::Percentage, p}; }
    static constexpr Constraint min(uint16_t n) { return {Kind::Min, n}; }
};

// Top to bottom: every part spans the full width.
std::vector<Rect> split_vertical(Rect area, const std::vector<Constraint>& parts);
// Left to right: every part spans the full height.
std::vector<Rect> split_horizontal(Rect area, const std::vector<Constraint>& parts);

// Sizes of the parts along a side of `total` cells (the rule above).
std::vector<uint16_t> split_sizes(uint16_t total, const std::vector<Constraint>& parts);

}  // namespace orvane::term
