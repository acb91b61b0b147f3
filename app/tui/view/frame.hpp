#pragma once
// The drawing entry of the interactive mode: one complete frame from the
// model. Header on top (4 lines), the body (station list, or sidebar and
// list), the hint line at the bottom, and at most one overlay on top.

#include <string_view>

#include "app/term/buffer.hpp"
#include "app/term/rect.hpp"
#include "app/tui/model.hpp"
#include "app/tui/view/station_list.hpp"

namespace orvane::tui::view {

// Where draw_frame puts each part for a screen `area`; the mouse is
// tested against the same rectangles. An empty rectangle: not shown.
struct FrameLayout {
    term::Rect header;
    term::Rect body;
    term::Rect hints;
    term::Rect sidebar;
    term::Rect list;
    term::Rect overlay;
};
FrameLayout frame_layout(const model::Model& m, term::Rect area);

// What one drawer of frames keeps from one frame to the next, so a frame
// redraws only the parts whose inputs changed (see station_list::Memo).
// Owned by the interface thread, beside its screen.
struct FrameMemo {
    station_list::Memo list;
};

// Paints the whole buffer from the model. Reads the model only.
void draw_frame(const model::Model& m, term::Buffer& buf);
// The same frame, cell for cell, drawn faster where `memo` kept the parts
// that did not change since the last frame drawn with it.
void draw_frame(const model::Model& m, term::Buffer& buf, FrameMemo& memo);

// The middle 80% of `area` in both directions (10% left free on each side),
// where the help and key-binding overlays go.
term::Rect centered(term::Rect area);

// The settings overlay's place: at most 44 x 12, horizontally centred, one
// third of the free lines above it.
term::Rect settings_area(term::Rect area);

// The fixed hint text of the bottom line for the model's focus and search;
// over the list, while what is heard is paused or behind live, the
// time-shift keys.
std::string_view hint_text(const model::Model& m);

}  // namespace orvane::tui::view
