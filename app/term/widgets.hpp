#pragma once
// Drawing helpers over a Buffer: styled single-line text, bordered boxes with
// a title, lists with a highlighted row. All of them draw only inside the
// rectangle they get, cut text at its right edge by display width and
// sanitize text (see buffer.hpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/term/buffer.hpp"

namespace orvane::term {

// A piece of text with one style.
struct Span {
    std::string text;
    Style style;
};

// One line of styled pieces, drawn left aligned.
struct Line {
    std::vector<Span> spans;

    Line() = default;
    Line(std::vector<Span> s) : spans(std::move(s)) {}
    Line(std::string text, Style style = {}) { spans.push_back({std::move(text), style}); }

    Line& add(std::string text, Style style = {}) {
        spans.push_back({std::move(text), style});
        return *this;
    }
    // Cells needed to show the whole line (after sanitizing).
    int width() const;
};

// Draws `line` on the first line of `area` from its left edge, cut at its
// right edge. Returns the cells used.
uint16_t draw_line(Buffer& buf, Rect area, const Line& line);
uint16_t draw_text(Buffer& buf, Rect area, std::string_view text, const Style& style);

// Draws one line per row of `area`, top to bottom, as many as fit.
void draw_lines(Buffer& buf, Rect area, const std::vector<Line>& lines);

// A single-line border (┌ ┐ └ ┘ │ ─) around `area` in `border`, and `title`
// on the top border from the second column, in `title_style`, cut before the
// right corner; the title's cells take `border` first, then `title_style`
// over it. An empty title draws nothing there. Returns the inside
// (area shrunk by one cell on each side).
Rect draw_box(Buffer& buf, Rect area, std::string_view title, const Style& border = {},
              const Style& title_style = {});

// Draws `rows` like draw_lines; then the row with index `highlight` (when it
// is among the rows drawn) is restyled over the full width of `area` with
// `highlight_style`, replacing the colours of its pieces. Scrolling is the
// caller's: pass the visible rows only.
void draw_list(Buffer& buf, Rect area, const std::vector<Line>& rows,
               std::optional<size_t> highlight, const Style& highlight_style);

// Applies `style` to every cell of `area` (the characters stay).
inline void paint(Buffer& buf, Rect area, const Style& style) { buf.set_style(area, style); }
// Resets every cell of `area` to blank (space, default colours, not bold).
inline void clear(Buffer& buf, Rect area) { buf.clear(area); }

}  // namespace orvane::term
