#include "app/term/renderer.hpp"

#include <charconv>

namespace orvane::term {
namespace {

void append_int(std::string& out, int v) {
    char buf[12];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// Writes cells, remembering where the cursor is and which attributes are on,
// so moves and SGR codes are sent only when they change something.
class CellWriter {
public:
    explicit CellWriter(std::string& out) : out_(out) {}

    void write(uint16_t x, uint16_t y, const Cell& cell, int width) {
        if (x != cur_x_ || y != cur_y_) {
            out_ += "\x1b[";
            append_int(out_, y + 1);
            out_ += ';';
            append_int(out_, x + 1);
            out_ += 'H';
        }
        set_attributes(cell);
        out_ += cell.symbol;
        cur_x_ = x + width;
        cur_y_ = y;
        wrote_ = true;
    }

    // Leaves the terminal with its default attributes.
    void finish() {
        if (wrote_) out_ += "\x1b[0m";
    }

private:
    void set_attributes(const Cell& cell) {
        size_t mark = out_.size();
        out_ += "\x1b[";
        bool first = true;
        auto sep = [&] {
            if (!first) out_ += ';';
            first = false;
        };
        if (cell.bold != bold_) {
            sep();
            out_ += cell.bold ? "1" : "22";
        }
        if (cell.fg != fg_) {
            sep();
            append_color(cell.fg, false);
        }
        if (cell.bg != bg_) {
            sep();
            append_color(cell.bg, true);
        }
        if (first) {
            out_.resize(mark);  // nothing changed
            return;
        }
        out_ += 'm';
        bold_ = cell.bold;
        fg_ = cell.fg;
        bg_ = cell.bg;
    }

    void append_color(const Color& c, bool background) {
        switch (c.kind) {
            case Color::Kind::Default:
                out_ += background ? "49" : "39";
                break;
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

    std::string& out_;
    int cur_x_ = -1;  // unknown at the start
    int cur_y_ = -1;
    // The attributes in force: the terminal's defaults after "\e[0m".
    bool bold_ = false;
    Color fg_;
    Color bg_;
    bool wrote_ = false;
};

int width_at(const Buffer& b, uint16_t x, uint16_t y) {
    return x + 1 < b.width() && b.at(uint16_t(x + 1), y).is_continuation() ? 2 : 1;
}

}  // namespace

void write_diff(const Buffer& prev, const Buffer& next, std::string& out) {
    if (prev.width() != next.width() || prev.height() != next.height()) {
        write_full(next, out);
        return;
    }
    CellWriter writer(out);
    for (uint16_t y = 0; y < next.height(); ++y) {
        for (uint16_t x = 0; x < next.width(); ++x) {
            const Cell& cell = next.at(x, y);
            if (cell.is_continuation()) continue;  // drawn with the cell to its left
            int w = width_at(next, x, y);
            // A wide cell is resent when its right half was something else.
            bool same = cell == prev.at(x, y) && (w == 1 || prev.at(uint16_t(x + 1), y).is_continuation());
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
