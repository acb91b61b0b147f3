#pragma once
// The station list: a box titled with the search line and the result count,
// one line per visible station, the cursor row highlighted and kept in the
// middle while scrolling, and a centred message when the list is empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
term::Line row_line(const model::Model& m, const theme::Palette& palette,
                    const model::StationRow& row, bool is_cursor, bool sidebar_focus,
                    const std::optional<std::string>& playing_uuid);

// The box title: the search line, the result count and the list's modes.
std::string title_text(const model::BrowseState& browse);

// Index of the first visible row for `count` rows in a box `box_height`
// lines high (borders included), keeping `selected` in the middle line.
size_t scroll_offset(size_t count, size_t selected, uint16_t box_height);
// The same for a window of `visible` rows (no borders).
size_t scroll_offset_rows(size_t count, size_t selected, size_t visible);

// The name as shown (text::display_text) cut or padded to exactly 24
// characters.
std::string name_cell(std::string_view name);
// The comma-separated tags as shown (text::display_text), empty ones
// dropped, joined with " · ".
std::string tags_text(std::string_view tags);
// The search spinner character for a tick count (changes every second tick).
std::string_view spinner(uint64_t tick_count);

// The cleaned texts of one row (display_text and the fixed widths above).
struct RowTexts {
    std::string name;          // name_cell
    std::string flag;          // the country as the glyphs show it
    std::string country_code;  // two cells
    std::string codec;         // codec and bitrate, padded
    std::string tags;          // tags_text
};

// What the list was last drawn from and the cells it drew, kept from one
// frame to the next by whoever draws them in a row (the interface thread,
// through view::FrameMemo). A frame whose list inputs all equal the last
// one's gets the kept cells back instead of a new drawing; a row whose
// fields are unchanged keeps its cleaned texts. It holds nothing the model
// does not decide: a fresh memo only means the next frame draws everything.
// Read and written by render() alone.
struct Memo {
    bool drawn = false;  // `cells` show the inputs below
    term::Rect area;
    theme::Palette palette;
    theme::Glyphs glyphs;
    std::string title;
    size_t offset = 0;  // display index of rows[0]
    std::optional<size_t> highlight;
    bool sidebar_focus = false;
    std::vector<model::StationRow> rows;  // the visible rows as drawn
    std::vector<RowState> states;
    std::vector<RowTexts> texts;    // of `rows`, with `glyphs`
    std::vector<term::Cell> cells;  // of `area`
};

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);
// The same cells as render() over a cleared `area` painted in the
// palette's fg on bg (as draw_frame leaves it), reusing what `memo` kept.
void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area, Memo& memo);

}  // namespace orvane::tui::view::station_list
