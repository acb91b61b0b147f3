/*
 * Builds the key-binding menu from the model's current key map, not the default keys, and draws it
 * through the shared menu text and overlay box.
 */
#include "app/tui/view/overlay_keybind.hpp"

#include "app/tui/view/draw.hpp"
#include "app/tui/view/overlay.hpp"

namespace orvane::tui::view::overlay_keybind {

std::vector<term::Line> lines(const model::Model& m, const theme::Palette& p) {
    std::vector<std::string> rows;
    for (keybind::Action a : keybind::kAllActions) {
        // The prompt is placed by index_of, while menu_lines marks the cursor by position in the
        // list. The two land on the same row only as long as index_of matches the order of
        // kAllActions.
        const bool on_cursor = keybind::index_of(a) == m.keybind_row;
        std::string key =
            on_cursor && m.capturing ? "press a key…" : m.keymap.chord_for(a).to_string_compact();
        rows.push_back(pad_chars(keybind::label(a), 22) + key);
    }
    return menu_lines(p, "REMAP KEYS", rows, m.keybind_row, m.keybind_message,
                      "↑↓ move   ↵ rebind   r reset all   esc close");
}

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area) {
    draw_overlay_box(palette, buf, area, "keybindings", lines(m, palette));
}

}  // namespace orvane::tui::view::overlay_keybind
