#pragma once
// The song view: an overlay listing the songs heard, newest first (time,
// station, title), with its search line, the liked-only switch, the cursor
// row highlighted and a line of its keys or of the last copy or like.

#include <string>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::song_log {

// The line of one song: like mark, local start time to the minute, station
// (24 characters) and title, the outside texts as the interface shows them.
std::string row_text(const catalog::Song& song);

// The box title: which songs are listed and how many.
std::string title_text(const model::SongView& view);

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::song_log
