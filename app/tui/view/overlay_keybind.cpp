#include "app/tui/view/overlay_keybind.hpp"

#include "app/tui/view/draw.hpp"
#include "app/tui/view/overlay.hpp"

namespace orvane::tui::view::overlay_keybind {

std::vector<term::Line> lines(const model::Model& m, const theme::Palette& p) {
    std::vector<term::Line> out;
    out.emplace_back("REMAP KEYS", fg(p.dim));
    out.emplace_back();
    for (keybind::Action a : keybind::kAllActions) {
        const size_t row = keybind::index_of(a);
        const bool on_cursor = row == m.keybind_row;
        std::string key =
            on_cursor && m.capturing ? "press a key…" : m.keymap.chord_for(a).to_string_compact();
        out.emplace_back(
            std::string(on_cursor ? "▸ " : "  ") + pad_chars(keybind::label(a), 22) + key,
            on_cursor ? fg(p.bright, true) : fg(p.fg));
    }
    out.emplace_back();
    if (m.keybind_message) out.emplace_back("⚠ " + *m.keybind_message, fg(p.hot));
    out.emplace_back("↑↓ move   ↵ rebind   r reset all   esc close", fg(p.dim));
    return out;
}

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area) {
    draw_overlay_box(palette, buf, area, "keybindings", lines(m, palette));
}

}  // namespace orvane::tui::view::overlay_keybind
