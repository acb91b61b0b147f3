#pragma once
// The song list: an overlay over the songs the time-shift buffer holds,
// oldest first (the local time each went live, whether it is kept, its
// title), the one heard marked, the cursor row highlighted, with how much
// the buffer holds above and a line of keys below.

#include <string>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"
#include "core/playback/timeshift.hpp"

namespace orvane::tui::view::song_list {

// "HH:MM:SS" of a wall-clock time (Unix ms) in the local time zone.
std::string local_clock(int64_t clock_ms);

// The line of one song: the play glyph on the one heard, its local time,
// "kept" when kept, and its title as the interface shows outside text.
std::string row_text(const audio::SongMark& mark, const theme::Glyphs& glyphs);

// The line above the rows: the buffer's length and where what is heard is,
// or that the buffer is empty.
std::string status_text(const model::Model& m);

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::song_list
