/*
 * Stores the frame as one row-major array of cells and keeps wide characters whole while parts of
 * it are overwritten. A wide character is a cell with its symbol followed by a cell with an empty
 * one, so writes that may cut such a pair first call break_wide_at(). Text enters through
 * put_str(), which splits it into clusters and gives each visible one to place(). The rectangle
 * methods clip to the buffer before they touch a cell.
 */
#include "app/term/buffer.hpp"

#include <algorithm>

#include "app/term/grapheme.hpp"

namespace orvane::term {

Buffer::Buffer(uint16_t width, uint16_t height) { resize(width, height); }

void Buffer::resize(uint16_t width, uint16_t height) {
    width_ = width;
    height_ = height;
    // assign() overwrites the old cells too, so nothing of the former size shows through at
    // shifted positions.
    cells_.assign(size_t(width) * height, Cell{});
}

// Turns a wide character that (x, y) is part of into a blank of the same
// style on both halves, so no half character is left behind.
void Buffer::break_wide_at(uint16_t x, uint16_t y) {
    Cell& cell = cells_[index(x, y)];
    if (cell.is_continuation()) {
        cell.symbol = " ";
        if (x > 0) cells_[index(x - 1, y)].symbol = " ";
    } else if (x + 1 < width_ && cells_[index(x + 1, y)].is_continuation()) {
        cells_[index(x + 1, y)].symbol = " ";
    }
}

void Buffer::place(uint16_t x, uint16_t y, std::string_view symbol, int width, const Style& s) {
    Cell& here = cells_[index(x, y)];
    // Usual case: a narrow character over a narrow one.
    if (width == 1 && !here.is_continuation() &&
        (x + 1 >= width_ || !cells_[index(uint16_t(x + 1), y)].is_continuation())) {
        here.symbol.assign(symbol);
        here.apply(s);
        return;
    }
    // Both target cells are repaired before writing. A wide character put at x = 4 over a pair at
    // 5 and 6 would otherwise leave a continuation at 6 with no left half.
    break_wide_at(x, y);
    if (width == 2) break_wide_at(x + 1, y);
    Cell& cell = cells_[index(x, y)];
    cell.symbol.assign(symbol);
    cell.apply(s);
    if (width == 2) {
        Cell& right = cells_[index(x + 1, y)];
        right = cell;
        right.symbol.clear();
    }
}

void Buffer::clear(Rect r) {
    Rect c = r.intersection(area());
    for (int y = c.y; y < c.bottom(); ++y) {
        // Halves of wide characters cut by the left or right edge go too.
        if (c.width > 0) {
            // Has to come before the resets: when clearing from x = 4 with a pair at 3 and 4, a
            // blanked cell 4 would no longer show that cell 3 lost its half.
            break_wide_at(c.x, uint16_t(y));
            break_wide_at(uint16_t(c.right() - 1), uint16_t(y));
        }
        Cell* line = &cells_[index(c.x, uint16_t(y))];
        for (int i = 0; i < c.width; ++i) line[i].reset();
    }
}

void Buffer::set_style(Rect r, const Style& s) {
    Rect c = r.intersection(area());
    if (!s.fg && !s.bg && !s.bold) return;
    for (int y = c.y; y < c.bottom(); ++y) {
        Cell* line = &cells_[index(c.x, uint16_t(y))];
        for (int i = 0; i < c.width; ++i) line[i].apply(s);
    }
}

uint16_t Buffer::put_str(uint16_t x, uint16_t y, std::string_view text, const Style& s,
                         uint16_t max_width, bool* cut) {
    if (cut) *cut = false;
    if (y >= height_ || x >= width_) {
        if (cut) *cut = !text.empty();
        return 0;
    }
    // Worked out in int, so the sum with the cluster width below cannot wrap at 16 bits. With
    // width 80, x = 78 and the default maximum, two cells remain.
    int limit = std::min(int(width_) - x, int(max_width));
    int used = 0;
    GraphemeReader reader(text);
    std::string_view cluster;
    int w = 0;
    while (reader.next(cluster, w)) {
        if (w == 0) continue;
        // Stops at the first cluster that does not fit, even if a narrower one follows.
        if (used + w > limit) {  // a wide character never shows by half
            if (cut) *cut = true;
            break;
        }
        place(uint16_t(x + used), y, cluster, w, s);
        used += w;
    }
    return uint16_t(used);
}

bool Buffer::same_cells(const Buffer& other, Rect r) const {
    Rect c = r.intersection(area());
    for (int y = c.y; y < c.bottom(); ++y) {
        const Cell* a = &cells_[index(c.x, uint16_t(y))];
        // The index uses this buffer's width, so another size would compare the wrong cells.
        const Cell* b = &other.cells_[index(c.x, uint16_t(y))];
        for (int i = 0; i < c.width; ++i)
            if (!(a[i] == b[i])) return false;
    }
    return true;
}

void Buffer::copy_to(Rect r, std::vector<Cell>& out) const {
    Rect c = r.intersection(area());
    // Sized exactly, as paste() compares this count with its own clipped area.
    out.resize(size_t(c.area()));
    Cell* to = out.data();
    for (int y = c.y; y < c.bottom(); ++y) {
        const Cell* line = &cells_[index(c.x, uint16_t(y))];
        for (int i = 0; i < c.width; ++i) *to++ = line[i];
    }
}

void Buffer::paste(Rect r, const std::vector<Cell>& cells) {
    Rect c = r.intersection(area());
    if (cells.size() != size_t(c.area())) return;
    const Cell* from = cells.data();
    for (int y = c.y; y < c.bottom(); ++y) {
        if (c.width > 0) {
            break_wide_at(c.x, uint16_t(y));
            break_wide_at(uint16_t(c.right() - 1), uint16_t(y));
        }
        Cell* line = &cells_[index(c.x, uint16_t(y))];
        for (int i = 0; i < c.width; ++i) line[i] = *from++;
    }
}

std::string Buffer::text(Rect r) const {
    Rect c = r.intersection(area());
    std::string out;
    for (int y = c.y; y < c.bottom(); ++y) {
        if (y > c.y) out += '\n';
        for (int x = c.x; x < c.right(); ++x) out += cells_[index(uint16_t(x), uint16_t(y))].symbol;
    }
    return out;
}

}  // namespace orvane::term
