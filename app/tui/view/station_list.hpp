#pragma once
// The station list: a box titled with the search line and the result count,
// one line per visible station, the cursor row highlighted and kept in the
// middle while scrolling, and a centred message when the list is empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::station_list {

enum class RowState : uint8_t { Dead, Buffering, Live, Cursor, Plain };

// First match of: hidden, playing and buffering, playing and live, cursor row.
RowState row_state(const model::Model& m, const model::StationRow& row, bool is_cursor,
                   const std::optional<std::string>& playing_uuid);

// The line of one station: marker, star, name (24 characters), flag, country,
// codec and bitrate, tags and the state tag.
term::Line row_line(const model::Model& m, const theme::Palette& palette, const model::StationRow& row,
                    bool is_cursor, bool sidebar_focus, const std::optional<std::string>& playing_uuid);

// The box title: the search line, the result count and the list's modes.
std::string title_text(const model::BrowseState& browse);

// Index of the first visible row for `count` rows in a box `box_height`
// lines high (borders included), keeping `selected` in the middle line.
size_t scroll_offset(size_t count, size_t selected, uint16_t box_height);

// The name as shown (text::display_text) cut or padded to exactly 24
// characters.
std::string name_cell(std::string_view name);
// The comma-separated tags as shown (text::display_text), empty ones
// dropped, joined with " · ".
std::string tags_text(std::string_view tags);
// The search spinner character for a tick count (changes every second tick).
std::string_view spinner(uint64_t tick_count);

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf, term::Rect area);

}  // namespace orvane::tui::view::station_list
