/*
 * Draws the box that overlays share and builds the text of the menu-like ones. The two are
 * separate steps: menu_lines just returns styled lines, and draw_overlay_box puts any such lines
 * on the screen buffer, so an overlay may also pass lines of its own, or none and draw inside the
 * box itself.
 */
#include "app/tui/view/overlay.hpp"

#include "app/tui/view/draw.hpp"

namespace orvane::tui::view {

void draw_overlay_box(const theme::Palette& p, term::Buffer& buf, term::Rect area,
                      std::string_view title, const std::vector<term::Line>& lines) {
    term::clear(buf, area);
    // The overlay's own background: nothing of the screen below shows through.
    term::paint(buf, area, fg_bg(p.fg, p.bg));
    const term::Style frame = fg_bg(p.accent, p.bg);
    const term::Rect inside = term::draw_box(buf, area, title, frame, frame);
    term::draw_lines(buf, inside, lines);
}

std::vector<term::Line> menu_lines(const theme::Palette& p, std::string_view heading,
                                   const std::vector<std::string>& rows, size_t cursor,
                                   const std::optional<std::string>& warning,
                                   std::string_view hint) {
    std::vector<term::Line> out;
    out.emplace_back(std::string(heading), fg(p.dim));
    out.emplace_back();
    // Both prefixes are two characters, so labels stay aligned as the cursor moves. A cursor past
    // the last row marks nothing.
    for (size_t row = 0; row < rows.size(); ++row) {
        const bool on_cursor = row == cursor;
        out.emplace_back(std::string(on_cursor ? "▸ " : "  ") + rows[row],
                         on_cursor ? fg(p.bright, true) : fg(p.fg));
    }
    out.emplace_back();
    // A warning takes a line of its own and moves the hint down by one.
    if (warning) out.emplace_back("⚠ " + *warning, fg(p.hot));
    out.emplace_back(std::string(hint), fg(p.dim));
    return out;
}

}  // namespace orvane::tui::view
