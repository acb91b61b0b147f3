#pragma once
// The key-binding overlay: one line per action with its chord, the capture
// prompt on the cursor row, and the conflict message.

#include <vector>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::overlay_keybind {

std::vector<term::Line> lines(const model::Model& m, const theme::Palette& palette);

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::overlay_keybind
