#include "app/tui/view/overlay_settings.hpp"

#include <cstdio>

#include "app/tui/view/draw.hpp"
#include "app/tui/view/overlay.hpp"

namespace orvane::tui::view::overlay_settings {
namespace {

std::string one_decimal(float value) {
    char out[32];
    std::snprintf(out, sizeof out, "%.1f", double(value));
    return out;
}

std::string value_text(const model::Model& m, size_t row) {
    switch (row) {
        case 0: return std::string(m.theme.display_name());
        case 1: return m.glyphs.emoji ? "[✓] unicode + emoji" : "[ ] unicode + emoji";
        case 2: return m.crossfade ? "[✓] on" : "[ ] off";
        case 3: return std::string(model::to_name(m.spectrum_style));
        case 4: return "→ edit";
        case 5: return one_decimal(m.fft_divisor);
        default: return "";
    }
}

constexpr std::string_view labels[model::settings_row_count] = {
    "theme", "glyphs", "crossfade", "spectrum", "keybindings", "fft divisor",
};

}  // namespace

std::string row_text(const model::Model& m, size_t row) {
    if (row >= model::settings_row_count) return "";
    return pad_chars(labels[row], 13) + value_text(m, row);
}

std::vector<term::Line> lines(const model::Model& m, const theme::Palette& p) {
    std::vector<term::Line> out;
    out.emplace_back("APPEARANCE", fg(p.dim));
    out.emplace_back();
    for (size_t row = 0; row < model::settings_row_count; ++row) {
        const bool on_cursor = row == m.settings_row;
        out.emplace_back(std::string(on_cursor ? "▸ " : "  ") + row_text(m, row),
                         on_cursor ? fg(p.bright, true) : fg(p.fg));
    }
    out.emplace_back();
    out.emplace_back("↕ move   ↵ toggle   ←→ adjust   esc close", fg(p.dim));
    return out;
}

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf, term::Rect area) {
    draw_overlay_box(palette, buf, area, "settings", lines(m, palette));
}

}  // namespace orvane::tui::view::overlay_settings
