#pragma once
// The key-binding overlay: one line per action with its chord, the capture
// prompt on the cursor row, and the conflict message. When the box cannot
// hold every action, the rows shown follow the cursor.

#include <cstddef>
#include <limits>
#include <vector>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::overlay_keybind {

// The overlay's text with at most `max_rows` action rows, a window around
// the cursor row.
std::vector<term::Line> lines(const model::Model& m, const theme::Palette& palette,
                              size_t max_rows = std::numeric_limits<size_t>::max());

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::overlay_keybind
