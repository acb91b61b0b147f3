/*
 * Lays out and draws the form for adding or editing a station. area_of places the box, lines
 * builds its text from the form state in the model, and render draws that text into the area it is
 * given, without calling area_of itself. Whether the form holds a uuid decides between the wording
 * for editing and for adding.
 */
#include "app/tui/view/station_form.hpp"

#include <algorithm>

#include "app/tui/view/draw.hpp"
#include "app/tui/view/overlay.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::view::station_form {

namespace {

constexpr uint16_t kWidth = 72;
constexpr uint16_t kHeight = 13;
constexpr size_t kLabelChars = 10;
// Characters of a value shown: the end of a longer one, where typing goes.
constexpr size_t kValueChars = kWidth - 4 - kLabelChars - 4;

// The text is cleaned before it is counted, so the limit applies to what is displayed. The typing
// mark comes on top of the limit.
std::string shown_value(const std::string& value, bool typing) {
    std::string clean = text::display_text(value);
    size_t n = text::char_count(clean);
    if (n > kValueChars) {
        size_t pos = 0;
        // One more character is dropped to make room for the ellipsis: of 60 characters with a
        // limit of 54, 7 go and 53 remain. Stepping by whole characters keeps substr from
        // splitting a UTF-8 sequence.
        for (size_t skip = n - kValueChars + 1; skip > 0; --skip) text::next_scalar(clean, pos);
        clean = "…" + clean.substr(pos);
    }
    return typing ? clean + "▏" : clean;
}

}  // namespace

term::Rect area_of(term::Rect area) {
    // Taking the smaller size keeps the subtractions below from going negative. On a 120 by 40
    // area the box starts 24 columns in and 9 lines down, a third of the free height.
    const uint16_t w = std::min<uint16_t>(area.width, kWidth);
    const uint16_t h = std::min<uint16_t>(area.height, kHeight);
    return term::Rect{uint16_t(area.x + (area.width - w) / 2),
                      uint16_t(area.y + (area.height - h) / 3), w, h};
}

std::vector<term::Line> lines(const model::Model& m, const theme::Palette& p) {
    const model::StationForm& form = m.form;
    std::vector<term::Line> out;
    out.emplace_back(form.uuid ? "YOUR STATION" : "A STATION OF YOUR OWN", fg(p.dim));
    out.emplace_back();
    for (size_t i = 0; i < model::StationForm::kFieldCount; ++i) {
        const bool typing = i == form.field;
        term::Line line(std::string(typing ? "▸ " : "  ") +
                            pad_chars(model::StationForm::kLabels[i], kLabelChars),
                        typing ? fg(p.bright, true) : fg(p.fg));
        line.add(shown_value(form.fields[i], typing), typing ? fg(p.bright) : fg(p.fg));
        out.push_back(std::move(line));
    }
    out.emplace_back();
    // An error adds a line and moves the two hint lines down.
    if (form.error) out.emplace_back("⚠ " + text::display_text(*form.error), fg(p.hot));
    out.emplace_back("tags: comma-separated   country: two letters (DE)", fg(p.dim));
    out.emplace_back("↕ ⇥ field   ↵ save   esc cancel", fg(p.dim));
    return out;
}

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area) {
    draw_overlay_box(palette, buf, area, m.form.uuid ? "edit station" : "add station",
                     lines(m, palette));
}

}  // namespace orvane::tui::view::station_form
