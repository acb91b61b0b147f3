#pragma once
// The form that adds a station of the user's own or edits one: five fields,
// the one being typed in marked, and why the last save was refused.

#include <vector>

#include "app/term/buffer.hpp"
#include "app/term/rect.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::station_form {

// Where the form goes on a screen of `area`.
term::Rect area_of(term::Rect area);
std::vector<term::Line> lines(const model::Model& m, const theme::Palette& palette);
void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::station_form
