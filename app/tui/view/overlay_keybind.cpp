/*
 * Builds the key-remapping overlay as text rows and hands them to the shared menu and box helpers.
 * render() works out how many action rows fit, and lines() picks that many around the cursor.
 */
#include "app/tui/view/overlay_keybind.hpp"

#include <algorithm>

#include "app/tui/view/draw.hpp"
#include "app/tui/view/overlay.hpp"
#include "app/tui/view/station_list.hpp"

namespace orvane::tui::view::overlay_keybind {
namespace {

// Lines of the overlay besides the rows: heading, blank, blank, hint, and
// the message when there is one.
size_t other_lines(const model::Model& m) { return m.keybind_message ? 5 : 4; }

}  // namespace

std::vector<term::Line> lines(const model::Model& m, const theme::Palette& p, size_t max_rows) {
    const size_t shown = std::min(max_rows, keybind::kActionCount);
    const size_t first =
        station_list::scroll_offset_rows(keybind::kActionCount, m.keybind_row, shown);
    std::vector<std::string> rows;
    for (size_t i = first; i < first + shown; ++i) {
        const keybind::Action a = keybind::kAllActions[i];
        const bool on_cursor = i == m.keybind_row;
        std::string key =
            on_cursor && m.capturing ? "press a key…" : m.keymap.chord_for(a).to_string_compact();
        rows.push_back(pad_chars(keybind::label(a), 22) + key);
    }
    // The cursor is given relative to the window: row 12 in a window from 10 is index 2.
    return menu_lines(p, "REMAP KEYS", rows, m.keybind_row - first, m.keybind_message,
                      "↑↓ move   ↵ rebind   r reset all   esc close");
}

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area) {
    // Two lines go to the border: a box 12 high has 10 inside, which leaves 6 rows, or 5 with a
    // message. Even a tiny box asks for one row.
    const size_t inside = area.height > 2 ? area.height - 2u : 0u;
    const size_t rows = inside > other_lines(m) ? inside - other_lines(m) : 1;
    draw_overlay_box(palette, buf, area, "keybindings", lines(m, palette, rows));
}

}  // namespace orvane::tui::view::overlay_keybind
