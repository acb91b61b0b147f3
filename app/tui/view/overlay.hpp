#pragma once
// The common frame of the three overlays: the rectangle cleared and filled
// with the background, a single-line border and the title in `accent`, the
// text lines inside from the first inner line, cut at the border.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view {

void draw_overlay_box(const theme::Palette& palette, term::Buffer& buf, term::Rect area,
                      std::string_view title, const std::vector<term::Line>& lines);

// The text of a menu overlay (settings, key bindings): `heading`, the rows
// with the one at `cursor` marked and bright, then `warning` when there is
// one and the `hint` line of keys.
std::vector<term::Line> menu_lines(const theme::Palette& palette, std::string_view heading,
                                   const std::vector<std::string>& rows, size_t cursor,
                                   const std::optional<std::string>& warning,
                                   std::string_view hint);

}  // namespace orvane::tui::view
