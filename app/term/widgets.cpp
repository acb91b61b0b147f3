/*
 * Widgets are built in layers on Buffer::put_str, which does the placing and cutting: lists draw
 * through draw_lines, and that through draw_line, one row each. Nothing is kept between calls, so
 * where cells overlap the later write wins, and the order of steps inside a function matters.
 */
#include "app/term/widgets.hpp"

#include "app/term/grapheme.hpp"

namespace orvane::term {

int Line::width() const {
    int total = 0;
    for (const Span& s : spans) total += cell_width(s.text);
    return total;
}

uint16_t draw_text(Buffer& buf, Rect area, std::string_view text, const Style& style) {
    if (area.empty()) return 0;
    return buf.put_str(area.x, area.y, text, style, area.width);
}

uint16_t draw_line(Buffer& buf, Rect area, const Line& line) {
    if (area.empty()) return 0;
    int used = 0;
    for (const Span& span : line.spans) {
        // Keeps the width left above zero. In a width of 10, spans of 6 and 7 cells use 6, then
        // the 4 left; a third is skipped.
        if (used >= area.width) break;
        bool cut = false;
        used += buf.put_str(uint16_t(area.x + used), area.y, span.text, span.style,
                            uint16_t(area.width - used), &cut);
        // A wide character that did not fit ends the line: nothing after it
        // may fill the cell it leaves free.
        if (cut) break;
    }
    return uint16_t(used);
}

void draw_lines(Buffer& buf, Rect area, const std::vector<Line>& lines) {
    for (size_t i = 0; i < lines.size() && i < area.height; ++i)
        draw_line(buf, area.row(uint16_t(i)), lines[i]);
}

Rect draw_box(Buffer& buf, Rect area, std::string_view title, const Style& border,
              const Style& title_style) {
    // Must come before the subtractions below: a zero-width area at column 0 would wrap r to
    // 65535.
    if (area.empty()) return area.inner();
    const uint16_t l = area.x, t = area.y;
    const uint16_t r = uint16_t(area.right() - 1), b = uint16_t(area.bottom() - 1);
    // The counter is an int because a 16-bit one would wrap and loop forever if r were 65535.
    for (int x = l; x <= r; ++x) {
        buf.put_str(uint16_t(x), t, "─", border, 1);
        buf.put_str(uint16_t(x), b, "─", border, 1);
    }
    for (int y = t; y <= b; ++y) {
        buf.put_str(l, uint16_t(y), "│", border, 1);
        buf.put_str(r, uint16_t(y), "│", border, 1);
    }
    // Corners replace the edge ends drawn above; a box one cell wide or high has none and ends up
    // with "│" at its ends.
    if (area.width >= 2 && area.height >= 2) {
        buf.put_str(l, t, "┌", border, 1);
        buf.put_str(r, t, "┐", border, 1);
        buf.put_str(l, b, "└", border, 1);
        buf.put_str(r, b, "┘", border, 1);
    }
    if (!title.empty() && area.width > 2)
        buf.put_str(uint16_t(l + 1), t, title, title_style, uint16_t(area.width - 2));
    return area.inner();
}

void draw_list(Buffer& buf, Rect area, const std::vector<Line>& rows,
               std::optional<size_t> highlight, const Style& highlight_style) {
    draw_lines(buf, area, rows);
    // Compared as size_t before the cast, since index 65536 would otherwise become row 0.
    if (highlight && *highlight < rows.size() && *highlight < area.height)
        buf.set_style(area.row(uint16_t(*highlight)), highlight_style);
}

}  // namespace orvane::term
