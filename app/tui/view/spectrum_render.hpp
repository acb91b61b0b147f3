#pragma once
// Draws the analyzer's bars as a small grid of characters in one of four
// styles, each line coloured by its height (top hot, then accent, info, and
// good at the bottom). Called by the header.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/term/buffer.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::spectrum_render {

// The grid of `height` lines (top first) of `width` cells each, one line of
// text per grid line, every cell one character (a space when empty). Empty
// when width, height or the bar count is 0.
std::vector<std::string> grid(std::span<const float> bars, model::SpectrumStyle style,
                              uint16_t width, uint16_t height);

// The colour of grid line `line` (0 = top) of a grid `height` lines high.
theme::Color line_color(const theme::Palette& palette, uint16_t line, uint16_t height);

// Draws the grid into `area` from its top-left corner; nothing when the
// area or the bars are empty.
void render(std::span<const float> bars, model::SpectrumStyle style, const theme::Palette& palette,
            term::Buffer& buf, term::Rect area);

}  // namespace orvane::tui::view::spectrum_render
