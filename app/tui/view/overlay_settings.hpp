#pragma once
// The settings overlay: theme, glyphs, crossfade, spectrum style, the way to
// the key bindings and the spectrum divisor, with the settings cursor.

#include <string>
#include <vector>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::overlay_settings {

// The text of row `row` of model::kSettingsRows, label padded to 13
// characters; empty past the last row.
std::string row_text(const model::Model& m, size_t row);

std::vector<term::Line> lines(const model::Model& m, const theme::Palette& palette);

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::overlay_settings
