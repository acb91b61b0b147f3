#pragma once
// The common frame of the three overlays: the rectangle cleared and filled
// with the background, a single-line border and the title in `accent`, the
// text lines inside from the first inner line, cut at the border.

#include <string_view>
#include <vector>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view {

void draw_overlay_box(const theme::Palette& palette, term::Buffer& buf, term::Rect area,
                      std::string_view title, const std::vector<term::Line>& lines);

}  // namespace orvane::tui::view
