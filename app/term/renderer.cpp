#include "app/term/renderer.hpp"

#include <charconv>

namespace orvane::term {
namespace {

void append_int(std::string& out, int v) {
    char buf[12];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

bool is_space(const Cell& c) { return c.symbol.size() == 1 && c.symbol[0] == ' '; }

// Two cells look the same on the terminal: a space shows only its
// background, so its foreground and boldness do not count.
bool looks_same(const Cell& a, const Cell& b) {
    if (is_space(a) && is_space(b)) return a.bg == b.bg;
    return a == b;
}

int width_at(const Buffer& b, uint16_t x, uint16_t y) {
    return x + 1 < b.width() && b.at(uint16_t(x + 1), y).is_continuation() ? 2 : 1;
}

// Longest run of unchanged cells written through instead of jumping over
// them with a cursor move (which costs six bytes or more).
constexpr int kMaxGapFill = 4;

// Writes cells, remembering where the cursor is and which attributes are on,
// so moves and SGR codes are sent only when they change something.
class CellWriter {
public:
    CellWriter(const Buffer& next, std::string& out) : next_(next), out_(out) {}

    void write(uint16_t x, uint16_t y, const Cell& cell, int width) {
        if (x != cur_x_ || y != cur_y_) {
            if (!fill_gap(x, y)) move_to(x, y);
        }
        put(cell);
        cur_x_ = x + width;
        cur_y_ = y;
        wrote_ = true;
    }

    // Leaves the terminal with its default attributes.
    void finish() {
        if (wrote_) out_ += "\x1b[0m";
    }

private:
    void move_to(uint16_t x, uint16_t y) {
        out_ += "\x1b[";
        append_int(out_, y + 1);
        out_ += ';';
        append_int(out_, x + 1);
        out_ += 'H';
    }

    // Writes the few unchanged cells between the cursor and x again when that
    // needs no attribute change, which is shorter than a move.
    bool fill_gap(uint16_t x, uint16_t y) {
        if (y != cur_y_ || x <= cur_x_ || x - cur_x_ > kMaxGapFill) return false;
        for (int i = cur_x_; i < x; ++i) {
            const Cell& c = next_.at(uint16_t(i), y);
            if (c.is_continuation() || width_at(next_, uint16_t(i), y) != 1 || !costs_nothing(c))
                return false;
        }
        for (int i = cur_x_; i < x; ++i) out_ += next_.at(uint16_t(i), y).symbol;
        return true;
    }

    bool costs_nothing(const Cell& c) const {
        if (c.bg != bg_) return false;
        return is_space(c) || (c.fg == fg_ && c.bold == bold_);
    }

    void put(const Cell& cell) {
        set_attributes(cell);
        out_ += cell.symbol;
    }

    void set_attributes(const Cell& cell) {
        const bool space = is_space(cell);  // keeps whatever fg and bold are on
        size_t mark = out_.size();
        out_ += "\x1b[";
        bool first = true;
        auto sep = [&] {
            if (!first) out_ += ';';
            first = false;
        };
        if (!space && cell.bold != bold_) {
            sep();
            out_ += cell.bold ? "1" : "22";
            bold_ = cell.bold;
        }
        if (!space && cell.fg != fg_) {
            sep();
            append_color(cell.fg, false);
            fg_ = cell.fg;
        }
        if (cell.bg != bg_) {
            sep();
            append_color(cell.bg, true);
            bg_ = cell.bg;
        }
        if (first) {
            out_.resize(mark);  // nothing changed
            return;
        }
        out_ += 'm';
    }

    void append_color(const Color& c, bool background) {
        switch (c.kind) {
            case Color::Kind::Default: out_ += background ? "49" : "39"; break;
            case Color::Kind::Indexed: {
                int i = c.index & 15;
                int base = i < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
                append_int(out_, base + (i & 7));
                break;
            }
            case Color::Kind::Rgb:
                out_ += background ? "48;2;" : "38;2;";
                append_int(out_, c.r);
                out_ += ';';
                append_int(out_, c.g);
                out_ += ';';
                append_int(out_, c.b);
                break;
        }
    }

    const Buffer& next_;
    std::string& out_;
    int cur_x_ = -1;  // unknown at the start
    int cur_y_ = -1;
    // The attributes in force: the terminal's defaults after "\e[0m".
    bool bold_ = false;
    Color fg_;
    Color bg_;
    bool wrote_ = false;
};

}  // namespace

void write_diff(const Buffer& prev, const Buffer& next, std::string& out) {
    if (prev.width() != next.width() || prev.height() != next.height()) {
        write_full(next, out);
        return;
    }
    CellWriter writer(next, out);
    const Rect whole = next.area();
    for (uint16_t y = 0; y < next.height(); ++y) {
        // A line equal cell for cell has nothing to send (same symbols, so the
        // same wide characters): most lines of most frames.
        if (next.same_cells(prev, whole.row(y))) continue;
        for (uint16_t x = 0; x < next.width(); ++x) {
            const Cell& cell = next.at(x, y);
            if (cell.is_continuation()) continue;  // drawn with the cell to its left
            int w = width_at(next, x, y);
            // A wide cell is resent when its right half was something else.
            bool same = looks_same(cell, prev.at(x, y)) &&
                        (w == 1 ? !prev.at(x, y).is_continuation() && width_at(prev, x, y) == 1
                                : prev.at(uint16_t(x + 1), y).is_continuation());
            if (!same) writer.write(x, y, cell, w);
        }
    }
    writer.finish();
}

void write_full(const Buffer& next, std::string& out) {
    out += "\x1b[0m\x1b[2J";
    write_diff(Buffer(next.width(), next.height()), next, out);
}

Buffer& Screen::begin(uint16_t width, uint16_t height) {
    // A size other than the frame on the terminal makes finish() redraw all.
    if (current_.width() != width || current_.height() != height) {
        current_.resize(width, height);
    } else {
        current_.clear();
    }
    return current_;
}

Buffer& Screen::begin_uncleared(uint16_t width, uint16_t height) {
    if (current_.width() != width || current_.height() != height) current_.resize(width, height);
    return current_;
}

void Screen::finish(std::string& out) {
    if (full_ || previous_.width() != current_.width() || previous_.height() != current_.height()) {
        write_full(current_, out);
        full_ = false;
    } else {
        write_diff(previous_, current_, out);
    }
    std::swap(previous_, current_);
}

}  // namespace orvane::term
