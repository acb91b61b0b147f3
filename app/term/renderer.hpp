#pragma once
// Turns frames (Buffers) into terminal output, sending only what changed.
//
// Per frame:
//   Buffer& buf = screen.begin(cols, rows);   // a blank buffer of that size
//   ... draw into buf ...
//   std::string out;
//   screen.finish(out);                        // bytes to write; empty when
//                                              // nothing changed
// The first frame, a frame of another size and the frame after invalidate()
// clear the terminal and draw in full.
//
// Output: "\e[row;colH" to move (only where the cursor is not already),
// SGR for the attributes that differ from the last cell written: 24-bit
// 38;2;r;g;b / 48;2;r;g;b for RGB, 30-37 / 90-97 and 40-47 / 100-107 for the
// 16 palette colours, 39 / 49 for the default colour, 1 / 22 for bold; every
// output that wrote cells ends with "\e[0m", so each frame starts from the
// terminal's default attributes. Cells are compared as they look: a space
// shows only its background, so a change of its foreground or boldness alone
// is not sent, and writing a space changes only the background. A gap of up
// to four unchanged cells that need no attribute change is written through
// rather than jumped with a cursor move (shorter output).

#include <string>

#include "app/term/buffer.hpp"

namespace orvane::term {

// Appends to `out` the bytes that turn a screen showing `prev` into one
// showing `next`. Both must be the same size; writes nothing when they are
// equal. The cursor position and attributes are assumed unknown at the start.
void write_diff(const Buffer& prev, const Buffer& next, std::string& out);

// Appends a full redraw of `next`: reset attributes, clear the screen, then
// every cell that is not blank with default colours.
void write_full(const Buffer& next, std::string& out);

// Owns the current and the previous frame (single owner: the interface thread).
class Screen {
public:
    // A cleared buffer of the given size to draw the next frame into.
    Buffer& begin(uint16_t width, uint16_t height);
    // The same buffer left as it is: it still holds the frame before the
    // last one (blanks after a change of size). For a drawer that sets every
    // cell itself, which then saves clearing them all first.
    Buffer& begin_uncleared(uint16_t width, uint16_t height);
    // Appends the bytes for the frame drawn since begin() and keeps it as the
    // frame now on the terminal.
    void finish(std::string& out);
    // Forces a full redraw next time (after a resize, or when the terminal's
    // content is unknown).
    void invalidate() { full_ = true; }

private:
    Buffer current_;
    Buffer previous_;
    bool full_ = true;
};

}  // namespace orvane::term
