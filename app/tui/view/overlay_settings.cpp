/*
 * Builds the settings menu row by row from the table model::kSettingsRows and draws it in the
 * shared overlay box. The table decides order and labels, and value_text reads the current value
 * of each setting from the model, so nothing is cached here and a changed setting shows at the
 * next draw.
 */
#include "app/tui/view/overlay_settings.hpp"

#include <cstdio>

#include "app/tui/view/draw.hpp"
#include "app/tui/view/overlay.hpp"

namespace orvane::tui::view::overlay_settings {
namespace {

// A value of 2 becomes "2.0". snprintf is bounded by the buffer, so a huge value is cut short
// instead of overrunning it.
std::string one_decimal(float value) {
    char out[32];
    std::snprintf(out, sizeof out, "%.1f", double(value));
    return out;
}

// A new setting needs a case here; without one its row shows a label and an empty value.
std::string value_text(const model::Model& m, model::Setting setting) {
    switch (setting) {
        case model::Setting::Theme: return std::string(m.theme.display_name());
        case model::Setting::Glyphs:
            return m.glyphs.emoji ? "[✓] unicode + emoji" : "[ ] unicode + emoji";
        case model::Setting::Crossfade: return m.crossfade ? "[✓] on" : "[ ] off";
        case model::Setting::Leveling:
            return m.leveling.mode == audio::LoudnessMode::Station ? "[✓] per station" : "[ ] off";
        case model::Setting::LoudnessTarget: return one_decimal(m.leveling.target_lufs);
        case model::Setting::Spectrum: return std::string(model::to_name(m.spectrum_style));
        case model::Setting::Keybindings: return "→ edit";
        case model::Setting::FftDivisor: return one_decimal(m.fft_divisor);
    }
    // Reached just for a value that matches no case.
    return "";
}

}  // namespace

std::string row_text(const model::Model& m, size_t row) {
    // Guards the table access below, as this function can be called with any row number.
    if (row >= model::kSettingsRows.size()) return "";
    const model::SettingsRow& r = model::kSettingsRows[row];
    return pad_chars(r.label, 13) + value_text(m, r.setting);
}

std::vector<term::Line> lines(const model::Model& m, const theme::Palette& p) {
    std::vector<std::string> rows;
    for (size_t row = 0; row < model::kSettingsRows.size(); ++row) rows.push_back(row_text(m, row));
    return menu_lines(p, "APPEARANCE", rows, m.settings_row, std::nullopt,
                      "↕ move   ↵ toggle   ←→ adjust   esc close");
}

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area) {
    draw_overlay_box(palette, buf, area, "settings", lines(m, palette));
}

}  // namespace orvane::tui::view::overlay_settings
