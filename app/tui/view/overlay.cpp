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

}  // namespace orvane::tui::view
