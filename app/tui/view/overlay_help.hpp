#pragma once
// The help overlay: the default keys and the fixed navigation keys.

#include <string_view>
#include <vector>

#include "app/term/buffer.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::overlay_help {

// The help lines, built once from the action table.
const std::vector<std::string_view>& help_lines();

// The text shows the default keys (the key map is not read), from the
// model's `help_top`; the title's arrows say where more of it is.
void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::overlay_help
