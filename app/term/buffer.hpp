#pragma once
// The cell grid that views draw into. One Buffer is one frame; the Screen
// (renderer.hpp) compares two frames and sends only the changed cells.
//
// Every text written through put_str (and the widgets built on it) is split
// into grapheme clusters; control characters (C0, DEL, C1, ESC) and invalid
// UTF-8 become U+FFFD, so nothing drawn can steer the terminal. A cluster is
// 1 or 2 cells wide (East Asian wide characters and flags take 2; widths as
// text::display_width counts them); zero-width clusters are dropped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/term/color.hpp"
#include "app/term/rect.hpp"

namespace orvane::term {

struct Cell {
    // One grapheme cluster; empty for the right half of a wide character
    // (the "continuation" of the cell to its left).
    std::string symbol = " ";
    Color fg;
    Color bg;
    bool bold = false;

    bool is_continuation() const { return symbol.empty(); }
    void apply(const Style& s) {
        if (s.fg) fg = *s.fg;
        if (s.bg) bg = *s.bg;
        if (s.bold) bold = *s.bold;
    }
    // Back to a blank: a space, default colours, not bold (no allocation).
    void reset() {
        symbol.assign(1, ' ');
        fg = Color{};
        bg = Color{};
        bold = false;
    }
    // Compared once per cell per frame: attributes first, then the symbol,
    // with a shortcut for the usual one-byte symbol.
    bool operator==(const Cell& o) const {
        if (bold != o.bold || !(fg == o.fg) || !(bg == o.bg)) return false;
        size_t n = symbol.size();
        if (n != o.symbol.size()) return false;
        return n == 1 ? symbol[0] == o.symbol[0] : symbol == o.symbol;
    }
};

class Buffer {
public:
    Buffer() = default;
    Buffer(uint16_t width, uint16_t height);

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    Rect area() const { return Rect{0, 0, width_, height_}; }

    // Changes the size; every cell becomes blank.
    void resize(uint16_t width, uint16_t height);

    // The cell at (x, y); both must be inside the buffer.
    const Cell& at(uint16_t x, uint16_t y) const { return cells_[index(x, y)]; }

    // Resets every cell of `r` (clipped to the buffer) to blank: a space,
    // default colours, not bold. A wide character cut by the edge of `r`
    // loses its other half too.
    void clear(Rect r);
    void clear() { clear(area()); }

    // Applies `s` to every cell of `r`, keeping the characters.
    void set_style(Rect r, const Style& s);

    // Writes `text` on line y from column x, at most `max_width` cells and
    // never past the right edge of the buffer; a wide character that would
    // straddle the limit is left out. The cells written take `s` over their
    // present style. Returns the number of cells used; `cut` (when given)
    // tells whether some of the text was left out.
    uint16_t put_str(uint16_t x, uint16_t y, std::string_view text, const Style& s,
                     uint16_t max_width = 0xFFFF, bool* cut = nullptr);

    // True when every cell of `r` (clipped to this buffer) equals the cell at
    // the same place of `other`, which must be of the same size.
    bool same_cells(const Buffer& other, Rect r) const;

    // Keeps the cells of `r` (clipped to the buffer) in `out`, row by row,
    // reusing its storage: what paste() puts back.
    void copy_to(Rect r, std::vector<Cell>& out) const;
    // Puts back cells kept by copy_to from a rectangle of the same size (and
    // clipped the same way) at `r`; does nothing when the count differs.
    // Wide characters of the buffer cut by the edges of `r` lose their other
    // half, as with clear(); the kept cells come back as they were, so they
    // should hold no half of a wide character at the edges (true of anything
    // framed by draw_box).
    void paste(Rect r, const std::vector<Cell>& cells);

    // The characters inside `r`, its lines joined with "\n" (continuation
    // cells add nothing). For tests and debugging.
    std::string text(Rect r) const;
    std::string line_text(uint16_t y) const { return text(Rect{0, y, width_, 1}); }

private:
    size_t index(uint16_t x, uint16_t y) const { return size_t(y) * width_ + x; }
    // Places one cluster of width 1 or 2 at (x, y), repairing any wide
    // character it partly covers. The caller has checked the bounds.
    void place(uint16_t x, uint16_t y, std::string_view symbol, int width, const Style& s);
    void break_wide_at(uint16_t x, uint16_t y);

    uint16_t width_ = 0;
    uint16_t height_ = 0;
    std::vector<Cell> cells_;  // row-major
};

}  // namespace orvane::term
